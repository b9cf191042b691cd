#include "platform/win32/framebuffer.h"

#include <windows.h>

#include <string>

#include "platform/win32/os_error.h"

namespace win32 {

Result<std::unique_ptr<Framebuffer>> Framebuffer::create(RawHandle window) {
    HWND hwnd = static_cast<HWND>(window.hwnd);
    if (!hwnd || !IsWindow(hwnd)) return Error{"the surface needs a window"};
    HDC window_dc = GetDC(hwnd);
    if (!window_dc) return Error{"could not reach the window's device context: " + last_os_error()};
    HDC dc = CreateCompatibleDC(window_dc);
    const DWORD code = GetLastError();
    ReleaseDC(hwnd, window_dc);
    if (!dc) return Error{"could not create the surface's device context: " + os_error(code)};
    std::unique_ptr<Framebuffer> fb(new Framebuffer);
    fb->window_ = hwnd;
    fb->dc_ = dc;
    return fb;
}

Framebuffer::~Framebuffer() {
    HDC dc = static_cast<HDC>(dc_);
    if (bitmap_) {
        SelectObject(dc, static_cast<HGDIOBJ>(original_));
        DeleteObject(static_cast<HGDIOBJ>(bitmap_));
    }
    if (dc) DeleteDC(dc);
}

Status Framebuffer::resize(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
        return Error{"surface size " + std::to_string(width) + " x " + std::to_string(height) +
                     " is out of range"};
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = LONG(width);
    info.bmiHeader.biHeight = -LONG(height);  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC dc = static_cast<HDC>(dc_);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        const DWORD code = GetLastError();
        if (bitmap) DeleteObject(bitmap);
        return Error{"could not create a " + std::to_string(width) + " x " + std::to_string(height) +
                     " surface: " + os_error(code)};
    }
    HGDIOBJ previous = SelectObject(dc, bitmap);
    if (bitmap_) {
        DeleteObject(static_cast<HGDIOBJ>(bitmap_));
    } else {
        original_ = previous;
    }
    bitmap_ = bitmap;
    bits_ = static_cast<uint32_t*>(bits);
    width_ = width;
    height_ = height;
    return {};
}

Status Framebuffer::copy(std::span<const Area> areas) {
    for (const Area& a : areas)
        if (a.x < 0 || a.y < 0 || a.w < 0 || a.h < 0)
            return Error{"damage rectangle " + std::to_string(a.x) + ", " + std::to_string(a.y) + ", " +
                         std::to_string(a.w) + " x " + std::to_string(a.h) + " is invalid"};
    HWND hwnd = static_cast<HWND>(window_);
    HDC window_dc = GetDC(hwnd);
    if (!window_dc) return Error{"could not reach the window's device context: " + last_os_error()};
    Status result;
    for (const Area& a : areas) {
        if (!BitBlt(window_dc, a.x, a.y, a.w, a.h, static_cast<HDC>(dc_), a.x, a.y, SRCCOPY)) {
            result = Error{"could not copy the surface to the window: " + last_os_error()};
            break;
        }
    }
    ReleaseDC(hwnd, window_dc);
    return result;
}

void Framebuffer::validate() { ValidateRect(static_cast<HWND>(window_), nullptr); }

}  // namespace win32
