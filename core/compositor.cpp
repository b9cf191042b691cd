#include "core/compositor.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "base/fault.h"
#include "base/utf8.h"
#include "core/assets.h"
#include "core/raster.h"
#include "platform/canvas/draw.h"

namespace {

uint32_t frame_side(float v) {
    const float r = std::round(v);
    if (!(r > 1)) return 1;  // NaN too
    if (r >= 4294967296.0f) return UINT32_MAX;
    return static_cast<uint32_t>(r);
}

DeviceRect from_ltrb(int64_t l, int64_t t, int64_t r, int64_t b) {
    if (l >= r || t >= b) return {};
    return {int32_t(l), int32_t(t), int32_t(r - l), int32_t(b - t)};
}

DeviceRect bounding_box(const DeviceRect& a, const DeviceRect& b) {
    return from_ltrb(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.right(), b.right()),
                     std::max(a.bottom(), b.bottom()));
}

// Copies a w x h block of pixels between two pixel buffers with their own row lengths.
void copy_block(uint8_t* dst, size_t dst_stride_px, const uint8_t* src, size_t src_stride_px,
                size_t w, size_t h) {
    for (size_t row = 0; row < h; ++row)
        std::memcpy(dst + row * dst_stride_px * 4, src + row * src_stride_px * 4, w * 4);
}


// Glyph rows packed as five octal digits, top row first; 0 is a blank.
constexpr uint32_t kNoGlyph = 0;
constexpr uint32_t glyph(uint32_t r0, uint32_t r1, uint32_t r2, uint32_t r3, uint32_t r4) {
    return 1u << 15 | r0 << 12 | r1 << 9 | r2 << 6 | r3 << 3 | r4;
}

constexpr uint32_t badge_rows(uint32_t c) {
    switch (c) {
        case '+': return glyph(0, 2, 7, 2, 0);
        case '-': return glyph(0, 0, 7, 0, 0);
        case '.': return glyph(0, 0, 0, 0, 2);
        case '/': return glyph(1, 1, 2, 4, 4);
        case '0': return glyph(7, 5, 5, 5, 7);
        case '1': return glyph(2, 6, 2, 2, 7);
        case '2': return glyph(7, 1, 7, 4, 7);
        case '3': return glyph(7, 1, 3, 1, 7);
        case '4': return glyph(5, 5, 7, 1, 1);
        case '5': return glyph(7, 4, 7, 1, 7);
        case '6': return glyph(7, 4, 7, 5, 7);
        case '7': return glyph(7, 1, 2, 2, 2);
        case '8': return glyph(7, 5, 7, 5, 7);
        case '9': return glyph(7, 5, 7, 1, 7);
        case ':': return glyph(0, 2, 0, 2, 0);
        case 'a': return glyph(2, 5, 7, 5, 5);
        case 'b': return glyph(6, 5, 6, 5, 6);
        case 'c': return glyph(3, 4, 4, 4, 3);
        case 'd': return glyph(6, 5, 5, 5, 6);
        case 'e': return glyph(7, 4, 6, 4, 7);
        case 'f': return glyph(7, 4, 6, 4, 4);
        case 'g': return glyph(3, 4, 5, 5, 3);
        case 'h': return glyph(5, 5, 7, 5, 5);
        case 'i': return glyph(7, 2, 2, 2, 7);
        case 'j': return glyph(1, 1, 1, 5, 2);
        case 'k': return glyph(5, 5, 6, 5, 5);
        case 'l': return glyph(4, 4, 4, 4, 7);
        case 'm': return glyph(5, 7, 7, 5, 5);
        case 'n': return glyph(6, 5, 5, 5, 5);
        case 'o': return glyph(2, 5, 5, 5, 2);
        case 'p': return glyph(6, 5, 6, 4, 4);
        case 'q': return glyph(2, 5, 5, 6, 3);
        case 'r': return glyph(6, 5, 6, 5, 5);
        case 's': return glyph(3, 4, 2, 1, 6);
        case 't': return glyph(7, 2, 2, 2, 2);
        case 'u': return glyph(5, 5, 5, 5, 7);
        case 'v': return glyph(5, 5, 5, 5, 2);
        case 'w': return glyph(5, 5, 7, 7, 5);
        case 'x': return glyph(5, 5, 2, 5, 5);
        case 'y': return glyph(5, 5, 2, 2, 2);
        case 'z': return glyph(7, 1, 2, 4, 7);
        default: return kNoGlyph;
    }
}

}  // namespace

