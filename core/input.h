// Window input to per-control events, on the editor's thread.
//
//   1. the window: auto e = input::translate_event(shell_event, device_scale, system_scale,
//      last_pointer); stamp e->time with editor time;
//   2. the editor: tracker.handle(*e, layout.controls, queue) per event, tracker.tick(now,
//      queue) per editor tick, tracker.sync_pages(...) when pages change, tracker.cancel(queue)
//      before an overlay opens and when the window closes;
//   3. the editor hands the queued ControlEvents to the controls' bindings.
// Positions are logical layout pixels; times are editor time (f64 ms).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/layout.h"
#include "core/shell_event.h"

// primary is the platform's command modifier: on Windows exactly ctrl.
struct Modifiers {
    bool shift = false;
    bool alt = false;
    bool ctrl = false;
    bool primary = false;

    friend constexpr bool operator==(const Modifiers&, const Modifiers&) = default;
};

// Back and forward arrive as Other 3 and 4; further buttons as Other n.
struct MouseButton {
    enum Tag : uint8_t { Left = 0, Right = 1, Middle = 2, Other = 3 };
    Tag tag = Left;
    uint8_t number = 0;  // Other only

    constexpr MouseButton() = default;
    constexpr MouseButton(Tag t) : tag(t) {}
    static constexpr MouseButton other(uint8_t n) {
        MouseButton b(Other);
        b.number = n;
        return b;
    }
    friend constexpr bool operator==(const MouseButton&, const MouseButton&) = default;
};

// A character key is its Unicode scalar value (KeyCode{U'a'}); named keys follow.
enum class KeyCode : uint32_t {
    Enter = 0x110000,
    Escape = 0x110001,
    Backspace = 0x110002,
    Delete = 0x110003,
    Tab = 0x110004,
    ArrowUp = 0x110005,
    ArrowDown = 0x110006,
    ArrowLeft = 0x110007,
    ArrowRight = 0x110008,
    Home = 0x110009,
    End = 0x11000A,
    PageUp = 0x11000B,
    PageDown = 0x11000C,
    Other = 0x11000D,
    // Only input::key_code answers it: a modifier key, which produces no event.
    Modifier = 0x11000E,
};

// The pointer shape the editor asks for; the window maps it to a system cursor.
enum class CursorKind : uint8_t {
    Arrow = 0,
    Hand = 1,
    GrabbingHand = 2,
    UpDown = 3,
    LeftRight = 4,
    TextBeam = 5,
};

// Window input as the tracker receives it; time is stamped by the window.
struct InputEvent {
    struct FilesDropped {
        std::vector<std::string> paths;  // UTF-8
        float x = 0, y = 0;
    };
    struct ItemsDropped {
        std::vector<uint32_t> items;
        float x = 0, y = 0;
    };
    struct ButtonDown {
        Modifiers mods;
        float x = 0, y = 0;
        MouseButton button;
    };
    struct ButtonUp {
        Modifiers mods;
        float x = 0, y = 0;
        MouseButton button;
    };
    struct Moved {
        Modifiers mods;
        float x = 0, y = 0;
    };
    struct Left {};  // the pointer left the window
    struct Wheel {
        Modifiers mods;
        float x = 0, y = 0;
        float dx = 0, dy = 0;  // lines
    };
    struct Key {
        KeyCode code = KeyCode::Other;
        Modifiers mods;
        bool is_down = true;
    };
    struct FocusLost {};
    // The button held on the window is no longer ours: a press or drag ends as its
    // release would, without a click.
    struct CaptureLost {};

    using Kind = std::variant<FilesDropped, ItemsDropped, ButtonDown, ButtonUp, Moved, Left, Wheel,
                              Key, FocusLost, CaptureLost>;
    Kind kind;
    double time = 0;  // editor time, ms

    template <class T>
    const T* as() const {
        return std::get_if<T>(&kind);
    }
};

// One control's input event. It owns its lists.
struct ControlEvent {
    struct FilesDropped {
        std::vector<std::string> paths;
    };
    struct ItemsDropped {
        std::vector<uint32_t> items;
    };
    struct Press {
        Modifiers mods;
        float x = 0, y = 0;
        MouseButton button;
    };
    struct Release {
        Modifiers mods;
        float x = 0, y = 0;
        MouseButton button;
    };
    struct Click {
        Modifiers mods;
        uint8_t count = 1;  // 1..255
    };
    struct DragStart {
        Modifiers mods;
        float x = 0, y = 0;  // the press point
    };
    struct DragMove {
        Modifiers mods;
        float dx = 0, dy = 0;  // since the previous drag point
        float x = 0, y = 0;
    };
    struct DragEnd {
        std::optional<uint16_t> target;  // the control under the release point
        Modifiers mods;
    };
    struct Wheel {
        Modifiers mods;
        float dx = 0, dy = 0;  // lines
    };
    struct Enter {};
    struct Move {
        float x = 0, y = 0;
    };
    struct Leave {};
    struct Hover {};
    struct Key {
        KeyCode code = KeyCode::Other;
        Modifiers mods;
        bool is_down = true;
    };

