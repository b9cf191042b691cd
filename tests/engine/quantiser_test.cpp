#include "engine/quantiser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/numeric.h"
#include "engine/power.h"
#include "tests/engine/reference_engine.h"

namespace {

TEST(CrusherSettings, MakeClampsAndDerivesTheGrids) {
    const CrusherSettings a = CrusherSettings::make(100.0f, 4.0f, 0.0f, 0);
    EXPECT_EQ(a.gamma, 10.0f);
    EXPECT_EQ(a.inverse_gamma, 0.1f);
    EXPECT_EQ(a.lower_count, 15.0f);
    EXPECT_EQ(a.upper_count, 15.0f);
    EXPECT_EQ(a.fraction, 0.0f);
    EXPECT_EQ(a.hardness, 1.0f);
    EXPECT_EQ(a.mode, 0);

    const CrusherSettings b = CrusherSettings::make(1.0f, 3.25f, 1.2f, 1);
    EXPECT_EQ(b.lower_count, 7.0f);
    EXPECT_EQ(b.upper_count, 15.0f);
    EXPECT_EQ(b.fraction, 0.25f);
    EXPECT_EQ(b.hardness, 0.0f);
    EXPECT_EQ(b.mode, CrushMode::Symmetric);

    struct Case {
        const char* name;
        float bits;
        float lower;
        float upper;
        float fraction;
    };
    const Case cases[] = {
        {"sixteen bits", 16.0f, 65535.0f, 65535.0f, 0.0f},
        {"seventeen clamps to sixteen", 17.0f, 65535.0f, 65535.0f, 0.0f},
        {"a half clamps to one", 0.5f, 1.0f, 1.0f, 0.0f},
        {"four and a half", 4.5f, 15.0f, 31.0f, 0.5f},
        {"fifteen and a bit", 15.5f, 32767.0f, 65535.0f, 0.5f},
        {"NaN has no levels", NAN, 0.0f, 0.0f, NAN},
    };
    for (const Case& c : cases) {
        const CrusherSettings s = CrusherSettings::make(1.0f, c.bits, 0.0f, 0);
        EXPECT_EQ(s.lower_count, c.lower) << c.name;
        EXPECT_EQ(s.upper_count, c.upper) << c.name;
        if (std::isnan(c.fraction)) {
            EXPECT_TRUE(std::isnan(s.fraction)) << c.name;
        } else {
            EXPECT_EQ(s.fraction, c.fraction) << c.name;
        }
    }
    EXPECT_EQ(CrusherSettings::make(0.01f, 4, 0, 0).gamma, 0.1f);
    EXPECT_EQ(CrusherSettings::make(1, 4, -0.5f, 0).hardness, 1.0f);
    EXPECT_TRUE(std::isnan(CrusherSettings::make(NAN, 4, 0, 0).gamma));  // NaN passes the clamp
}

TEST(CrusherSettings, ZeroAndNaNGiveZeroAndTheSignIsKept) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    for (uint8_t mode : {uint8_t{0}, uint8_t{1}}) {
        for (float bits : {1.0f, 4.0f, 7.3f, 16.0f}) {
            for (float gamma : {0.1f, 1.0f, 3.0f}) {
                const CrusherSettings s = CrusherSettings::make(gamma, bits, 0.3f, mode);
                for (float drive : {1e-9f, 0.5f, 1.0f, 200.0f, NAN}) {
                    EXPECT_EQ(s.crush(0.0f, drive), 0.0f);
                    EXPECT_EQ(s.crush(-0.0f, drive), 0.0f);
                    EXPECT_EQ(s.crush(NAN, drive), 0.0f);
                    for (int k = 0; k < 50; ++k) {
                        const float x = u(rng);
                        const float y = s.crush(x, drive);
                        ASSERT_FALSE(std::isnan(y));
                        ASSERT_TRUE(y == 0.0f || std::signbit(y) == std::signbit(x)) << x << " -> " << y;
                    }
                }
            }
        }
    }
}