Compositor::Compositor(const Layout& layout, std::vector<std::unique_ptr<Widget>> widgets)
    : layout_(&layout), widgets_(std::move(widgets)) {
    if (widgets_.size() != layout.controls.size()) fault("one widget per control is required");
    shown_pages_.assign(layout.page_groups.size(), 0);
    page_caches_.resize(layout.page_groups.size());
    for (size_t g = 0; g < layout.page_groups.size(); ++g)
        page_caches_[g].resize(layout.page_groups[g].pages.size());
    set_scale(1.0f);
}

Compositor::~Compositor() = default;

DeviceRect Compositor::device(const Rect& r) const { return layout::device_rect(r, scale_); }

DeviceRect Compositor::clip_to_frame(const DeviceRect& r) const {
    return from_ltrb(std::max<int64_t>(r.x, 0), std::max<int64_t>(r.y, 0),
                     std::min<int64_t>(r.right(), frame_w_), std::min<int64_t>(r.bottom(), frame_h_));
}

void Compositor::compute_regions() {
    regions_.clear();
    for (const PageGroup& g : layout_->page_groups) {
        const DeviceRect r = clip_to_frame(device(g.rect));
        regions_.push_back({!r.is_empty(), r});
    }
}

void Compositor::set_scale(float s) {
    scale_ = s;
    for (auto& slots : page_caches_)
        for (PageSlot& slot : slots) slot = {};
    frame_w_ = frame_side(layout_->width * s);
    frame_h_ = frame_side(layout_->height * s);
    compute_regions();
    damage_all();
}

void Compositor::damage_all() {
    damage_.clear();
    damage_.push_back(frame_rect());
}

void Compositor::add_damage(const DeviceRect& rect) {
    const DeviceRect c = clip_to_frame(rect);
    if (c.is_empty()) return;
    for (const DeviceRect& d : damage_)
        if (d.contains(c)) return;
    std::erase_if(damage_, [&](const DeviceRect& d) { return c.contains(d); });
    damage_.push_back(c);
}

void Compositor::damage_control(uint16_t position) {
    if (position >= layout_->controls.size())
        fault(fmt::format("control position {} is out of range ({} controls)", position,
                          layout_->controls.size()));
    const DeviceRect d = device(layout_->controls[position].rect);
    auto covers = [&](const Overlay& layer) {
        const auto opaque = layer.opaque_rect();
        if (!opaque) return false;
        const DeviceRect o = device(*opaque);
        if (o.w <= 2 || o.h <= 2) return false;
        const DeviceRect inner{o.x + 1, o.y + 1, o.w - 2, o.h - 2};
        return inner.contains(d);
    };
    for (const auto& layer : layers_)
        if (covers(*layer)) return;
    if (top_ && covers(*top_)) return;
    add_damage(d);
}

bool Compositor::is_control_damaged(uint16_t position) const {
    if (position >= layout_->controls.size())
        fault(fmt::format("control position {} is out of range ({} controls)", position,
                          layout_->controls.size()));
    const ControlDef& def = layout_->controls[position];
    if (!layout::is_shown(def, shown_pages_)) return false;
    const DeviceRect d = device(def.rect);
    return std::any_of(damage_.begin(), damage_.end(),
                       [&](const DeviceRect& r) { return r.intersects(d); });
}

void Compositor::set_page(uint16_t g, uint16_t p) {
    if (g >= layout_->page_groups.size())
        fault(fmt::format("page group {} is out of range ({} groups)", g, layout_->page_groups.size()));
    const PageGroup& group = layout_->page_groups[g];
    if (p >= group.pages.size()) fault(fmt::format("page group {} has no page {}", group.name, p));
    if (shown_pages_[g] == p) return;
    shown_pages_[g] = p;
    add_damage(device(group.rect));
}

bool Compositor::page_cached(uint16_t g, uint16_t p) const {
    return g < page_caches_.size() && p < page_caches_[g].size() && page_caches_[g][p].raster.has_value();
}

