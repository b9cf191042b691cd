// The static description of an editor: faceplate, controls with their skins, page
// groups; plus the per-control display record every painter receives. A Layout is
// constant data built into the program; nothing here owns or copies anything.
//
//   DeviceRect d = layout::device_rect(def.rect, scale);   // logical -> device pixels
//   if (layout::is_shown(def, shown_pages)) ...             // paged-control visibility
//   auto g = layout.page_group_by_name("fx"); auto tabs = layout.group_tabs(*g);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// A rectangle in logical pixels (the faceplate's coordinates, y down). Hit tests are
// half-open: the right and bottom edges are outside.
struct Rect {
    float x = 0, y = 0, w = 0, h = 0;

    // A comparison with NaN fails, so a NaN point or rect contains nothing.
    constexpr bool contains(float px, float py) const {
        return x <= px && px < x + w && y <= py && py < y + h;
    }
};

// A rectangle in device pixels; w and h are never negative. Edges are computed in
// 64 bits so saturated coordinates cannot overflow.
struct DeviceRect {
    int32_t x = 0, y = 0, w = 0, h = 0;

    constexpr int64_t right() const { return int64_t(x) + w; }
    constexpr int64_t bottom() const { return int64_t(y) + h; }
    constexpr bool is_empty() const { return w <= 0 || h <= 0; }
    // The overlap; an empty rect (0 x 0 at the origin) when there is none.
    DeviceRect intersect(const DeviceRect& o) const;
    bool intersects(const DeviceRect& o) const { return !intersect(o).is_empty(); }
    // Whether every pixel of o lies in this rect; an empty o is contained nowhere.
    bool contains(const DeviceRect& o) const;

    friend constexpr bool operator==(const DeviceRect&, const DeviceRect&) = default;
};

// One picture of an ImageAsset, drawn for one device scale.
struct ImageVariant {
    float scale = 1;
    // A complete PNG file (Embedded asset) or the registry name as UTF-8 (Named asset).
    // borrowed; constant data
    std::span<const uint8_t> bytes;

    std::string_view name() const {
        return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    }
};

class ImageRaster;
struct RasterEntry;

// A bitmap with variants for several device scales. Rasters at scale s are
// max(1, round(width * s)) x max(1, round(height * s)) pixels, whatever variant they
// come from.
struct ImageAsset {
    enum Source : uint64_t { Embedded = 0, Named = 1 };

    Source source = Embedded;
    std::span<const ImageVariant> variants;  // borrowed; constant data
    float width = 0, height = 0;             // logical size

    // Rasters of an asset live in its ImageRaster (core/raster.h, which defines these).
    // [main-thread] Notes a missing name of the variant that would fit; makes nothing.
    static void prepare(ImageRaster& raster, float scale);
    // [main-thread] The raster at the device scale, made on a miss; valid until the next
    // call on the same ImageRaster.
    static const RasterEntry& pixmap(ImageRaster& raster, float scale);
};

// A control's bitmap frames; what each frame means is the painter's business.
struct Skin {
    std::string_view name;
    std::span<const ImageAsset> images;
    float sweep = 0;   // degrees of rotation over the whole value range
    float period = 0;  // degrees over which a knob's body frames repeat; 0: no cycle
};

// A control's kind. Radio and tab carry a value and a group name: a radio's value
// and radio set, a tab's page and page group.
struct ControlKind {
    enum Tag : uint16_t {
        Knob = 0,
        Fader = 1,
        Selector = 2,
        Toggle = 3,
        Button = 4,
        Dropdown = 5,
        Preset = 6,
        Action = 7,
        Scope = 8,
        Meter = 9,
        Canvas = 10,
        Radio = 11,
        Tab = 12,
    };

    Tag tag = Knob;
    uint16_t value = 0;      // Radio: the value it stands for; Tab: its page
    std::string_view group;  // Radio: the radio set; Tab: the page group's name

    constexpr ControlKind() = default;
    constexpr ControlKind(Tag t) : tag(t) {}  // implicit: payload-free kinds read as data
    static constexpr ControlKind radio(uint16_t value, std::string_view group) {
        ControlKind k(Radio);
        k.value = value;
        k.group = group;
        return k;
    }
    static constexpr ControlKind tab(uint16_t page, std::string_view group) {
        ControlKind k(Tab);
        k.value = page;
        k.group = group;
        return k;
    }

    constexpr uint16_t page() const { return value; }
    // Scope and meter controls only display; hit testing skips them.
    constexpr bool is_display_only() const { return tag == Scope || tag == Meter; }
    // "knob", "fader", ... as the editor's messages name kinds.
    std::string_view name() const;
};

// Membership of a paged control: the page group (position in Layout::page_groups)
// and the page of it on which the control appears.
struct ControlPage {
    uint16_t group = 0;
    uint16_t page = 0;
};

struct ControlDef {
    Rect rect;
    std::string_view name;       // e.g. "low_gain"; used in messages and state keys
    const Skin* skin = nullptr;  // borrowed; null: drawn by a vector painter
    ControlKind kind;
    uint16_t index = 0;               // kept equal to the position in Layout::controls
    std::optional<ControlPage> page;  // absent: always shown
};

// A region of the faceplate whose picture switches between pages. Each page image
// has the faceplate's size; the region is cut from it at the same coordinates.
struct PageGroup {
    std::string_view name;
    std::span<const ImageAsset> pages;
    Rect rect;
};

struct Layout {
    // Drawing order; hit testing runs the other way, so later controls win.
    std::span<const ControlDef> controls;
    std::span<const PageGroup> page_groups;
    float width = 0, height = 0;  // logical faceplate size
    ImageAsset faceplate;

    // The first group whose name matches byte for byte; none past 65535 groups.
    std::optional<uint16_t> page_group_by_name(std::string_view name) const;
    // Group g's tab controls, stably sorted by their page; empty for g out of range.
    std::vector<const ControlDef*> group_tabs(uint16_t g) const;
    // Whether a tab control shows the shown page of the group it names. False for
    // other kinds and for a group name that matches no page group.
    bool tab_selected(const ControlDef& def, std::span<const uint16_t> shown_pages) const;
};

// What a painter is told about its control. value/origin/steps/inactive come from
// the binding; hovered/pressed/focused from the input tracker; selected from the
// layout and the shown pages.
struct ControlState {
    float value = 0;     // normalized 0..1; painters clamp
    float origin = 0;    // where a value arc starts: 0, or 0.5 for a centred taper
    uint16_t steps = 0;  // discrete positions; 0 continuous, 2 two-state
    bool hovered = false;
    bool pressed = false;
    bool focused = false;
    bool selected = false;
    bool inactive = false;
};
static_assert(sizeof(ControlState) == 16, "ControlState is a 16-byte record");

namespace layout {

// Floors the near and ceils the far edges at the scale, the far edge from x + w (not
// x*s + w*s); NaN converts to 0, out-of-range values saturate.
DeviceRect device_rect(const Rect& r, float scale);

// An unpaged control is always shown; one on page p of group g when g's shown page is
// p, counting a group past the end of shown_pages as showing page 0.
bool is_shown(const ControlDef& def, std::span<const uint16_t> shown_pages);

}  // namespace layout
