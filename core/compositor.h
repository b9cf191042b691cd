// The editor's frame composition: damaged device rectangles are redrawn in a scratch tile
// (faceplate, shown pages, the controls' Widgets with the inactive look, the badge, the
// Overlay layers) and copied into the frame. One Compositor per open editor window.
//
// Per paint:  collect_damage() → is_control_damaged(i) for each control (refresh its
// ControlState) → render(frame, faceplate, states) → present the returned rectangles.
// Between paints, changes arrive as add_damage / damage_control / set_page / set_badge /
// overlay changes. Editor thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/layout.h"
#include "core/raster.h"
#include "platform/canvas/paint.h"
#include "platform/canvas/pixmap.h"

// The painter of one control.
class Widget {
public:
    virtual ~Widget() = default;
    // [main-thread] Paints the control; the transform maps logical pixels to the canvas's
    // pixels, and its scale picks raster resolutions and line widths.
    virtual void draw(canvas::PixmapMut canvas, const Rect& rect, const canvas::Transform& transform,
                      const ControlState& state) = 0;
    // Whether the widget paints the greyed-out look itself (else the compositor blends).
    virtual bool draws_inactive_itself() const { return false; }
};

// A layer above the controls.
class Overlay {
public:
    virtual ~Overlay() = default;
    // The logical area the layer may paint.
    virtual Rect bounds() const = 0;
    // [main-thread]
    virtual void draw(canvas::PixmapMut canvas, const canvas::Transform& transform) = 0;
    // A logical area the layer covers completely; damage beneath it is skipped.
    virtual std::optional<Rect> opaque_rect() const { return std::nullopt; }
};

// Gives the render pass the faceplate at a device scale; the raster must cover the frame.
class FaceplateProvider {
public:
    virtual ~FaceplateProvider() = default;
    // [main-thread] borrowed until the next call
    virtual canvas::PixmapRef faceplate(float scale) = 0;
};

// The faceplate drawn from an ImageAsset at any scale (the window background), with the
// dark-grey fallback when no variant can be used.
class ImageFaceplate final : public FaceplateProvider {
public:
    // borrowed: the asset must outlive the provider
    explicit ImageFaceplate(const ImageAsset& asset) : raster_(asset, raster::kBackdropFallback) {}
    canvas::PixmapRef faceplate(float scale) override { return ImageAsset::pixmap(raster_, scale).raster.as_ref(); }
    // The faceplate's logical width and height (the window's base size).
    std::pair<float, float> size() const { return {raster_.asset().width, raster_.asset().height}; }
    const ImageRaster& raster() const { return raster_; }

private:
    ImageRaster raster_;
};

class Compositor {
public:
    // The whole frame starts damaged. Fatal unless there is one widget per control.
    // borrowed: the layout outlives the compositor
    Compositor(const Layout& layout, std::vector<std::unique_ptr<Widget>> widgets);
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    // (width, height) in device pixels: the layout's size at the scale, at least 1 x 1.
    std::pair<uint32_t, uint32_t> frame_size() const { return {frame_w_, frame_h_}; }
    float scale() const { return scale_; }
    std::span<const DeviceRect> damage() const { return damage_; }
    std::span<const uint16_t> shown_pages() const { return shown_pages_; }
    const std::optional<std::string>& badge() const { return badge_; }

    // [main-thread] Resizes the frame, drops the page caches and damages the whole frame,
    // even at the same scale.
    void set_scale(float scale);
    // [main-thread] Clipped to the frame; absorbed by a rect that holds it; absorbs the
    // rects it holds.
    void add_damage(const DeviceRect& rect);
    // [main-thread] The control's device rect, unless an overlay covers it opaquely.
    void damage_control(uint16_t position);
    void damage_all();
    // Shown, and its device rect meets some damage.
    bool is_control_damaged(uint16_t position) const;
    // [main-thread] Shows page p of group g and damages the group's region.
    void set_page(uint16_t group, uint16_t page);

    void push_overlay(std::unique_ptr<Overlay> layer);
    void pop_overlay();
    void set_overlays(std::vector<std::unique_ptr<Overlay>> layers);
    void set_top_overlay(std::unique_ptr<Overlay> layer);  // null: none
    size_t overlay_count() const { return layers_.size(); }

    // [main-thread] The build badge in the frame's bottom-left corner; none hides it.
    void set_badge(std::optional<std::string> text);

    // [main-thread] Drops expired page caches (damaging their regions) and merges damage
    // under overlay layers.
    void collect_damage();

    // [main-thread] Redraws the damage into the frame and returns the rectangles drawn
    // (valid until the next render). Fatal when the target is not frame_size() or there
    // is not one state per control (by index).
    std::span<const DeviceRect> render(canvas::PixmapMut target, FaceplateProvider& faceplate,
                                       std::span<const ControlState> states);

    // The badge's box in logical pixels for a text of n characters, at the frame's
    // bottom-left; and its device rect.
    static Rect badge_box(size_t chars, float layout_height);
    static DeviceRect badge_device_rect(size_t chars, float layout_height, float scale);
    // Characters (Unicode scalar values) of a UTF-8 text; a byte that starts no valid
    // sequence counts as one.
    static size_t char_count(std::string_view text);
    // Draws the text in a 3 x 5 dot font, d logical pixels per dot, without
    // anti-aliasing; letters fold to lower case; unknown characters are blank; each
    // character advances 4 dots.
    static void draw_badge_text(canvas::PixmapMut canvas, std::string_view text, float x, float y,
                                float dot, canvas::Color colour, const canvas::Transform& transform);
    // The 3-bit rows (top to bottom, high bit left) of a character's glyph; none for a
    // blank.
    static std::optional<std::array<uint8_t, 5>> badge_glyph(uint32_t character);

    // The inactive look of one byte: 40 % of the drawn value over 60 % of what was beneath.
    static uint8_t inactive_blend(uint8_t drawn, uint8_t beneath) {
        return uint8_t((uint32_t(drawn) * 102 + uint32_t(beneath) * 154 + 128) >> 8);
    }

    // Whether page p of group g has a cached raster (tests and diagnostics).
    bool page_cached(uint16_t group, uint16_t page) const;

private:
    struct PageSlot {
        std::optional<canvas::Pixmap> raster;
        std::optional<uint64_t> generation;  // set: valid only in that registry generation
    };
    struct GroupRegion {
        bool visible = false;
        DeviceRect rect;
    };

    DeviceRect frame_rect() const { return {0, 0, int32_t(frame_w_), int32_t(frame_h_)}; }
    DeviceRect clip_to_frame(const DeviceRect& r) const;
    DeviceRect device(const Rect& r) const;
    void compute_regions();
    void fill_page_caches();
    void draw_tile(const DeviceRect& rect, canvas::PixmapMut target, canvas::PixmapRef face,
                   std::span<const ControlState> states, const DeviceRect& badge_rect);

    const Layout* layout_;
    std::vector<std::unique_ptr<Widget>> widgets_;
    float scale_ = 1;
    uint32_t frame_w_ = 1, frame_h_ = 1;
    std::vector<DeviceRect> damage_;
    std::vector<DeviceRect> presented_;
    std::vector<uint8_t> tile_;
    std::vector<uint8_t> save_under_;
    std::vector<std::unique_ptr<Overlay>> layers_;
    std::unique_ptr<Overlay> top_;
    std::vector<uint16_t> shown_pages_;
    std::vector<GroupRegion> regions_;
    std::vector<std::vector<PageSlot>> page_caches_;
    std::optional<std::string> badge_;
};