void Compositor::push_overlay(std::unique_ptr<Overlay> layer) {
    if (!layer) return;
    const Rect b = layer->bounds();
    layers_.push_back(std::move(layer));
    add_damage(device(b));
}

void Compositor::pop_overlay() {
    if (layers_.empty()) return;
    std::unique_ptr<Overlay> layer = std::move(layers_.back());
    layers_.pop_back();
    add_damage(device(layer->bounds()));
}

void Compositor::set_overlays(std::vector<std::unique_ptr<Overlay>> layers) {
    for (const auto& old : layers_) add_damage(device(old->bounds()));
    for (const auto& layer : layers)
        if (layer) add_damage(device(layer->bounds()));
    std::erase(layers, nullptr);
    layers_ = std::move(layers);
}

void Compositor::set_top_overlay(std::unique_ptr<Overlay> layer) {
    if (top_) add_damage(device(top_->bounds()));
    if (layer) add_damage(device(layer->bounds()));
    top_ = std::move(layer);
}

Rect Compositor::badge_box(size_t chars, float layout_height) {
    const float w = chars == 0 ? 6.0f : 6.0f + float(4 * chars - 1) * 1.5f;
    return {4.0f, layout_height - 17.5f, w, 13.5f};
}

DeviceRect Compositor::badge_device_rect(size_t chars, float layout_height, float scale) {
    return layout::device_rect(badge_box(chars, layout_height), scale);
}

size_t Compositor::char_count(std::string_view text) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++n) utf8::next(text, i);
    return n;
}

void Compositor::set_badge(std::optional<std::string> text) {
    if (!badge_ && !text) return;
    if (badge_ && text && *badge_ == *text) return;
    const float h = layout_->height;
    if (badge_) add_damage(badge_device_rect(char_count(*badge_), h, scale_));
    badge_ = std::move(text);
    if (badge_) add_damage(badge_device_rect(char_count(*badge_), h, scale_));
}

std::optional<std::array<uint8_t, 5>> Compositor::badge_glyph(uint32_t c) {
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    if (c < 43 || c > 122) return std::nullopt;
    const uint32_t g = badge_rows(c);
    if (g == kNoGlyph) return std::nullopt;
    return std::array<uint8_t, 5>{uint8_t(g >> 12 & 7), uint8_t(g >> 9 & 7), uint8_t(g >> 6 & 7),
                                  uint8_t(g >> 3 & 7), uint8_t(g & 7)};
}

void Compositor::draw_badge_text(canvas::PixmapMut canvas, std::string_view text, float x, float y,
                                 float d, canvas::Color colour, const canvas::Transform& ts) {
    canvas::Paint paint = canvas::Paint::from_color(colour);
    paint.anti_alias = false;
    size_t k = 0;
    for (size_t i = 0; i < text.size(); ++k) {
        const auto rows = badge_glyph(utf8::next(text, i));
        if (!rows) continue;
        for (int r = 0; r < 5; ++r) {
            for (int j = 0; j < 3; ++j) {
                if (!((*rows)[r] >> (2 - j) & 1)) continue;
                const auto dot = canvas::Rect::from_xywh(x + float(4 * k + j) * d, y + float(r) * d, d, d);
                if (dot) canvas::fill_rect(canvas, *dot, paint, ts);
            }
        }
    }
}

void Compositor::collect_damage() {
    // Page rasters made from a missing named asset expire with the registry generation.
    std::optional<uint64_t> generation;
    for (size_t g = 0; g < page_caches_.size(); ++g) {
        for (size_t p = 0; p < page_caches_[g].size(); ++p) {
            PageSlot& slot = page_caches_[g][p];
            if (!slot.generation) continue;
            if (!generation) generation = AssetRegistry::current_generation();
            if (*slot.generation == *generation) continue;
            slot = {};
            if (g < shown_pages_.size() && shown_pages_[g] == p) {
                const DeviceRect r = clip_to_frame(device(layout_->page_groups[g].rect));
                if (!r.is_empty()) damage_.push_back(r);
            }
        }
    }

    // Damage under an overlay is merged so that the layer is drawn few times per frame.
    if ((layers_.empty() && !top_) || damage_.size() < 2) return;
    const size_t layer_count = layers_.size() + (top_ ? 1 : 0);
    for (;;) {
        bool merged = false;
        for (size_t l = 0; l < layer_count; ++l) {
            const Overlay& layer = l < layers_.size() ? *layers_[l] : *top_;
            const DeviceRect b = device(layer.bounds());
            size_t meeting = 0;
            DeviceRect box;
            for (const DeviceRect& d : damage_) {
                if (!d.intersects(b)) continue;
                box = meeting == 0 ? d : bounding_box(box, d);
                ++meeting;
            }
            if (meeting < 2) continue;
            std::erase_if(damage_, [&](const DeviceRect& d) { return d.intersects(b); });
            add_damage(box);
            merged = true;
        }
        if (!merged || damage_.size() < 2) break;
    }
}

