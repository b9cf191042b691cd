/*
 * Turns shell window events into logical-pixel input events and routes them to controls as control
 * events. translate_event divides device coordinates by the device scale, converts pixel wheel
 * deltas to lines, and records the pointer position so button and wheel events, which carry none,
 * use the last one seen. InputTracker::handle runs a small press state machine (Idle,
 * PressedOnControl, Dragging, PressedElsewhere) over those events. It finds targets with hit_test
 * against its copy of the shown pages and appends Enter, Leave, Press, Release, Click, drag, Key
 * and drop events to the caller's queue. Hover is emitted only from tick, and rebase and
 * sync_pages bring the pointer, hover and focus back in line after a scale change or a page
 * switch.
 */
#include "core/input.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/fault.h"
#include "base/utf8.h"

namespace {

// Merges several lambdas into one visitor for std::visit; the deduction guide below lets it be
// built straight from a brace list of lambdas.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// The shell's control flag fills both the third and the fourth Modifiers field.
Modifiers to_modifiers(const shell::Modifiers& m) {
    return {m.shift, m.alt, m.control, m.control};
}

// Back and Forward become other buttons 3 and 4, and Other keeps the shell's own number.
MouseButton to_button(const shell::MouseButton& b) {
    switch (b.kind) {
        case shell::MouseButton::Left: return MouseButton::Left;
        case shell::MouseButton::Right: return MouseButton::Right;
        case shell::MouseButton::Middle: return MouseButton::Middle;
        case shell::MouseButton::Back: return MouseButton::other(3);
        case shell::MouseButton::Forward: return MouseButton::other(4);
        case shell::MouseButton::Other: return MouseButton::other(b.number);
    }
    // Reached only for a kind outside the listed enumerators; it falls back to the shell's number.
    return MouseButton::other(b.number);
}

// The single scalar a UTF-8 text consists of; none for anything else, including
// overlong forms, surrogates and values past U+10FFFF.
std::optional<char32_t> single_scalar(std::string_view s) {
    if (s.empty()) return std::nullopt;
    size_t i = 0;
    const char32_t c = utf8::next(s, i);
    // utf8::next has moved i past the first scalar, so leftover bytes mean more than one
    // character: "ab" stops at i = 1 of 2 and yields none.
    if (i != s.size()) return std::nullopt;
    // A damaged byte also reads as U+FFFD; only the character's own encoding counts.
    if (c == utf8::kReplacement && s != "\xEF\xBF\xBD") return std::nullopt;
    return c;
}

}  // namespace

namespace layout {

// Walks the controls back to front, so where rectangles overlap the one later in the list wins.
// Display-only and hidden controls never catch a point. The result is the control's index field,
// not its position in the span.
std::optional<uint16_t> hit_test(std::span<const ControlDef> controls, float x, float y,
                                 std::span<const uint16_t> shown_pages) {
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        if (it->kind.is_display_only()) continue;
        if (!is_shown(*it, shown_pages)) continue;
        if (it->rect.contains(x, y)) return it->index;
    }
    return std::nullopt;
}

}  // namespace layout