TEST(CrusherSettings, NoHardnessOnlyClipsAtFullScale) {
    for (uint8_t mode : {uint8_t{0}, uint8_t{1}}) {
        const CrusherSettings s = CrusherSettings::make(1.0f, 4.0f, 1.0f, mode);
        for (float drive : {1.0f, 2.0f, 0.25f}) {
            for (float x = -3.0f; x <= 3.0f; x += 0.0137f) {
                const float clipped = std::fmax(-1.0f / drive, std::fmin(x, 1.0f / drive));
                EXPECT_NEAR(s.crush(x, drive), clipped, 2e-6f) << "mode " << int(mode) << " x " << x;
            }
        }
    }
}

TEST(CrusherSettings, OneBitSymmetricIsAThreshold) {
    const CrusherSettings s = CrusherSettings::make(1.0f, 1.0f, 0.0f, CrushMode::Symmetric);
    for (float drive : {1.0f, 4.0f}) {
        for (float x = -1.0f; x <= 1.0f; x += 0.01f) {
            const float l = std::fabs(x) * drive;
            const float want = l >= 0.5f ? 1.0f / drive : 0.0f;
            EXPECT_EQ(std::fabs(s.crush(x, drive)), want) << x;
        }
    }
    EXPECT_EQ(s.crush(0.5f, 1.0f), 1.0f);  // a half rounds up
    EXPECT_EQ(s.crush(std::nextafter(0.5f, 0.0f), 1.0f), 0.0f);
}

TEST(CrusherSettings, FractionalBitsLieBetweenTheTwoGrids) {
    const CrusherSettings s4 = CrusherSettings::make(1.0f, 4.0f, 0.0f, CrushMode::Symmetric);
    const CrusherSettings s5 = CrusherSettings::make(1.0f, 5.0f, 0.0f, CrushMode::Symmetric);
    const CrusherSettings half = CrusherSettings::make(1.0f, 4.5f, 0.0f, CrushMode::Symmetric);
    int between = 0;
    for (float x = 0.001f; x < 1.0f; x += 0.0031f) {
        const float a = s4.crush(x, 1.0f);
        const float b = s5.crush(x, 1.0f);
        EXPECT_EQ(half.crush(x, 1.0f), a + 0.5f * (b - a)) << x;
        between += a != b;
    }
    EXPECT_GT(between, 100);
}

// Asymmetric below l = 0.05: the grid value and the unquantised one mix in the
// proportion l / 0.05 before the sign comes back.
TEST(CrusherSettings, AsymmetricFadesSmallSignalsTowardsTheInput) {
    const CrusherSettings s = CrusherSettings::make(1.0f, 4.0f, 0.0f, CrushMode::Asymmetric);
    // x = 0.025: o = 0.5125, on the grid 8/15; half and half with o, then 2m - 1.
    const float grid = 8.0f / 15.0f;
    const float m = grid * 0.5f + 0.5f * 0.5125f;
    EXPECT_NEAR(s.crush(0.025f, 1.0f), 2.0f * m - 1.0f, 1e-6f);
    EXPECT_NEAR(s.crush(-0.025f, 1.0f), -(2.0f * m - 1.0f), 1e-6f);
    // From 0.05 on there is no fade: o = 0.525 lands on 8/15 as well.
    EXPECT_NEAR(s.crush(0.05f, 1.0f), 2.0f * grid - 1.0f, 1e-6f);
    // Silence stays silent: tiny inputs come out in proportion, not on a level.
    for (float x : {1e-4f, 1e-5f, 1e-7f}) {
        EXPECT_GT(s.crush(x, 1.0f), 0.0f);
        EXPECT_LT(s.crush(x, 1.0f), 3.0f * x);
    }
}

// At full hardness the step shape is the plain step; every position of the top
// half of a step, through the one-bit grid, against the full formula.
TEST(CrusherSettings, FullHardnessIsThePlainStepForEveryPosition) {
    const CrusherSettings s = CrusherSettings::make(1.0f, 1.0f, 0.0f, CrushMode::Symmetric);
    const reference::Crush r = reference::Crush::make(1.0f, 1.0f, 0.0f, CrushMode::Symmetric);
    std::vector<float> x;
    for (float t = 0.5f; t < 1.0f; t = std::nextafter(t, 2.0f)) x.push_back(t);
    const std::vector<float> drive(x.size(), 1.0f);
    std::vector<float> y(x.size());
    s.crush_block(x.data(), drive.data(), y.data(), x.size());
    for (size_t i = 0; i < x.size(); ++i) ASSERT_EQ(y[i], r.crush(x[i], 1.0f)) << x[i];
}

