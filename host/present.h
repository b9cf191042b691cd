// Puts the editor's frame on the screen: the window's framebuffer surface, the pixel
// conversion from the frame's premultiplied RGBA to the surface's 0x00RRGGBB words, and
// the choice between copying the whole surface and only the damaged rectangles.
//
//   auto s = present::create_surface(window.raw_handle());   // at window set-up
//   present::resize_surface(*s, w, h);                        // on every scale change
//   auto whole = present::present(*s, frame, rects, full, whole_repaint);   // on every paint
//
// [main-thread, the window's thread] Portable: the surface reaches the window through
// a Device (present/soft on Windows; tests bring their own).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/result.h"
#include "core/layout.h"
#include "platform/canvas/pixmap.h"
#include "platform/win32/raw_handle.h"

namespace present {

// What the software framebuffer presenter does for one window.
class Device {
public:
    virtual ~Device() = default;
    // A new pixel buffer of width x height words (sides already checked).
    virtual Status reallocate(uint32_t width, uint32_t height) = 0;
    // The buffer: width x height words of 0x00RRGGBB, rows top to bottom.
    virtual uint32_t* pixels() = 0;
    // Copy the whole surface to the window at (0, 0).
    virtual Status copy_whole() = 0;
    // Copy each rectangle (non-empty, inside the surface) to the same place, in order.
    virtual Status copy_rects(std::span<const DeviceRect> rects) = 0;
    // Mark the window's whole client area as painted.
    virtual void validate() = 0;
};

enum class Sizing : uint8_t { Never, Sized, Presented };

class Surface {
public:
    explicit Surface(std::unique_ptr<Device> device) : device_(std::move(device)) {}

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    Sizing sizing() const { return sizing_; }
    Device& device() { return *device_; }

private:
    friend Status resize_surface(Surface&, uint32_t, uint32_t);
    friend Result<bool> present(Surface&, canvas::PixmapRef, std::span<const DeviceRect>, bool, bool);
    std::unique_ptr<Device> device_;
    uint32_t width_ = 0, height_ = 0;
    Sizing sizing_ = Sizing::Never;
    std::vector<DeviceRect> copied_;  // the last present's rectangles, kept so paints do not allocate
};

// The surface of a window (Windows only: a DIB section and a memory DC for it).
Result<Surface> create_surface(win32::RawHandle window);

// Sizes the surface; the same size again changes nothing (no reallocation, the
// presented state stays). A zero side is a fault; sides of 2^31 or more fail.
Status resize_surface(Surface& surface, uint32_t width, uint32_t height);

// Converts and copies the frame. Returns whether the whole frame was converted:
// when `full`, when the surface was not presented since it was sized, or without
// damage. Otherwise only the damaged rectangles are converted, and copied one by one
// unless `whole` (a system repaint) asks for the whole surface. Rectangles of zero
// width or height are skipped; one with a negative coordinate or size, or reaching
// outside the frame, fails the present before any pixel is touched. Presenting an
// unsized surface, or a frame larger than the surface, is a fault.
Result<bool> present(Surface& surface, canvas::PixmapRef frame, std::span<const DeviceRect> damage,
                     bool full, bool whole);

// R, G, B (premultiplied; alpha dropped) of `count` frame pixels to 0x00RRGGBB words.
void convert(const uint8_t* rgba, uint32_t* words, size_t count);

}  // namespace present