namespace input {

// Named keys are matched exactly and case-sensitively, and every modifier name maps to Modifier.
// Otherwise a text of one scalar becomes its code point, so "a" gives KeyCode 0x61, while "", "ab"
// or "enter" give Other.
KeyCode key_code(std::string_view text) {
    struct Named {
        std::string_view name;
        KeyCode code;
    };
    static constexpr Named kNamed[] = {
        {"Enter", KeyCode::Enter},
        {"Escape", KeyCode::Escape},
        {"Backspace", KeyCode::Backspace},
        {"Delete", KeyCode::Delete},
        {"Tab", KeyCode::Tab},
        {"ArrowUp", KeyCode::ArrowUp},
        {"ArrowDown", KeyCode::ArrowDown},
        {"ArrowLeft", KeyCode::ArrowLeft},
        {"ArrowRight", KeyCode::ArrowRight},
        {"Home", KeyCode::Home},
        {"End", KeyCode::End},
        {"PageUp", KeyCode::PageUp},
        {"PageDown", KeyCode::PageDown},
        {"Alt", KeyCode::Modifier},
        {"AltGraph", KeyCode::Modifier},
        {"CapsLock", KeyCode::Modifier},
        {"Control", KeyCode::Modifier},
        {"Fn", KeyCode::Modifier},
        {"Meta", KeyCode::Modifier},
        {"Shift", KeyCode::Modifier},
    };
    for (const Named& n : kNamed) {
        if (n.name == text) return n.code;
    }
    if (auto c = single_scalar(text)) return static_cast<KeyCode>(*c);
    return KeyCode::Other;
}

std::optional<InputEvent> translate_event(const shell::Event& e, double device_scale,
                                          double system_scale, PointerPosition& last) {
    using Out = std::optional<InputEvent>;
    // Every translated event carries time 0.0 here.
    auto event = [](InputEvent::Kind k) -> Out { return InputEvent{std::move(k), 0.0}; };
    return std::visit(
        Overloaded{
            [&](const shell::PointerMoved& m) -> Out {
                // Device pixels become logical pixels, e.g. 300 at device scale 1.5 gives 200. The
                // result is kept in last for later events that have no position of their own.
                last.x = static_cast<float>(m.x / device_scale);
                last.y = static_cast<float>(m.y / device_scale);
                return event(InputEvent::Moved{to_modifiers(m.mods), last.x, last.y});
            },
            [&](const shell::ButtonPressed& b) -> Out {
                // Presses and releases take the last recorded pointer position, not a position of
                // their own.
                return event(InputEvent::ButtonDown{to_modifiers(b.mods), last.x, last.y,
                                                    to_button(b.button)});
            },
            [&](const shell::ButtonReleased& b) -> Out {
                return event(InputEvent::ButtonUp{to_modifiers(b.mods), last.x, last.y,
                                                  to_button(b.button)});
            },
            [&](const shell::WheelLines& w) -> Out {
                return event(InputEvent::Wheel{to_modifiers(w.mods), last.x, last.y, w.dx, w.dy});
            },
            [&](const shell::WheelPixels& w) -> Out {
                // One line is 16 pixels times the system scale: at system scale 2, dy = 64 gives
                // 64 / 32 = 2 lines. Line-based wheel deltas above pass through unchanged.
                const double per_line = 16.0 * system_scale;
                return event(InputEvent::Wheel{to_modifiers(w.mods), last.x, last.y,
                                               static_cast<float>(w.dx / per_line),
                                               static_cast<float>(w.dy / per_line)});
            },
            [&](const shell::PointerLeft&) -> Out { return event(InputEvent::Left{}); },
            [&](const shell::Dropped& d) -> Out {
                // A drop with no file list produces no event, and a drop's position never updates
                // last.
                if (!d.files) return std::nullopt;
                return event(InputEvent::FilesDropped{*d.files,
                                                      static_cast<float>(d.x / device_scale),
                                                      static_cast<float>(d.y / device_scale)});
            },
            [&](const shell::Key& k) -> Out {
                const KeyCode code = key_code(k.text);
                // A modifier key on its own yields nothing; modifier state reaches controls only
                // through other events' mods.
                if (code == KeyCode::Modifier) return std::nullopt;
                return event(InputEvent::Key{code, to_modifiers(k.mods), k.is_down});
            },
            [&](const shell::FocusLost&) -> Out { return event(InputEvent::FocusLost{}); },
            [&](const shell::CaptureLost&) -> Out { return event(InputEvent::CaptureLost{}); },
            // Entering, drag hovering, focus gain, resizing and closing report nothing.
            [](const auto&) -> Out { return std::nullopt; },
        },
        e);
}

}  // namespace input

// PressedOnControl and Dragging report the left-pressed control. PressedElsewhere reports
// press_other_, which is none when the press hit no control.
std::optional<uint16_t> InputTracker::pressed() const {
    switch (state_) {
        case PressedOnControl:
        case Dragging: return press_control_;
        case PressedElsewhere: return press_other_;
        case Idle: break;
    }
    return std::nullopt;
}

