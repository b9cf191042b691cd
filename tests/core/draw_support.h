// Test helpers for the drawing code: PNG bytes made with the canvas encoder, assets over
// them, a solid faceplate provider, pixel reads and fault checks.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "base/fault.h"
#include "core/compositor.h"
#include "core/layout.h"
#include "platform/canvas/draw.h"
#include "platform/canvas/paint.h"
#include "platform/canvas/png.h"

namespace drawtest {

using canvas::ColorU8;

inline ColorU8 px(canvas::PixmapRef p, uint32_t x, uint32_t y) {
    const uint8_t* q = p.pixel(x, y);
    return {q[0], q[1], q[2], q[3]};
}
inline ColorU8 px(const canvas::Pixmap& p, uint32_t x, uint32_t y) { return px(p.as_ref(), x, y); }

inline canvas::Pixmap solid(uint32_t w, uint32_t h, ColorU8 c) {
    auto p = canvas::Pixmap::create(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* q = p->pixel(x, y);
            q[0] = c.r, q[1] = c.g, q[2] = c.b, q[3] = c.a;
        }
    return std::move(*p);
}

inline std::vector<uint8_t> png_of(const canvas::Pixmap& p) { return *canvas::encode_png(p.as_ref()); }
inline std::vector<uint8_t> solid_png(uint32_t w, uint32_t h, ColorU8 c) { return png_of(solid(w, h, c)); }

// Keeps the bytes and records that assets refer to alive for the test's length.
struct AssetStore {
    std::deque<std::vector<uint8_t>> bytes;
    std::deque<std::vector<ImageVariant>> variants;
    std::deque<ImageAsset> assets;
    std::deque<std::vector<ImageAsset>> lists;
    std::deque<std::string> names;

    std::span<const uint8_t> keep(std::vector<uint8_t> b) { return bytes.emplace_back(std::move(b)); }
    std::span<const uint8_t> name(std::string n) {
        const std::string& s = names.emplace_back(std::move(n));
        return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
    }

    struct Var {
        float scale;
        std::vector<uint8_t> png;
    };
    const ImageAsset& embedded(float w, float h, std::vector<Var> vars) {
        auto& vs = variants.emplace_back();
        for (auto& v : vars) vs.push_back({v.scale, keep(std::move(v.png))});
        return assets.emplace_back(ImageAsset{ImageAsset::Embedded, vs, w, h});
    }
    // A solid asset with variants at 1, 1.5 and 2 of the given colours.
    const ImageAsset& solid3(float w, float h, ColorU8 c1, ColorU8 c15, ColorU8 c2) {
        auto side = [](float v) { return uint32_t(v + 0.5f); };
        return embedded(w, h, {{1, solid_png(side(w), side(h), c1)},
                               {1.5f, solid_png(side(w * 1.5f), side(h * 1.5f), c15)},
                               {2, solid_png(side(w * 2), side(h * 2), c2)}});
    }
    const ImageAsset& named(float w, float h, std::vector<std::pair<float, std::string>> vars) {
        auto& vs = variants.emplace_back();
        for (auto& [scale, n] : vars) vs.push_back({scale, name(n)});
        return assets.emplace_back(ImageAsset{ImageAsset::Named, vs, w, h});
    }
    std::span<const ImageAsset> frames(std::vector<ImageAsset> list) { return lists.emplace_back(std::move(list)); }
};

// The faceplate as one solid raster per scale.
class SolidFaceplate final : public FaceplateProvider {
public:
    explicit SolidFaceplate(uint32_t w1, uint32_t h1, ColorU8 c) : w1_(w1), h1_(h1), c_(c) {}
    canvas::PixmapRef faceplate(float scale) override {
        const uint32_t w = std::max<uint32_t>(1, uint32_t(std::round(float(w1_) * scale)));
        const uint32_t h = std::max<uint32_t>(1, uint32_t(std::round(float(h1_) * scale)));
        if (!raster_ || raster_->width() != w || raster_->height() != h) raster_ = solid(w, h, c_);
        ++calls;
        return raster_->as_ref();
    }
    int calls = 0;

private:
    uint32_t w1_, h1_;
    ColorU8 c_;
    std::optional<canvas::Pixmap> raster_;
};

// Runs f and expects a Fault whose message is exactly `text`.
inline void expect_fault(const std::function<void()>& f, const std::string& text) {
    try {
        f();
        ADD_FAILURE() << "expected the fault \"" << text << "\"";
    } catch (const Fault& e) {
        EXPECT_EQ(e.message(), text);
    }
}

}  // namespace drawtest

inline std::ostream& operator<<(std::ostream& o, const canvas::ColorU8& c) {
    return o << "(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}
inline std::ostream& operator<<(std::ostream& o, const DeviceRect& r) {
    return o << "(" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << ")";
}
