// Our software framebuffer presenter for one Win32 window: a 32-bit top-down DIB
// section selected into a memory DC of its own. The caller writes 0x00RRGGBB words
// into pixels() and copies areas of it to the window.
//
//   auto fb = win32::Framebuffer::create(window.raw_handle());   // memory DC, no bitmap yet
//   fb->resize(w, h);  write fb->pixels();  fb->copy({{0, 0, w, h}});  fb->validate();
//
// [main-thread, the window's thread] No Windows header here.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "base/result.h"
#include "platform/win32/raw_handle.h"

namespace win32 {

// An area in pixels of both the bitmap and the window's client area.
struct Area {
    int32_t x = 0, y = 0, w = 0, h = 0;
};

class Framebuffer {
public:
    // Fails for a null or dead window and when no memory DC can be made.
    static Result<std::unique_ptr<Framebuffer>> create(RawHandle window);
    ~Framebuffer();
    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;

    // A new bitmap of width x height (the old one is deleted once the new one exists);
    // sides from 1 to 2^31 - 1, and a bitmap the system can allocate.
    Status resize(uint32_t width, uint32_t height);
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    // width x height words, rows top to bottom; empty before the first resize.
    std::span<uint32_t> pixels() { return {bits_, size_t(width_) * height_}; }

    // BitBlt (SRCCOPY) of each area, in order, to the same place in the window.
    // Areas with a negative coordinate or size are refused before anything is copied.
    Status copy(std::span<const Area> areas);
    // Marks the window's whole client area as painted (ValidateRect without a rectangle).
    void validate();

    // The GDI objects held, for leak checks.
    void* bitmap_handle() const { return bitmap_; }
    void* dc_handle() const { return dc_; }

private:
    Framebuffer() = default;
    void* window_ = nullptr;  // HWND
    void* dc_ = nullptr;      // HDC
    void* bitmap_ = nullptr;  // HBITMAP
    void* original_ = nullptr;  // the DC's bitmap before ours
    uint32_t* bits_ = nullptr;
    uint32_t width_ = 0, height_ = 0;
};

}  // namespace win32