std::optional<uint16_t> InputTracker::hit(std::span<const ControlDef> controls, float x,
                                          float y) const {
    return layout::hit_test(controls, x, y, shown_pages_);
}

void InputTracker::set_hover(std::optional<uint16_t> found, double now,
                             std::vector<ControlEvent>& queue) {
    // An unchanged target emits nothing and keeps the hover timer running. Otherwise Leave for the
    // old control always comes before Enter for the new one.
    if (found == hovered_) return;
    if (hovered_) queue.push_back({*hovered_, ControlEvent::Leave{}});
    if (!found) {
        hovered_.reset();
        hover_armed_ = false;
        last_move_time_ = now;
        return;
    }
    queue.push_back({*found, ControlEvent::Enter{}});
    hovered_ = found;
    // Only a hovered control arms the hover timer, and the timestamp restarts the delay that tick
    // measures.
    hover_armed_ = true;
    last_move_time_ = now;
}

void InputTracker::handle(const InputEvent& e, std::span<const ControlDef> controls,
                          std::vector<ControlEvent>& queue) {
    const double t = e.time;
    auto hover_step = [&](float x, float y) { set_hover(hit(controls, x, y), t, queue); };

    std::visit(
        Overloaded{
            [&](const InputEvent::ButtonDown& b) {
                // A second press of the held button means its release never came: that
                // gesture ends first, so the press starts a new one.
                const MouseButton held = state_ == PressedElsewhere ? press_button_ : MouseButton::Left;
                // While a control is pressed or dragged the held button is Left. A second left
                // press therefore ends that gesture as a release with no click, while a press of
                // another button is ignored by the check below.
                if (state_ != Idle && b.button == held) lose_press(queue, PressEnd::Released);
                if (state_ != Idle) return;
                // A press disarms hover and drops a pending rebase, so drag distance is measured
                // from this press point.
                hover_armed_ = false;
                rebase_ = false;
                press_x_ = b.x;
                press_y_ = b.y;
                const auto c = hit(controls, b.x, b.y);
                // A press on empty space clears focus and leaves press_other_ empty, so its
                // release reaches no control.
                if (!c) {
                    focused_.reset();
                    state_ = PressedElsewhere;
                    press_button_ = b.button;
                    press_other_.reset();
                    return;
                }
                // Focus moves to the pressed control for any button, but only the left button can
                // click or drag.
                focused_ = c;
                queue.push_back({*c, ControlEvent::Press{b.mods, b.x, b.y, b.button}});
                if (b.button.tag == MouseButton::Left) {
                    state_ = PressedOnControl;
                    press_control_ = *c;
                    press_time_ = t;
                } else {
                    state_ = PressedElsewhere;
                    press_button_ = b.button;
                    press_other_ = c;
                }
            },
            [&](const InputEvent::ButtonUp& b) {
                switch (state_) {
                    case Idle: return;
                    case PressedElsewhere:
                        // Releases of any button other than the one that started the press are
                        // ignored.
                        if (!(b.button == press_button_)) return;
                        if (press_other_) {
                            queue.push_back(
                                {*press_other_, ControlEvent::Release{b.mods, b.x, b.y, b.button}});
                        }
                        break;
                    case PressedOnControl: {
                        if (b.button.tag != MouseButton::Left) return;
                        const uint16_t c = press_control_;
                        queue.push_back(
                            {c, ControlEvent::Release{b.mods, b.x, b.y, MouseButton::Left}});
                        // The new press must be on the same control and come within
                        // double_click_ms_ of the previous click's release time. For example, a
                        // release at 1000 and a press at 1300 with a 400 ms limit make count 2.
                        // The count saturates at 255.
                        uint8_t count = 1;
                        if (last_click_ && last_click_->control == c &&
                            press_time_ - last_click_->time <= double_click_ms_) {
                            count = last_click_->count == 255 ? 255 : last_click_->count + 1;
                        }
                        last_click_ = LastClick{t, c, count};
                        queue.push_back({c, ControlEvent::Click{b.mods, count}});
                        break;
                    }
                    case Dragging: {
                        if (b.button.tag != MouseButton::Left) return;
                        const uint16_t c = press_control_;
                        queue.push_back(
                            {c, ControlEvent::Release{b.mods, b.x, b.y, MouseButton::Left}});
                        // DragEnd names the control under the release point, or none when it ends
                        // over empty space.
                        queue.push_back(
                            {c, ControlEvent::DragEnd{hit(controls, b.x, b.y), b.mods}});
                        // A drag never continues a click series.
                        last_click_.reset();
                        break;
                    }
                }
                // Every release that ends a gesture refreshes hover at the release point, so Enter
                // and Leave held back during the press come out now.
                state_ = Idle;
                press_other_.reset();
                hover_step(b.x, b.y);
            },
            [&](const InputEvent::Moved& m) {
                pointer_ = std::pair{m.x, m.y};
                // After a rebase, the first move during a press only resets the reference point,
                // so the jump in coordinates is not taken as drag motion.
                if (rebase_ && (state_ == PressedOnControl || state_ == Dragging)) {
                    rebase_ = false;
                    press_x_ = m.x;
                    press_y_ = m.y;
                    return;
                }
                switch (state_) {
                    case Idle:
                        hover_step(m.x, m.y);
                        if (hovered_) {
                            // Each move while idle re-arms the hover timer, so Hover needs the
                            // pointer to rest.
                            queue.push_back({*hovered_, ControlEvent::Move{m.x, m.y}});
                            hover_armed_ = true;
                            last_move_time_ = t;
                        }
                        return;
                    case PressedOnControl: {
                        const float dx = m.x - press_x_;
                        const float dy = m.y - press_y_;
                        // The distance from the press point must strictly exceed the threshold:
                        // with a threshold of 3, a move of (2, 2) gives 2.83 and nothing happens.
                        // The negated test also rejects NaN.
                        if (!(std::hypot(dx, dy) > drag_threshold_)) return;
                        queue.push_back(
                            {press_control_, ControlEvent::DragStart{m.mods, press_x_, press_y_}});
                        queue.push_back(
                            {press_control_, ControlEvent::DragMove{m.mods, dx, dy, m.x, m.y}});
                        state_ = Dragging;
                        press_x_ = m.x;
                        press_y_ = m.y;
                        return;
                    }
                    case Dragging:
                        queue.push_back(
                            {press_control_, ControlEvent::DragMove{m.mods, m.x - press_x_,
                                                                    m.y - press_y_, m.x, m.y}});
                        press_x_ = m.x;
                        press_y_ = m.y;
                        return;
                    // Moves during a press of another button, or one that missed every control,
                    // report nothing and leave hover unchanged.
                    case PressedElsewhere: return;
                }
            },
            [&](const InputEvent::Left&) {
                // During a press the hovered control is kept until the release settles hover.
                pointer_.reset();
                if (state_ != Idle || !hovered_) return;
                queue.push_back({*hovered_, ControlEvent::Leave{}});
                hovered_.reset();
                hover_armed_ = false;
                last_move_time_ = t;
            },
            [&](const InputEvent::Wheel& w) {
                // Wheel events go to the control under the point, whatever the press or hover
                // state.
                if (auto c = hit(controls, w.x, w.y)) {
                    queue.push_back({*c, ControlEvent::Wheel{w.mods, w.dx, w.dy}});
                }
            },
            [&](const InputEvent::Key& k) {
                // Keys reach only the focused control, which is set by the last press that hit
                // one.
                if (focused_) {
                    queue.push_back({*focused_, ControlEvent::Key{k.code, k.mods, k.is_down}});
                }
            },
            [&](const InputEvent::FocusLost&) {
                // Losing focus drops focus as well as the press, and the press ends silently apart
                // from DragEnd.
                focused_.reset();
                lose_press(queue, PressEnd::Forgotten);
            },
            [&](const InputEvent::CaptureLost&) { lose_press(queue, PressEnd::Released); },
            [&](const InputEvent::FilesDropped& d) {
                if (auto c = hit(controls, d.x, d.y)) {
                    queue.push_back({*c, ControlEvent::FilesDropped{d.paths}});
                }
            },
            [&](const InputEvent::ItemsDropped& d) {
                if (auto c = hit(controls, d.x, d.y)) {
                    queue.push_back({*c, ControlEvent::ItemsDropped{d.items}});
                }
            },
        },
        e.kind);
}

