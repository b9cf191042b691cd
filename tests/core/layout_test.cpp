#include "core/layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// A layout must be expressible as constant data, as the product writes it.
constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G'};
constexpr ImageVariant kVariants[] = {{1.0f, kPng}, {1.5f, kPng}, {2.0f, kPng}};
constexpr ImageAsset kFrame{ImageAsset::Embedded, kVariants, 30, 30};
constexpr ImageAsset kFrames[] = {kFrame, kFrame};
constexpr Skin kButton{"button", kFrames, 270, 0};
constexpr ImageAsset kPages[] = {kFrame, kFrame};
constexpr PageGroup kGroups[] = {
    {"fx", kPages, {0, 0, 100, 50}},
    {"eq", kPages, {0, 50, 100, 50}},
    {"fx", kPages, {0, 100, 100, 50}},  // a duplicate name: never found
};
constexpr ControlDef kControls[] = {
    {{0, 0, 30, 30}, "power", &kButton, ControlKind::Button, 0, {}},
    {{40, 0, 20, 10}, "fx_tab_b", nullptr, ControlKind::tab(1, "fx"), 1, {}},
    {{60, 0, 20, 10}, "fx_tab_a", nullptr, ControlKind::tab(0, "fx"), 2, {}},
    {{80, 0, 20, 10}, "fx_tab_b2", nullptr, ControlKind::tab(1, "fx"), 3, {}},
    {{0, 60, 20, 10}, "eq_tab", nullptr, ControlKind::tab(0, "eq"), 4, {}},
    {{20, 60, 20, 10}, "stray_tab", nullptr, ControlKind::tab(0, "nowhere"), 5, {}},
    {{40, 60, 20, 10}, "fx_radio", nullptr, ControlKind::radio(0, "fx"), 6, {}},
    {{0, 0, 10, 10}, "fx_page1_knob", nullptr, ControlKind::Knob, 7, ControlPage{0, 1}},
};
constexpr Layout kLayout{kControls, kGroups, 972, 700, {ImageAsset::Embedded, kVariants, 972, 700}};
static_assert(kLayout.controls[1].kind.page() == 1 && kLayout.controls[0].skin == &kButton);

