#include "platform/canvas/blit.h"

#include <algorithm>
#include <cstring>

#include "platform/canvas/blend.h"

namespace canvas {
namespace {

// Constant coverage handed to the per-pixel row functions in chunks.
constexpr int kChunk = 256;

template <class F>
void in_chunks(int len, uint8_t coverage, F&& f) {
    uint8_t cov[kChunk];
    std::memset(cov, coverage, sizeof cov);
    for (int i = 0; i < len; i += kChunk) f(i, cov, std::min(kChunk, len - i));
}

}  // namespace

SolidBlitter::SolidBlitter(PixmapMut dst, ColorU8 color, BlendMode mode, int dx, int dy)
    : dst_(dst), color_(blend::pack(color)), mode_(mode), dx_(dx), dy_(dy) {}

void SolidBlitter::span(int x, int y, int len, uint8_t coverage) {
    uint8_t* d = dst_.pixel(uint32_t(x + dx_), uint32_t(y + dy_));
    if (coverage == 255) {
        if (mode_ == BlendMode::Source)
            blend::fill_row(d, color_, len);
        else
            blend::source_over_solid(d, color_, len);
        return;
    }
    if (mode_ == BlendMode::SourceOver) {
        blend::source_over_solid(d, blend::scale(color_, coverage), len);
        return;
    }
    in_chunks(len, coverage, [&](int i, const uint8_t* cov, int n) { blend::source_solid(d + 4 * i, color_, cov, n); });
}

void SolidBlitter::coverage_run(int x, int y, int len, const uint8_t* coverage) {
    uint8_t* d = dst_.pixel(uint32_t(x + dx_), uint32_t(y + dy_));
    if (mode_ == BlendMode::Source)
        blend::source_solid(d, color_, coverage, len);
    else
        blend::source_over_solid(d, color_, coverage, len);
}

PatternBlitter::PatternBlitter(PixmapMut dst, const PatternSampler& sampler, BlendMode mode,
                               std::vector<uint32_t>& row, int dx, int dy)
    : dst_(dst), sampler_(sampler), mode_(mode), row_(row), dx_(dx), dy_(dy) {}

void PatternBlitter::span(int x, int y, int len, uint8_t coverage) {
    if (row_.size() < size_t(len)) row_.resize(size_t(len));
    sampler_.shade(x, y, len, row_.data());
    uint8_t* d = dst_.pixel(uint32_t(x + dx_), uint32_t(y + dy_));
    const auto* s = reinterpret_cast<const uint8_t*>(row_.data());
    if (coverage == 255) {
        if (mode_ == BlendMode::Source)
            std::memcpy(d, s, size_t(len) * 4);
        else
            blend::source_over_row(d, s, len);
        return;
    }
    in_chunks(len, coverage, [&](int i, const uint8_t* cov, int n) {
        if (mode_ == BlendMode::Source)
            blend::source_row(d + 4 * i, s + 4 * i, cov, n);
        else
            blend::source_over_row(d + 4 * i, s + 4 * i, cov, n);
    });
}

void PatternBlitter::coverage_run(int x, int y, int len, const uint8_t* coverage) {
    if (row_.size() < size_t(len)) row_.resize(size_t(len));
    sampler_.shade(x, y, len, row_.data());
    uint8_t* d = dst_.pixel(uint32_t(x + dx_), uint32_t(y + dy_));
    const auto* s = reinterpret_cast<const uint8_t*>(row_.data());
    if (mode_ == BlendMode::Source)
        blend::source_row(d, s, coverage, len);
    else
        blend::source_over_row(d, s, coverage, len);
}

}  // namespace canvas
