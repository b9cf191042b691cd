#include "host/present.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/fault.h"

namespace present {

namespace {

std::string rect_text(const DeviceRect& r) {
    return std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.w) + " x " +
           std::to_string(r.h);
}

}  // namespace

void convert(const uint8_t* rgba, uint32_t* words, size_t count) {
    // One little-endian load per pixel (A B G R from the top byte down), R and B
    // swapped, alpha cleared: simple enough for the compiler to vectorise.
    for (size_t i = 0; i < count; ++i) {
        uint32_t p;
        std::memcpy(&p, rgba + i * 4, 4);
        words[i] = (p & 0xFFu) << 16 | (p & 0xFF00u) | (p >> 16 & 0xFFu);
    }
}

Status resize_surface(Surface& surface, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) fault("the surface size must not be zero");
    if (width >= 0x80000000u || height >= 0x80000000u)
        return Error{"surface size " + std::to_string(width) + " x " + std::to_string(height) +
                     " is out of range"};
    if (surface.sizing_ != Sizing::Never && width == surface.width_ && height == surface.height_) return {};
    if (Status s = surface.device_->reallocate(width, height); !s) return s;
    surface.width_ = width;
    surface.height_ = height;
    surface.sizing_ = Sizing::Sized;
    return {};
}

Result<bool> present(Surface& surface, canvas::PixmapRef frame, std::span<const DeviceRect> damage,
                     bool full, bool whole) {
    if (surface.sizing_ == Sizing::Never) fault("Must set size of surface before calling `buffer_mut()`");
    if (uint64_t(frame.width) * frame.height > uint64_t(surface.width_) * surface.height_ ||
        frame.width > surface.width_)
        fault("the frame is larger than its surface");
    Device& device = *surface.device_;
    uint32_t* words = device.pixels();

    if (full || surface.sizing_ == Sizing::Sized || damage.empty()) {
        convert(frame.data, words, size_t(frame.width) * frame.height);
        if (Status s = device.copy_whole(); !s) return Error{s.error()};
        device.validate();
        surface.sizing_ = Sizing::Presented;
        return true;
    }

    // Every rectangle is checked before a pixel is touched: one outside the frame
    // would read and write past both buffers.
    std::vector<DeviceRect>& copied = surface.copied_;
    copied.clear();
    for (const DeviceRect& r : damage) {
        if (r.x < 0 || r.y < 0 || r.w < 0 || r.h < 0 || r.right() > frame.width || r.bottom() > frame.height)
            return Error{"damage rectangle " + rect_text(r) + " lies outside the frame"};
        if (r.w > 0 && r.h > 0) copied.push_back(r);
    }
    for (const DeviceRect& r : copied)
        for (int32_t y = r.y; y < r.y + r.h; ++y) {
            const size_t at = size_t(y) * frame.width + size_t(r.x);
            convert(frame.data + at * 4, words + at, size_t(r.w));
        }
    const Status s = whole ? device.copy_whole() : device.copy_rects(copied);
    if (!s) return Error{s.error()};
    device.validate();
    surface.sizing_ = Sizing::Presented;
    return false;
}

}  // namespace present
