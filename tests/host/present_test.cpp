// The presenter's choices between whole and damage-only presents, its pixel conversion
// and its checks, against a device that records what reached the window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/fault.h"
#include "host/present.h"

namespace {

using ::testing::ElementsAre;

constexpr uint32_t kUntouched = 0xDEADBEEF;

struct Seen {
    std::vector<std::string> calls;  // "whole", "rects", "validate"
    std::vector<DeviceRect> rects;
    int reallocations = 0;
    std::vector<uint32_t> pixels;
    std::string fail_copy;  // a copy fails with this text when set
};

class RecordingDevice final : public present::Device {
public:
    explicit RecordingDevice(Seen& seen) : seen_(seen) {}
    Status reallocate(uint32_t w, uint32_t h) override {
        ++seen_.reallocations;
        seen_.pixels.assign(size_t(w) * h, kUntouched);
        return {};
    }
    uint32_t* pixels() override { return seen_.pixels.data(); }
    Status copy_whole() override {
        if (!seen_.fail_copy.empty()) return Error{seen_.fail_copy};
        seen_.calls.push_back("whole");
        return {};
    }
    Status copy_rects(std::span<const DeviceRect> rects) override {
        if (!seen_.fail_copy.empty()) return Error{seen_.fail_copy};
        seen_.calls.push_back("rects");
        seen_.rects.assign(rects.begin(), rects.end());
        return {};
    }
    void validate() override { seen_.calls.push_back("validate"); }

private:
    Seen& seen_;
};

class Present : public ::testing::Test {
protected:
    Present() : surface(std::make_unique<RecordingDevice>(seen)), frame(*canvas::Pixmap::create(8, 6)) {
        fill(10, 20, 30, 255);
    }
    void fill(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        for (uint32_t y = 0; y < frame.height(); ++y)
            for (uint32_t x = 0; x < frame.width(); ++x) {
                uint8_t* p = frame.pixel(x, y);
                p[0] = r, p[1] = g, p[2] = b, p[3] = a;
            }
    }
    uint32_t word(uint32_t x, uint32_t y) const { return seen.pixels[size_t(y) * frame.width() + x]; }
    // Sized and presented once, with the calls forgotten.
    void presented() {
        ASSERT_TRUE(present::resize_surface(surface, 8, 6));
        ASSERT_TRUE(present::present(surface, frame.as_ref(), {}, false, false));
        seen.calls.clear();
    }
    Result<bool> run(std::vector<DeviceRect> damage, bool full = false, bool whole = false) {
        return present::present(surface, frame.as_ref(), damage, full, whole);
    }