void Compositor::fill_page_caches() {
    for (size_t g = 0; g < layout_->page_groups.size(); ++g) {
        const PageGroup& group = layout_->page_groups[g];
        const uint16_t shown = shown_pages_[g];
        if (shown < page_caches_[g].size() && page_caches_[g][shown].raster) continue;
        for (const ImageAsset& page : group.pages) {
            ImageRaster state(page, raster::kBackdropFallback);
            ImageAsset::prepare(state, scale_);
        }
        if (shown >= group.pages.size())
            fault(fmt::format("page group {} has no page {}", group.name, shown));
        const DeviceRect region = clip_to_frame(device(group.rect));
        if (region.is_empty()) fault("a page group's region is on the faceplate");
        auto raster = canvas::Pixmap::create(uint32_t(region.w), uint32_t(region.h));
        if (!raster) fault("a page group's region is not empty");
        ImageRaster state(group.pages[shown], raster::kBackdropFallback);
        const RasterEntry& entry = ImageAsset::pixmap(state, scale_);
        if (region.right() > int64_t(entry.width()) || region.bottom() > int64_t(entry.height()))
            fault(fmt::format("page {} of group {} is {} x {}, too small for its region ending at ({}, {})",
                              shown, group.name, entry.width(), entry.height(), region.right(),
                              region.bottom()));
        copy_block(raster->data().data(), region.w, entry.raster.pixel(region.x, region.y), entry.width(),
                   region.w, region.h);
        PageSlot& slot = page_caches_[g][shown];
        slot.raster = std::move(*raster);
        slot.generation = entry.provisional ? std::optional<uint64_t>(entry.generation) : std::nullopt;
    }
}

std::span<const DeviceRect> Compositor::render(canvas::PixmapMut target, FaceplateProvider& faceplate,
                                               std::span<const ControlState> states) {
    if (!target.data || target.width != frame_w_ || target.height != frame_h_)
        fault("render target must match Compositor::frame_size()");
    if (states.size() != widgets_.size()) fault("one state per control");

    presented_.clear();
    collect_damage();
    if (damage_.empty()) return presented_;

    fill_page_caches();
    const canvas::PixmapRef face = faceplate.faceplate(scale_);
    if (!face.data || face.width < frame_w_ || face.height < frame_h_)
        fault(fmt::format("the faceplate raster ({} x {}) must cover the frame ({} x {})", face.width,
                          face.height, frame_w_, frame_h_));
    const DeviceRect badge_rect =
        badge_ ? badge_device_rect(char_count(*badge_), layout_->height, scale_) : DeviceRect{};

    std::swap(presented_, damage_);  // keeps both lists' storage
    damage_.clear();
    for (const DeviceRect& r : presented_) draw_tile(r, target, face, states, badge_rect);
    return presented_;
}

