// The presenter's Device on Windows: platform/win32's Framebuffer (a DIB section with
// a memory DC) for one window. present::create_surface is built on it.
#pragma once

#include <memory>

#include "base/result.h"
#include "host/present.h"
#include "platform/win32/raw_handle.h"

namespace present::soft {

// The framebuffer device of a window; fails for a null or dead window.
Result<std::unique_ptr<Device>> open(win32::RawHandle window);

// For leak checks: the device's bitmap and memory DC (null for another kind of device).
void* bitmap_handle(Device& device);
void* dc_handle(Device& device);

}  // namespace present::soft