TEST(DeviceRect, ConvertsLogicalRectangles) {
    struct Case {
        const char* name;
        Rect in;
        float scale;
        DeviceRect want;
    };
    const Case cases[] = {
        {"half-pixel offset covers two pixels", {0.5f, 0.5f, 1, 1}, 1, {0, 0, 2, 2}},
        {"knob at 1.5", {10, 10, 64, 64}, 1.5f, {15, 15, 96, 96}},
        {"sliver at 1.25 keeps one pixel", {1, 1, 0.2f, 0.2f}, 1.25f, {1, 1, 1, 1}},
        {"far edge from the sum x + w", {0.1f, 0.1f, 0.6f, 0.6f}, 10, {1, 1, 7, 7}},
        {"negative width", {5, 5, -3, 2}, 1, {5, 5, 0, 2}},
        {"negative height", {5, 5, 2, -3}, 2, {10, 10, 4, 0}},
        {"negative origin floors down", {-0.5f, -1.5f, 1, 1}, 1, {-1, -2, 2, 2}},
        {"NaN x", {kNaN, 2, 3, 4}, 1, {0, 2, 0, 4}},
        {"NaN height", {1, 2, 3, kNaN}, 1, {1, 2, 3, 0}},
        {"NaN scale", {1, 2, 3, 4}, kNaN, {0, 0, 0, 0}},
        {"huge coordinates saturate", {1e10f, -1e10f, 1, 1}, 1, {kMax, kMin, 0, 0}},
        {"width beyond i32 saturates", {-3e9f, 0, 6e9f, 1}, 1, {kMin, 0, kMax, 1}},
        {"infinite width", {0, 0, std::numeric_limits<float>::infinity(), 1}, 1, {0, 0, kMax, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DeviceRect got = layout::device_rect(c.in, c.scale);
        EXPECT_EQ(got.x, c.want.x);
        EXPECT_EQ(got.y, c.want.y);
        EXPECT_EQ(got.w, c.want.w);
        EXPECT_EQ(got.h, c.want.h);
    }
}

TEST(DeviceRect, IntersectAndContainNeverOverflow) {
    const DeviceRect a{0, 0, 10, 10};
    EXPECT_EQ(a.intersect({5, 5, 10, 10}), (DeviceRect{5, 5, 5, 5}));
    EXPECT_TRUE(a.intersect({10, 0, 5, 5}).is_empty()) << "touching edges do not overlap";
    EXPECT_FALSE(a.intersects({0, 0, 0, 5}));
    EXPECT_TRUE(a.contains({0, 0, 10, 10}));
    EXPECT_FALSE(a.contains({1, 1, 10, 1}));
    EXPECT_FALSE(a.contains({3, 3, 0, 0})) << "an empty rect is contained nowhere";

    const DeviceRect huge{kMin, kMin, kMax, kMax};
    const DeviceRect far{kMax - 5, kMax - 5, kMax, kMax};
    EXPECT_EQ(huge.right(), int64_t(kMin) + kMax);
    EXPECT_EQ(far.intersect({kMax - 10, kMax - 10, 8, 8}), (DeviceRect{kMax - 5, kMax - 5, 3, 3}));
    EXPECT_TRUE(far.contains({kMax - 1, kMax - 1, 1000, 1000}));
    EXPECT_FALSE(huge.intersects(far));
}

TEST(Rect, HitTestIsHalfOpen) {
    const Rect r{10, 20, 30, 40};
    EXPECT_TRUE(r.contains(10, 20));
    EXPECT_TRUE(r.contains(39.99f, 59.99f));
    EXPECT_FALSE(r.contains(40, 30)) << "right edge";
    EXPECT_FALSE(r.contains(20, 60)) << "bottom edge";
    EXPECT_FALSE(r.contains(kNaN, 30));
    EXPECT_FALSE((Rect{kNaN, 0, 10, 10}).contains(5, 5));
}

TEST(Visibility, PagedControlsShowOnTheirPage) {
    const ControlDef unpaged{{0, 0, 1, 1}, "a", nullptr, ControlKind::Knob, 0, {}};
    const ControlDef page0{{0, 0, 1, 1}, "b", nullptr, ControlKind::Knob, 1, ControlPage{1, 0}};
    const ControlDef page1{{0, 0, 1, 1}, "c", nullptr, ControlKind::Knob, 2, ControlPage{1, 1}};
    const uint16_t two_groups_on_1[] = {0, 1};
    const uint16_t one_group[] = {3};
    struct Case {
        const char* name;
        const ControlDef* def;
        std::span<const uint16_t> shown;
        bool want;
    };
    const Case cases[] = {
        {"unpaged, no pages", &unpaged, {}, true},
        {"on the shown page", &page1, two_groups_on_1, true},
        {"on another page", &page0, two_groups_on_1, false},
        {"group past the list, page 0", &page0, one_group, true},
        {"group past the list, page 1", &page1, one_group, false},
        {"no shown pages at all, page 0", &page0, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(layout::is_shown(*c.def, c.shown), c.want);
    }
}

TEST(Layout, PageGroupByNameTakesTheFirstMatch) {
    EXPECT_EQ(kLayout.page_group_by_name("fx"), std::optional<uint16_t>(0));
    EXPECT_EQ(kLayout.page_group_by_name("eq"), std::optional<uint16_t>(1));
    EXPECT_EQ(kLayout.page_group_by_name("FX"), std::nullopt) << "byte-for-byte";
    EXPECT_EQ(kLayout.page_group_by_name(""), std::nullopt);
}

TEST(Layout, GroupTabsAreStablySortedByPage) {
    const auto fx = kLayout.group_tabs(0);
    ASSERT_EQ(fx.size(), 3u) << "the radio naming the group is not a tab";
    EXPECT_EQ(fx[0]->name, "fx_tab_a");
    EXPECT_EQ(fx[1]->name, "fx_tab_b") << "equal pages keep layout order";
    EXPECT_EQ(fx[2]->name, "fx_tab_b2");

    ASSERT_EQ(kLayout.group_tabs(1).size(), 1u);
    EXPECT_EQ(kLayout.group_tabs(2).size(), 3u) << "tabs name groups by name, duplicates included";
    EXPECT_TRUE(kLayout.group_tabs(3).empty());
    EXPECT_TRUE(kLayout.group_tabs(65535).empty());
}

TEST(Layout, GroupTabsKeepStabilityBeyondTwentyTabs) {
    std::vector<ControlDef> defs;
    for (uint16_t i = 0; i < 50; ++i) {
        defs.push_back(
            {{0, 0, 1, 1}, "t", nullptr, ControlKind::tab(uint16_t((49 - i) % 5), "g"), i, {}});
    }
    const PageGroup groups[] = {{"g", {}, {}}};
    const Layout l{defs, groups, 10, 10, {}};
    const auto tabs = l.group_tabs(0);
    ASSERT_EQ(tabs.size(), 50u);
    for (size_t i = 1; i < tabs.size(); ++i) {
        const auto a = tabs[i - 1], b = tabs[i];
        ASSERT_TRUE(a->kind.page() < b->kind.page() ||
                    (a->kind.page() == b->kind.page() && a->index < b->index))
            << "at " << i;
    }
}

TEST(Layout, TabSelectedFollowsItsGroupsShownPage) {
    const uint16_t pages[] = {1, 0};
    EXPECT_TRUE(kLayout.tab_selected(kControls[1], pages));
    EXPECT_FALSE(kLayout.tab_selected(kControls[2], pages));
    EXPECT_TRUE(kLayout.tab_selected(kControls[4], pages));
    EXPECT_FALSE(kLayout.tab_selected(kControls[5], pages)) << "group name matches no group";
    EXPECT_FALSE(kLayout.tab_selected(kControls[6], pages)) << "a radio is never selected";
    EXPECT_TRUE(kLayout.tab_selected(kControls[2], {})) << "a missing entry shows page 0";
}

TEST(Layout, WithoutPageGroupsEveryControlShowsAndNoTabExists) {
    const Layout plain{kControls, {}, 972, 700, {}};
    for (const ControlDef& c : plain.controls) {
        EXPECT_TRUE(layout::is_shown(c, {}) || c.page->page != 0) << c.name;
    }
    EXPECT_TRUE(plain.group_tabs(0).empty());
    EXPECT_EQ(plain.page_group_by_name("fx"), std::nullopt);
    EXPECT_FALSE(plain.tab_selected(kControls[1], {}));
}

TEST(ControlKind, NamesAndPayloads) {
    EXPECT_EQ(ControlKind(ControlKind::Knob).name(), "knob");
    EXPECT_EQ(ControlKind(ControlKind::Selector).name(), "selector");
    EXPECT_EQ(ControlKind::radio(3, "mode").name(), "radio");
    EXPECT_EQ(ControlKind::tab(2, "fx").name(), "tab");
    EXPECT_EQ(ControlKind::radio(3, "mode").value, 3);
    EXPECT_EQ(ControlKind::radio(3, "mode").group, "mode");
    EXPECT_TRUE(ControlKind(ControlKind::Scope).is_display_only());
    EXPECT_TRUE(ControlKind(ControlKind::Meter).is_display_only());
    EXPECT_FALSE(ControlKind(ControlKind::Canvas).is_display_only());
    EXPECT_EQ(kLayout.faceplate.variants[2].scale, 2.0f);
    EXPECT_EQ(kVariants[0].name(), std::string("\x89PNG"));
}

}  // namespace