TEST(PowCache, GivesExactlyWhatThePowerGives) {
    // Four at a time, and eight at a time on the AVX2 road; both leave the
    // same entries behind, so one cache may serve both.
    const bool wide = isa_available(Isa::Avx2);
    auto cache = std::make_unique<PowCache>();
    auto twin = std::make_unique<PowCache>();
    std::mt19937 rng(12);
    std::uniform_int_distribution<int> level(0, 300);  // repeats, and collisions in 1024 slots
    std::uniform_real_distribution<float> any(0.0f, 1.0f);
    for (float e : {0.4f, 2.5f, 0.4f, 10.0f}) {  // the cache follows a change of exponent
        for (int k = 0; k < 20000; ++k) {
            // A group of eight or two of four (all hits, or a miss among them) and a tail of three.
            const auto lv = [&] { return static_cast<float>(level(rng)) / 255.0f; };
            float v[11] = {lv(), lv(), lv(), lv(), lv(), lv(), lv(), lv(), lv(), any(rng), 0.0f};
            float want[11];
            for (int j = 0; j < 11; ++j) want[j] = power::pow(v[j], e);
            float w[11];
            std::copy_n(v, 11, w);
            cache->apply(v, e, 11);
            for (int j = 0; j < 11; ++j) ASSERT_EQ(v[j], want[j]) << "exponent " << e << ", lane " << j;
            if (!wide) continue;
            (k % 3 == 0 ? cache : twin)->apply_avx2(w, e, 11);
            for (int j = 0; j < 11; ++j) ASSERT_EQ(w[j], want[j]) << "AVX2, exponent " << e << ", lane " << j;
        }
    }
}

TEST(Numeric, FloorAndTheNaNRulesAgreeWithTheLibrary) {
    std::mt19937 rng(9);
    std::uniform_int_distribution<uint32_t> bits;
    for (int k = 0; k < 200000; ++k) {
        const uint32_t b = bits(rng);
        float v;
        std::memcpy(&v, &b, sizeof v);
        const float want = std::floor(v);
        const float got = numeric::floor(v);
        if (std::isnan(v)) {
            ASSERT_TRUE(std::isnan(got));
        } else {
            ASSERT_EQ(std::signbit(got), std::signbit(want)) << v;
            ASSERT_EQ(got, want) << v;
        }
    }
    EXPECT_EQ(numeric::max(NAN, 2.0f), 2.0f);
    EXPECT_EQ(numeric::max(2.0f, NAN), 2.0f);
    EXPECT_EQ(numeric::min(NAN, 2.0f), 2.0f);
    EXPECT_EQ(numeric::min(2.0f, NAN), 2.0f);
    EXPECT_TRUE(std::isnan(numeric::clamp(NAN, 1.0f, 2.0f)));
    EXPECT_EQ(numeric::clamp(5.0f, 1.0f, 0.5f), 0.5f);  // the upper bound wins
    EXPECT_EQ(numeric::round_to_i32(2.5f), 3);
    EXPECT_EQ(numeric::round_to_i32(-2.5f), -3);
    EXPECT_EQ(numeric::round_to_i32(NAN), 0);
    EXPECT_EQ(numeric::round_to_i32(1e20f), INT32_MAX);
    EXPECT_EQ(numeric::round_to_i32(-1e20f), INT32_MIN);
    EXPECT_EQ(numeric::to_u64(-3.0f), 0u);
    EXPECT_EQ(numeric::to_u64(NAN), 0u);
    EXPECT_EQ(numeric::to_u64(1e30f), UINT64_MAX);
    EXPECT_EQ(numeric::to_u64(7.0f), 7u);
}

}  // namespace