void InputTracker::lose_press(std::vector<ControlEvent>& queue, PressEnd how) {
    // Released: as the release would end it, at the last point the tracker saw, but with no
    // click, no target and no modifiers: the button went up elsewhere, or is not ours any more.
    // Forgotten: the control hears only that its drag ended.
    // Either way a press of the left button on a control ends the click series, as a drag
    // does: the next click is a first click, never a double click with one before the loss.
    const bool released = how == PressEnd::Released;
    // press_x_ and press_y_ hold the press point, or after drag moves the last move point.
    const auto release = [&](uint16_t c, MouseButton button) {
        if (released) queue.push_back({c, ControlEvent::Release{Modifiers{}, press_x_, press_y_, button}});
    };
    switch (state_) {
        case Idle: return;
        case PressedElsewhere:
            if (press_other_) release(*press_other_, press_button_);
            break;
        case PressedOnControl:
            release(press_control_, MouseButton::Left);
            last_click_.reset();
            break;
        case Dragging:
            release(press_control_, MouseButton::Left);
            queue.push_back({press_control_, ControlEvent::DragEnd{std::nullopt, Modifiers{}}});
            last_click_.reset();
            break;
    }
    // Unlike a real release, ending the press here does not refresh hover.
    state_ = Idle;
    press_other_.reset();
}