void Compositor::draw_tile(const DeviceRect& r, canvas::PixmapMut target, canvas::PixmapRef face,
                           std::span<const ControlState> states, const DeviceRect& badge_rect) {
    // One pixel more on every side, so anti-aliased edges inside r come out right.
    const DeviceRect tr = from_ltrb(std::max<int64_t>(int64_t(r.x) - 1, 0), std::max<int64_t>(int64_t(r.y) - 1, 0),
                                    std::min<int64_t>(r.right() + 1, frame_w_),
                                    std::min<int64_t>(r.bottom() + 1, frame_h_));
    if (tr.is_empty()) fault("damage is on the frame");
    if (!r.is_empty() && !tr.contains(r)) fault("damage is on the frame");
    const size_t tw = size_t(tr.w), th = size_t(tr.h);
    // A rect of whole frame rows that cannot grow (the whole frame, typically) is its own
    // tile: drawing straight into the target saves copying it back.
    const bool in_place = tr == r && tr.x == 0 && tw == target.width;
    if (!in_place && tile_.size() < tw * th * 4) tile_.resize(tw * th * 4);
    const canvas::PixmapMut tile{in_place ? target.pixel(0, uint32_t(tr.y)) : tile_.data(), uint32_t(tw),
                                 uint32_t(th)};
    if (!tile.data || tile.width == 0 || tile.height == 0) fault("damage rects are non-empty");

    copy_block(tile.data, tw, face.pixel(uint32_t(tr.x), uint32_t(tr.y)), face.width, tw, th);

    const size_t groups = std::min({regions_.size(), page_caches_.size(), shown_pages_.size()});
    for (size_t g = 0; g < groups; ++g) {
        const GroupRegion& region = regions_[g];
        if (!region.visible || shown_pages_[g] >= page_caches_[g].size()) continue;
        const auto& cached = page_caches_[g][shown_pages_[g]].raster;
        if (!cached) continue;
        const DeviceRect part = region.rect.intersect(tr);
        if (part.is_empty()) continue;
        copy_block(tile.pixel(uint32_t(part.x - tr.x), uint32_t(part.y - tr.y)), tw,
                   cached->pixel(uint32_t(part.x - region.rect.x), uint32_t(part.y - region.rect.y)),
                   cached->width(), size_t(part.w), size_t(part.h));
    }

    // (scale, 0, 0, scale, -left, -top), the tile's corner as a whole-pixel shift: every
    // pixel comes out as a render of the whole frame would draw it.
    const canvas::Transform ts = canvas::Transform::from_scale(scale_, scale_).shifted(-tr.x, -tr.y);

    const size_t controls = std::min(widgets_.size(), layout_->controls.size());
    for (size_t i = 0; i < controls; ++i) {
        const ControlDef& def = layout_->controls[i];
        if (!layout::is_shown(def, shown_pages_)) continue;
        const DeviceRect d = device(def.rect);
        const DeviceRect area = d.intersect(tr);
        if (area.is_empty()) continue;
        if (def.index >= states.size())
            fault(fmt::format("control \"{}\" has index {} but there are {} states", def.name, def.index,
                              states.size()));
        const ControlState& state = states[def.index];
        Widget& widget = *widgets_[i];
        const bool blend = state.inactive && !widget.draws_inactive_itself();
        const size_t aw = size_t(area.w), ah = size_t(area.h);
        uint8_t* area_px = tile.pixel(uint32_t(area.x - tr.x), uint32_t(area.y - tr.y));
        if (blend) {
            if (save_under_.size() < aw * ah * 4) save_under_.resize(aw * ah * 4);
            copy_block(save_under_.data(), aw, area_px, tw, aw, ah);
        }
        widget.draw(tile, def.rect, ts, state);
        if (blend) {
            for (size_t row = 0; row < ah; ++row) {
                uint8_t* drawn = area_px + row * tw * 4;
                const uint8_t* beneath = save_under_.data() + row * aw * 4;
                for (size_t k = 0; k < aw * 4; ++k) drawn[k] = inactive_blend(drawn[k], beneath[k]);
            }
        }
    }

    if (badge_ && badge_rect.intersects(tr)) {
        const Rect box = badge_box(char_count(*badge_), layout_->height);
        if (const auto rect = canvas::Rect::from_xywh(box.x, box.y, box.w, box.h))
            canvas::fill_rect(tile, *rect, canvas::Paint::from_color(canvas::Color::from_rgba8(0, 0, 0, 200)), ts);
        draw_badge_text(tile, *badge_, 7.0f, box.y + 3.0f, 1.5f, canvas::Color::from_rgba8(230, 230, 230, 255), ts);
    }

    for (const auto& layer : layers_)
        if (device(layer->bounds()).intersects(tr)) layer->draw(tile, ts);
    if (top_ && device(top_->bounds()).intersects(tr)) top_->draw(tile, ts);

    if (!in_place)
        copy_block(target.pixel(uint32_t(r.x), uint32_t(r.y)), target.width,
                   tile.pixel(uint32_t(r.x - tr.x), uint32_t(r.y - tr.y)), tw, size_t(r.w), size_t(r.h));
}