    Seen seen;
    present::Surface surface;
    canvas::Pixmap frame;
};

TEST(PresentConvert, RgbaBecomesZeroRgbAndAlphaIsDropped) {
    const uint8_t rgba[] = {200, 100, 50, 128, 0, 0, 0, 0, 255, 255, 255, 255};
    uint32_t words[3] = {};
    present::convert(rgba, words, 3);
    EXPECT_EQ(words[0], 200u << 16 | 100u << 8 | 50u);
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(words[2], 0x00FFFFFFu);
}

TEST_F(Present, TheFirstPresentAfterSizingIsWholeEvenWithOneRect) {
    ASSERT_TRUE(present::resize_surface(surface, 8, 6));
    EXPECT_EQ(surface.sizing(), present::Sizing::Sized);
    auto r = run({{1, 1, 2, 2}});
    ASSERT_TRUE(r);
    EXPECT_TRUE(*r);
    EXPECT_THAT(seen.calls, ElementsAre("whole", "validate"));
    EXPECT_EQ(word(7, 5), 10u << 16 | 20u << 8 | 30u);
    EXPECT_EQ(surface.sizing(), present::Sizing::Presented);

    // After a resize that changes the size: whole again.
    ASSERT_TRUE(present::resize_surface(surface, 8, 7));
    EXPECT_EQ(seen.reallocations, 2);
    seen.calls.clear();
    EXPECT_TRUE(*run({{1, 1, 2, 2}}));
    EXPECT_THAT(seen.calls, ElementsAre("whole", "validate"));
}

TEST_F(Present, DamageConvertsAndCopiesOnlyItsRectanglesInOrder) {
    presented();
    fill(200, 100, 50, 128);
    auto r = run({{4, 3, 2, 1}, {0, 0, 0, 5}, {0, 0, 1, 2}});
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    EXPECT_THAT(seen.calls, ElementsAre("rects", "validate"));
    // The zero-width rectangle is neither converted nor copied.
    EXPECT_THAT(seen.rects, ElementsAre(DeviceRect{4, 3, 2, 1}, DeviceRect{0, 0, 1, 2}));
    const uint32_t fresh = 200u << 16 | 100u << 8 | 50u, old = 10u << 16 | 20u << 8 | 30u;
    EXPECT_EQ(word(4, 3), fresh);
    EXPECT_EQ(word(5, 3), fresh);
    EXPECT_EQ(word(0, 1), fresh);
    EXPECT_EQ(word(6, 3), old);
    EXPECT_EQ(word(4, 4), old);
    EXPECT_EQ(word(1, 0), old);
}

TEST_F(Present, ASystemRepaintCopiesTheWholeSurfaceButConvertsOnlyTheDamage) {
    presented();
    fill(1, 2, 3, 4);
    auto r = run({{2, 2, 1, 1}}, false, /*whole=*/true);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    EXPECT_THAT(seen.calls, ElementsAre("whole", "validate"));
    EXPECT_EQ(word(2, 2), 0x00010203u);
    EXPECT_EQ(word(3, 2), 10u << 16 | 20u << 8 | 30u);
}

TEST_F(Present, FullOrNoDamageConvertsTheWholeFrame) {
    presented();
    fill(9, 9, 9, 9);
    EXPECT_TRUE(*run({{0, 0, 1, 1}}, /*full=*/true));
    EXPECT_EQ(word(7, 5), 0x00090909u);
    fill(8, 8, 8, 8);
    EXPECT_TRUE(*run({}));
    EXPECT_EQ(word(7, 5), 0x00080808u);
}

TEST_F(Present, ResizingToTheSameSizeKeepsTheSurfaceAndItsPresentedState) {
    presented();
    ASSERT_TRUE(present::resize_surface(surface, 8, 6));
    EXPECT_EQ(seen.reallocations, 1);
    EXPECT_EQ(surface.sizing(), present::Sizing::Presented);
    EXPECT_FALSE(*run({{0, 0, 1, 1}}));
}

TEST_F(Present, BadRectanglesFailBeforeAnyPixelIsTouched) {
    presented();
    fill(1, 1, 1, 1);
    const DeviceRect bad[] = {{-1, 0, 2, 2}, {0, -3, 1, 1}, {0, 0, -1, 2}, {7, 0, 2, 1}, {0, 5, 1, 2}};
    for (const DeviceRect& b : bad) {
        auto r = run({{0, 0, 1, 1}, b});
        ASSERT_FALSE(r) << b.x << "," << b.y << " " << b.w << "x" << b.h;
        EXPECT_THAT(r.error(), ::testing::HasSubstr("lies outside the frame"));
    }
    EXPECT_TRUE(seen.calls.empty());
    EXPECT_EQ(word(0, 0), 10u << 16 | 20u << 8 | 30u);
}

TEST_F(Present, DeviceErrorsComeBackAndTheNextPresentIsWholeAgain) {
    ASSERT_TRUE(present::resize_surface(surface, 8, 6));
    seen.fail_copy = "could not copy (os error 6)";
    auto r = run({});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "could not copy (os error 6)");
    EXPECT_EQ(surface.sizing(), present::Sizing::Sized);
}

TEST_F(Present, MisuseIsAFaultOrAnError) {
    try {
        (void)run({});
        FAIL() << "an unsized surface presented";
    } catch (const Fault& f) {
        EXPECT_EQ(f.message(), "Must set size of surface before calling `buffer_mut()`");
    }
    EXPECT_THROW((void)present::resize_surface(surface, 0, 6), Fault);
    EXPECT_EQ(present::resize_surface(surface, 0x80000000u, 6).error(), "surface size 2147483648 x 6 is out of range");
    EXPECT_EQ(seen.reallocations, 0);
    ASSERT_TRUE(present::resize_surface(surface, 4, 4));
    EXPECT_THROW((void)run({}), Fault);  // an 8 x 6 frame on a 4 x 4 surface
}

}  // namespace