void InputTracker::tick(double now, std::vector<ControlEvent>& queue) {
    if (!hover_armed_ || !hovered_ || state_ != Idle) return;
    // The negated test means tick waits the full delay: with a delay of 500 and a last move at
    // 1000, now = 1499 emits nothing and 1500 emits Hover.
    if (!(now - last_move_time_ >= hover_delay_ms_)) return;
    // Disarming makes Hover fire once per rest, until a move or a new hover arms it again.
    hover_armed_ = false;
    queue.push_back({*hovered_, ControlEvent::Hover{}});
}

// Ends the press as a focus loss does, but keeps focus.
void InputTracker::cancel(std::vector<ControlEvent>& queue) { lose_press(queue, PressEnd::Forgotten); }

void InputTracker::rebase(std::span<const ControlDef> controls, float ratio, std::vector<ControlEvent>& queue) {
    rebase_ = true;
    // The stored logical pointer is scaled by the ratio, e.g. (100, 50) with ratio 1.5 becomes
    // (150, 75).
    if (pointer_) pointer_ = std::pair{pointer_->first * ratio, pointer_->second * ratio};
    if (state_ == Idle) {
        // Hover is recomputed only when no press is in progress, and the old move time is kept as
        // the timestamp.
        set_hover(pointer_ ? hit(controls, pointer_->first, pointer_->second) : std::nullopt, last_move_time_, queue);
    }
    // The pointer is over another place of the faceplate now: a rest begun before counts
    // for nothing until it moves.
    hover_armed_ = false;
}

void InputTracker::sync_pages(std::span<const ControlDef> controls,
                              std::span<const uint16_t> shown_pages) {
    // The copy is what hit tests use until the next sync.
    shown_pages_.assign(shown_pages.begin(), shown_pages.end());
    auto shown = [&](uint16_t i, const char* what) {
        // A hovered or focused index outside the layout is fatal.
        if (i >= controls.size()) {
            fault(std::string(what) + " control " + std::to_string(i) + " is not in the layout (" +
                  std::to_string(controls.size()) + " controls)");
        }
        return layout::is_shown(controls[i], shown_pages_);
    };
    // A hovered control on a page now hidden is dropped without a Leave event. A focused one is
    // cleared the same way, and the pressed control is not checked.
    if (hovered_ && !shown(*hovered_, "hovered")) {
        hovered_.reset();
        hover_armed_ = false;
    }
    if (focused_ && !shown(*focused_, "focused")) focused_.reset();
}
