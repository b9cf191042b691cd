#include "core/layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

int32_t saturate_i32(float v) {
    if (std::isnan(v)) return 0;
    // 2^31 is the first float above the i32 range.
    if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (v < -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

int32_t clamp_extent(int64_t e) {
    return static_cast<int32_t>(std::clamp<int64_t>(e, 0, std::numeric_limits<int32_t>::max()));
}

}  // namespace

DeviceRect DeviceRect::intersect(const DeviceRect& o) const {
    if (is_empty() || o.is_empty()) return {};
    const int64_t l = std::max<int64_t>(x, o.x);
    const int64_t t = std::max<int64_t>(y, o.y);
    const int64_t r = std::min(right(), o.right());
    const int64_t b = std::min(bottom(), o.bottom());
    if (r <= l || b <= t) return {};
    return {int32_t(l), int32_t(t), clamp_extent(r - l), clamp_extent(b - t)};
}

bool DeviceRect::contains(const DeviceRect& o) const {
    if (is_empty() || o.is_empty()) return false;
    return x <= o.x && y <= o.y && o.right() <= right() && o.bottom() <= bottom();
}

std::string_view ControlKind::name() const {
    switch (tag) {
        case Knob: return "knob";
        case Fader: return "fader";
        case Selector: return "selector";
        case Toggle: return "toggle";
        case Button: return "button";
        case Dropdown: return "dropdown";
        case Preset: return "preset";
        case Action: return "action";
        case Scope: return "scope";
        case Meter: return "meter";
        case Canvas: return "canvas";
        case Radio: return "radio";
        case Tab: return "tab";
    }
    return "unknown";
}

std::optional<uint16_t> Layout::page_group_by_name(std::string_view name) const {
    for (size_t i = 0; i < page_groups.size() && i <= 0xFFFF; ++i) {
        if (page_groups[i].name == name) return static_cast<uint16_t>(i);
    }
    return std::nullopt;
}

std::vector<const ControlDef*> Layout::group_tabs(uint16_t g) const {
    std::vector<const ControlDef*> tabs;
    if (g >= page_groups.size()) return tabs;
    const std::string_view name = page_groups[g].name;
    for (const ControlDef& c : controls) {
        if (c.kind.tag == ControlKind::Tab && c.kind.group == name) tabs.push_back(&c);
    }
    std::stable_sort(tabs.begin(), tabs.end(), [](const ControlDef* a, const ControlDef* b) {
        return a->kind.page() < b->kind.page();
    });
    return tabs;
}

bool Layout::tab_selected(const ControlDef& def, std::span<const uint16_t> shown_pages) const {
    if (def.kind.tag != ControlKind::Tab) return false;
    const auto g = page_group_by_name(def.kind.group);
    if (!g) return false;
    const uint16_t shown = *g < shown_pages.size() ? shown_pages[*g] : 0;
    return shown == def.kind.page();
}

namespace layout {

DeviceRect device_rect(const Rect& r, float scale) {
    const int32_t left = saturate_i32(std::floor(r.x * scale));
    const int32_t top = saturate_i32(std::floor(r.y * scale));
    const int32_t right = saturate_i32(std::ceil((r.x + r.w) * scale));
    const int32_t bottom = saturate_i32(std::ceil((r.y + r.h) * scale));
    return {left, top, clamp_extent(int64_t(right) - left), clamp_extent(int64_t(bottom) - top)};
}

bool is_shown(const ControlDef& def, std::span<const uint16_t> shown_pages) {
    if (!def.page) return true;
    const uint16_t shown = def.page->group < shown_pages.size() ? shown_pages[def.page->group] : 0;
    return shown == def.page->page;
}

}  // namespace layout