    using Kind = std::variant<FilesDropped, ItemsDropped, Press, Release, Click, DragStart,
                              DragMove, DragEnd, Wheel, Enter, Move, Leave, Hover, Key>;
    uint16_t control = 0;  // the ControlDef's index
    Kind kind;

    template <class T>
    const T* as() const {
        return std::get_if<T>(&kind);
    }
};
static_assert(sizeof(void*) != 8 || sizeof(ControlEvent) == 40,
              "ControlEvent is a 40-byte record on 64-bit targets");

// The last pointer position the window has seen, in logical pixels; (-1, -1) until
// the first move and again after every scale change.
struct PointerPosition {
    float x = -1, y = -1;
};

// The gesture state machine: presses, clicks with counts, drags past a threshold,
// hover after a rest, keyboard focus. It only appends to the queue it is given.
class InputTracker {
public:
    enum State : uint8_t { Idle = 0, PressedElsewhere = 1, PressedOnControl = 2, Dragging = 3 };
    struct LastClick {
        double time = 0;  // the release of that click
        uint16_t control = 0;
        uint8_t count = 0;
    };

    InputTracker() = default;
    InputTracker(double double_click_ms, double hover_delay_ms, float drag_threshold)
        : double_click_ms_(double_click_ms),
          hover_delay_ms_(hover_delay_ms),
          drag_threshold_(drag_threshold) {}

    // [main-thread] One window event; uses the event's time.
    void handle(const InputEvent& e, std::span<const ControlDef> controls,
                std::vector<ControlEvent>& queue);
    // [main-thread] The hover timer: Hover once per rest on a control.
    void tick(double now, std::vector<ControlEvent>& queue);
    // [main-thread] Ends a drag (DragEnd, no target) and forgets any press.
    void cancel(std::vector<ControlEvent>& queue);
    // [main-thread] The device scale changed by `ratio` (old scale / new scale), and with
    // it the logical position of a pointer that has not moved: the next move of a press or
    // drag only sets its new reference point, so the change neither moves a dragged value
    // nor starts a drag, and no Hover comes before the pointer moves again. With no button
    // held, the highlight goes to the control now under the pointer (Leave and Enter), or
    // is dropped when the pointer's place is not known; a press keeps its control.
    void rebase(std::span<const ControlDef> controls, float ratio, std::vector<ControlEvent>& queue);
    // [main-thread] Takes the shown pages and drops hover and focus from controls that
    // are no longer shown. Faults when hovered or focused is not in controls.
    void sync_pages(std::span<const ControlDef> controls, std::span<const uint16_t> shown_pages);

    State state() const { return state_; }
    std::optional<uint16_t> hovered() const { return hovered_; }
    std::optional<uint16_t> focused() const { return focused_; }
    // The pressed control while dragging or pressed on one; in PressedElsewhere the
    // control under a non-left press, if any.
    std::optional<uint16_t> pressed() const;
    bool hover_armed() const { return hover_armed_; }
    const std::optional<LastClick>& last_click() const { return last_click_; }
    std::span<const uint16_t> shown_pages() const { return shown_pages_; }

private:
    void set_hover(std::optional<uint16_t> found, double now, std::vector<ControlEvent>& queue);
    // The press or drag in progress ends, as if released where it was last seen or forgotten.
    enum class PressEnd { Released, Forgotten };
    void lose_press(std::vector<ControlEvent>& queue, PressEnd how);
    std::optional<uint16_t> hit(std::span<const ControlDef> controls, float x, float y) const;

    bool hover_armed_ = false;
    double last_move_time_ = 0;
    std::optional<LastClick> last_click_;
    std::vector<uint16_t> shown_pages_;
    State state_ = Idle;
    MouseButton press_button_;
    uint16_t press_control_ = 0;
    std::optional<uint16_t> press_other_;  // PressedElsewhere: the control under the press
    float press_x_ = 0, press_y_ = 0;      // the press point, then the previous drag point
    bool rebase_ = false;                   // press_x_, press_y_ belong to an earlier scale
    std::optional<std::pair<float, float>> pointer_;  // where the pointer was last seen in the window
    double press_time_ = 0;
    double double_click_ms_ = 400.0;
    double hover_delay_ms_ = 500.0;
    float drag_threshold_ = 3.0f;
    std::optional<uint16_t> hovered_;
    std::optional<uint16_t> focused_;
};

namespace input {

// A W3C key value ("Enter", "ArrowUp", "é") to a KeyCode: listed names by exact
// comparison, modifier names to KeyCode::Modifier, one Unicode scalar to itself,
// anything else (empty, longer, unlisted names, invalid UTF-8) to KeyCode::Other.
KeyCode key_code(std::string_view text);

// One shell event to an InputEvent (time 0) or nothing. Pointer moves update
// last_pointer; presses and line wheels are placed at it.
std::optional<InputEvent> translate_event(const shell::Event& e, double device_scale,
                                          double system_scale, PointerPosition& last_pointer);

}  // namespace input

namespace layout {

// The topmost shown, hittable control under (x, y): scanned from the last control
// back, skipping scope and meter controls and controls on pages not shown. Answers
// the ControlDef's index.
std::optional<uint16_t> hit_test(std::span<const ControlDef> controls, float x, float y,
                                 std::span<const uint16_t> shown_pages);

}  // namespace layout
