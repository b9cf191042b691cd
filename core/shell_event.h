// What the plug-in window shell reports to the editor window, in the shell's own
// terms: physical pixels, the shell's buttons and modifiers, W3C key values. The
// Win32 shell produces these; input::translate_event (core/input.h) turns each into
// an InputEvent or nothing. Portable: no platform header.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace shell {

struct Modifiers {
    bool shift = false;
    bool alt = false;
    bool control = false;
    bool logo = false;  // the Windows key; the editor has no use for it
};

struct MouseButton {
    enum Kind : uint8_t { Left, Right, Middle, Back, Forward, Other };
    Kind kind = Left;
    uint8_t number = 0;  // Other only: the button's number (5 and up)
};

// The window's size and scale factor, as reported on a resize.
struct WindowGeometry {
    double logical_width = 0, logical_height = 0;
    uint32_t physical_width = 0, physical_height = 0;
    double scale = 1;  // the display's DPI / 96
};

// Positions are the window's physical pixels.
struct PointerMoved {
    double x = 0, y = 0;
    Modifiers mods;
};
struct ButtonPressed {
    MouseButton button;
    Modifiers mods;
};
struct ButtonReleased {
    MouseButton button;
    Modifiers mods;
};
// Wheel delta in lines (notches: WM_MOUSEWHEEL delta / 120).
struct WheelLines {
    float dx = 0, dy = 0;
    Modifiers mods;
};
// Wheel delta in physical pixels (precision touchpads).
struct WheelPixels {
    float dx = 0, dy = 0;
    Modifiers mods;
};
struct PointerEntered {};
struct PointerLeft {};
struct DragEntered {
    double x = 0, y = 0;
    Modifiers mods;
};
struct DragMoved {
    double x = 0, y = 0;
    Modifiers mods;
};
struct DragLeft {};
struct Dropped {
    double x = 0, y = 0;
    Modifiers mods;
    std::optional<std::vector<std::string>> files;  // absent: not a file drop
};
// A key going down (auto-repeat included) or up. text is the character the key
// produces (one scalar, UTF-8), or for a key without one its W3C key value name
// ("Enter", "ArrowUp", "Shift", "F5", ...).
struct Key {
    bool is_down = true;
    bool is_character = false;
    std::string text;
    Modifiers mods;
};
struct FocusGained {};
struct FocusLost {};
// The window lost the mouse while a button was held on it: the capture went elsewhere,
// the system cancelled the mode, or a move or release came without the button that was
// pressed. (The editor is a child window, which the system never tells of activation;
// an application switch reaches it as the capture going or as FocusLost.)
struct CaptureLost {};
struct Resized {
    WindowGeometry geometry;
};
struct Closing {};

using Event = std::variant<PointerMoved, ButtonPressed, ButtonReleased, WheelLines, WheelPixels,
                           PointerEntered, PointerLeft, DragEntered, DragMoved, DragLeft, Dropped,
                           Key, FocusGained, FocusLost, Resized, Closing, CaptureLost>;

}  // namespace shell
