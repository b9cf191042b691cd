// The presenter's Device where there is no window system (builds other than
// Windows): the surface's words and a "screen" per window in memory, which the
// copies fill as BitBlt would fill the window. Tests read the screen back to check
// what a window shows and how it was copied.
#pragma once

#include <cstdint>
#include <vector>

namespace present::headless {

struct Screen {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;  // what the window shows, 0x00RRGGBB
    int reallocations = 0;
    int whole_copies = 0;
    int rect_copies = 0;  // rectangles copied one by one
    int validations = 0;
};

// The screen of the surface made last for this window; null when it has none alive.
const Screen* screen(const void* hwnd);
// Surfaces alive across the process.
int live_surfaces();

}  // namespace present::headless
