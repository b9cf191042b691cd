// Image rasters by device scale, and the shapes the painters share.
//
// An ImageRaster holds the rasters of one ImageAsset: ImageAsset::pixmap(raster, s) picks
// the variant that fits s best, decodes it, resamples it to the asset's exact size at s
// and keeps the two most recently used scales. A RasterCache holds one ImageRaster per
// frame of a Skin and is shared by every painter of that skin within one editor:
//
//   std::vector<Shared<RasterCache>> caches;                  // one list per editor
//   Shared<RasterCache> c = RasterCache::for_skin(caches, skin);
//   const RasterEntry& e = ImageAsset::pixmap(c.borrow_mut()->images[k], 2.0f);
//
// Shapes: raster::rounded_rect_path, raster::fill_rounded, raster::arc_path.
// Editor thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/cell.h"
#include "core/layout.h"
#include "platform/canvas/paint.h"
#include "platform/canvas/path.h"
#include "platform/canvas/pixmap.h"

// One raster of an ImageAsset at one device scale.
struct RasterEntry {
    canvas::Pixmap raster;
    float scale = 1;
    // Made while the fitting variant's name was missing from the AssetRegistry (or from
    // no variant at all): valid only while the registry's generation is `generation`.
    bool provisional = false;
    uint64_t generation = 0;
    // The smallest rectangle of raster pixels holding every pixel that is not fully
    // transparent; empty for a blank raster. Painters draw only that part.
    DeviceRect content;

    uint32_t width() const { return raster.width(); }
    uint32_t height() const { return raster.height(); }
};

// The raster state of one ImageAsset: at most two entries, least recently used first.
class ImageRaster {
public:
    // borrowed: the asset must outlive the raster state (layout assets are constant data)
    ImageRaster(const ImageAsset& asset, canvas::Color fallback);

    const ImageAsset& asset() const { return *asset_; }
    // The colour of the blank raster used when no variant can be used.
    canvas::Color fallback() const { return fallback_; }
    std::span<const RasterEntry> entries() const { return entries_; }
    // How many rasters have been made (cache misses) so far.
    uint64_t rasters_made() const { return made_; }

private:
    friend struct ImageAsset;
    const ImageAsset* asset_;
    canvas::Color fallback_;
    std::vector<RasterEntry> entries_;
    uint64_t made_ = 0;
};

// The raster state of one Skin: one ImageRaster per frame, in frame order.
struct RasterCache {
    // The key: the Skin record's identity, not its name. borrowed; constant data
    const Skin* skin = nullptr;
    std::vector<ImageRaster> images;  // transparent fallback
    // The device scale at which every frame was last prepared.
    std::optional<float> last_scale;

    explicit RasterCache(const Skin& skin);

    // [main-thread] The skin's cache in the list, made and appended when there is none.
    static Shared<RasterCache> for_skin(std::vector<Shared<RasterCache>>& list, const Skin& skin);
};

namespace raster {

// The smallest rectangle holding every pixel whose alpha is not 0; empty for a blank pixmap.
DeviceRect content_bounds(canvas::PixmapRef pixmap);

// Fallback colours: the faceplate's and page images' (a dark grey), and skin images'.
inline constexpr canvas::Color kBackdropFallback = canvas::Color::from_rgba8(32, 32, 36, 255);
inline constexpr canvas::Color kSkinFallback = canvas::Color::from_rgba8(0, 0, 0, 0);

// The variant rule: the smallest scale at or above s, else the largest below; the
// first of equal scales. Null when the list is empty.
const ImageVariant* pick_variant(std::span<const ImageVariant> variants, float scale);

// A rectangle with quadratic corners. The radius is clamped to half the width, then
// half the height (NaN gives half the width), and negative radii give square corners.
// None for an empty or non-finite rectangle.
std::optional<canvas::Path> rounded_rect_path(const Rect& rect, float radius);

// Fills the rectangle with corners of min(0.3 x the shorter side, 4), anti-aliased.
void fill_rounded(canvas::PixmapMut canvas, canvas::Color colour, const Rect& rect,
                  const canvas::Transform& transform);

// How many lines raster::arc_path uses: about one per 3 device pixels, 2 to 512.
uint32_t arc_segments(float radius, float start_deg, float end_deg, float device_scale);

// An open polyline along a circle from start to end angle, degrees clockwise from 12
// o'clock. None when a point is not finite.
std::optional<canvas::Path> arc_path(float cx, float cy, float radius, float start_deg,
                                     float end_deg, float device_scale);

}  // namespace raster
