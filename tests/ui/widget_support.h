// Test helpers for the generic widgets: an EditorState over a small layout of dropdown
// controls, a scripted text prompt and clipboard, input event builders, and pictures of
// a panel drawn over a plain backdrop (written as PNGs when MORVEX_WIDGET_PICTURES names
// a folder, to look at them).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "platform/canvas/draw.h"
#include "platform/canvas/png.h"
#include "tests/core/draw_support.h"
#include "tests/ui/recording_host.h"
#include "ui/clipboard.h"
#include "ui/editor.h"
#include "ui/panel.h"
#include "ui/prompt.h"

namespace widgettest {

// ---- parameters and layout ----

inline constexpr std::string_view kWaves[] = {"Sine", "Square", "Saw", "Noise"};
inline constexpr std::array<std::string_view, 2> kStereo = {"Mono", "Stereo"};
inline constexpr std::string_view kThree[] = {"One", "Two", "Three"};
inline const std::vector<std::string> kTwentyNames = [] {
    std::vector<std::string> v;
    for (int i = 0; i < 30; ++i) v.push_back("Choice " + std::to_string(i));
    return v;
}();
inline const std::vector<std::string_view> kTwenty(kTwentyNames.begin(), kTwentyNames.begin() + 20);
inline const std::vector<std::string_view> kThirty(kTwentyNames.begin(), kTwentyNames.end());

enum Param : uint32_t { kWave = 0, kStereoMode = 1, kBypass = 2, kLevel = 3, kMany = 4, kVeryMany = 5, kSmall = 6 };

inline const std::vector<ParamSpec> kSpecs = {
    ParamSpec::stepped("Wave", kWaves, 0).with_id(1),
    ParamSpec::toggle("Stereo", kStereo, 0).with_id(2),
    ParamSpec::toggle("Bypass", 0).with_id(3),
    ParamSpec::continuous("Level", 0, 1, 0.5f).with_id(4),
    ParamSpec::stepped("Many", kTwenty, 0).with_id(5),
    ParamSpec::stepped("Very many", kThirty, 0).with_id(6),
    ParamSpec::stepped("Small", kThree, 0).with_id(7),
};

// A 400 x 300 faceplate: dropdowns near the top, near the bottom, at the right edge,
// a wide box and one as wide as the faceplate.
enum Control : uint16_t { kTop = 0, kBottom = 1, kRight = 2, kWide = 3, kHigh = 4, kFull = 5 };
inline const ControlDef kControls[] = {
    {{20, 10, 80, 20}, "top", nullptr, ControlKind::Dropdown, kTop, std::nullopt},
    {{20, 240, 80, 20}, "bottom", nullptr, ControlKind::Dropdown, kBottom, std::nullopt},
    {{360, 10, 40, 20}, "right", nullptr, ControlKind::Dropdown, kRight, std::nullopt},
    {{20, 40, 300, 20}, "wide", nullptr, ControlKind::Dropdown, kWide, std::nullopt},
    {{20, 200, 80, 20}, "high", nullptr, ControlKind::Dropdown, kHigh, std::nullopt},
    {{0, 100, 400, 20}, "full", nullptr, ControlKind::Dropdown, kFull, std::nullopt},
};
inline const Layout kLayout{kControls, {}, 400, 300, {}};

// Fits any control and reads nothing.
class AnyBinding final : public Binding {
public:
    void on_event(const ControlEvent&, EditContext&) override {}
    ControlState view(const Model&) const override { return {}; }
    std::span<const uint32_t> params() const override { return {}; }
    Status validate(const ControlDef&, ParamTable, const Layout&) override { return {}; }
};

inline Bindings any_bindings() {
    Bindings b;
    for (size_t i = 0; i < std::size(kControls); ++i) b.push_back(std::make_unique<AnyBinding>());
    return b;
}

// ---- window services ----

// Records each open; the test answers through the weak slot, as the native prompt does.
class ScriptedPrompt final : public TextPrompt {
public:
    struct Open {
        std::string label, initial;
        WeakShared<PromptSlot> slot;
    };
    // Closers that have been dropped, i.e. popups that would be destroyed.
    struct Closer final : PromptCloser {
        explicit Closer(int& closed) : closed_(closed) {}
        ~Closer() override { ++closed_; }
        int& closed_;
    };

    PromptReply open(std::string_view label, std::string_view initial) override {
        PromptReply reply;
        reply.closer = std::make_unique<Closer>(closed);
        opens.push_back({std::string(label), std::string(initial), reply.weak()});
        if (answer_at_once) PromptReply::answer(reply.weak(), *answer_at_once);
        return reply;
    }
    void answer(PromptAnswer a) { PromptReply::answer(opens.back().slot, std::move(a)); }

    std::vector<Open> opens;
    int closed = 0;
    std::optional<PromptAnswer> answer_at_once;
};

// Answers as the real reader does, and records how much each read was asked for.
class ScriptedClipboard final : public ClipboardReader {
public:
    explicit ScriptedClipboard(std::optional<std::string> text) : text(std::move(text)) {}
    std::optional<std::string> read_text(size_t max_chars) override {
        ++reads;
        asked.push_back(max_chars);
        if (!text || text->empty()) return std::nullopt;
        return paste_part(*text, max_chars);
    }
    std::optional<std::string> text;
    int reads = 0;
    std::vector<size_t> asked;
};

// An EditorState over kLayout with a recording host.
struct World {
    HostRecord record;
    EditorState state{kLayout, kSpecs, any_bindings(), std::make_unique<RecordingHost>(record)};

    // What reached the host since the last call: "begin 2", "value 2 3", "end 2".
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        for (const LinkMessage& m : std::exchange(record.sent, {})) {
            const std::string i = std::to_string(m.index);
            switch (m.kind) {
                case LinkKind::Value: out.push_back("value " + i + " " + std::to_string(int(m.value))); break;
                case LinkKind::GestureBegin: out.push_back("begin " + i); break;
                case LinkKind::GestureEnd: out.push_back("end " + i); break;
                default: out.push_back("other"); break;
            }
        }
        return out;
    }

    Shared<ScriptedPrompt> install_prompt() {
        auto p = Shared<ScriptedPrompt>::make();
        state.set_prompt_opener(p);
        return p;
    }
    Shared<ScriptedClipboard> install_clipboard(std::optional<std::string> text) {
        auto c = Shared<ScriptedClipboard>::make(std::move(text));
        state.set_clipboard(c);
        return c;
    }
};

// ---- events ----

inline Modifiers shift() { return {.shift = true}; }
inline Modifiers ctrl() { return {.ctrl = true, .primary = true}; }

inline InputEvent press(float x, float y, Modifiers m = {}) { return {InputEvent::ButtonDown{m, x, y, MouseButton::Left}}; }
inline InputEvent release(float x, float y) { return {InputEvent::ButtonUp{{}, x, y, MouseButton::Left}}; }
inline InputEvent move(float x, float y) { return {InputEvent::Moved{{}, x, y}}; }
inline InputEvent wheel(float dy, float x = 0, float y = 0) { return {InputEvent::Wheel{{}, x, y, 0, dy}}; }
inline InputEvent key(KeyCode code, Modifiers m = {}, bool down = true) { return {InputEvent::Key{code, m, down}}; }
inline InputEvent chr(char32_t c, Modifiers m = {}) { return key(KeyCode(c), m); }

// ---- responses ----

enum class Answer { None, Redraw, Damage, Close, Push, Replace };

inline Answer kind_of(const OverlayResponse& r) { return Answer(r.kind.index()); }

inline const char* name_of(Answer a) {
    constexpr const char* names[] = {"None", "Redraw", "Damage", "Close", "Push", "Replace"};
    return names[size_t(a)];
}

inline std::vector<Rect> damage_of(const OverlayResponse& r) {
    const auto* d = r.as<OverlayResponse::Damage>();
    return d ? d->rects : std::vector<Rect>{};
}

// ---- pictures ----

inline constexpr canvas::ColorU8 kBackdrop{44, 44, 48, 255};

// The panel drawn at `scale` over the backdrop, the canvas covering the logical area
// (0, 0, w, h); with the default Theme unless the thread's has been changed.
inline canvas::Pixmap picture(const Panel& panel, float w, float h, float scale) {
    auto p = canvas::Pixmap::create(uint32_t(std::lround(w * scale)), uint32_t(std::lround(h * scale)));
    canvas::fill(p->as_mut(), canvas::Color::from_rgba8(kBackdrop.r, kBackdrop.g, kBackdrop.b, kBackdrop.a));
    panel.draw(p->as_mut(), canvas::Transform::from_scale(scale, scale));
    return std::move(*p);
}

// Written under MORVEX_WIDGET_PICTURES when it is set; otherwise nothing.
inline void keep_picture(const canvas::Pixmap& p, const std::string& name) {
    const char* dir = std::getenv("MORVEX_WIDGET_PICTURES");
    if (!dir || !*dir) return;
    (void)canvas::write_png(std::string(dir) + "/" + name + ".png", p.as_ref());
}

// Parts of pictures stacked top to bottom, 4 px apart, for one picture to look at.
class Sheet {
public:
    // The logical rect of a picture drawn at the scale.
    void add(const canvas::Pixmap& p, const Rect& r, float scale) {
        const uint32_t x0 = uint32_t(std::lround(r.x * scale)), y0 = uint32_t(std::lround(r.y * scale));
        const uint32_t w = std::min<uint32_t>(uint32_t(std::lround(r.w * scale)), p.width() - x0);
        const uint32_t h = std::min<uint32_t>(uint32_t(std::lround(r.h * scale)), p.height() - y0);
        parts_.push_back({std::vector<uint8_t>(size_t(w) * h * 4), w, h});
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(parts_.back().rgba.data() + size_t(y) * w * 4, p.pixel(x0, y0 + y), size_t(w) * 4);
    }
    Status write(const std::string& path) const {
        uint32_t w = 1, h = 4;
        for (const Part& part : parts_) {
            w = std::max(w, part.w + 8);
            h += part.h + 4;
        }
        auto sheet = canvas::Pixmap::create(w, h);
        canvas::fill(sheet->as_mut(), canvas::Color::from_rgba8(kBackdrop.r, kBackdrop.g, kBackdrop.b, 255));
        uint32_t top = 4;
        for (const Part& part : parts_) {
            for (uint32_t y = 0; y < part.h; ++y)
                std::memcpy(sheet->pixel(4, top + y), part.rgba.data() + size_t(y) * part.w * 4, size_t(part.w) * 4);
            top += part.h + 4;
        }
        return canvas::write_png(path, sheet->as_ref());
    }

private:
    struct Part {
        std::vector<uint8_t> rgba;
        uint32_t w, h;
    };
    std::vector<Part> parts_;
};

inline canvas::ColorU8 pixel(const canvas::Pixmap& p, float x, float y, float scale = 1) {
    const uint8_t* q = p.pixel(uint32_t(std::floor(x * scale)), uint32_t(std::floor(y * scale)));
    return {q[0], q[1], q[2], q[3]};
}

// The colour a theme word gives when blended over the backdrop (opaque result).
inline canvas::ColorU8 over_backdrop(uint32_t rgba, canvas::ColorU8 under = kBackdrop) {
    const int a = Theme::alpha(rgba);
    const auto mix = [&](int top, int bottom) { return uint8_t((top * a + bottom * (255 - a) + 127) / 255); };
    return {mix(Theme::red(rgba), under.r), mix(Theme::green(rgba), under.g), mix(Theme::blue(rgba), under.b), 255};
}

// The colour a theme word gives at `coverage` over an opaque colour.
inline canvas::ColorU8 over(uint32_t rgba, canvas::ColorU8 under, float coverage = 1) {
    const float a = float(Theme::alpha(rgba)) / 255 * coverage;
    const auto mix = [&](int top, int bottom) { return uint8_t(std::lround(float(top) * a + float(bottom) * (1 - a))); };
    return {mix(Theme::red(rgba), under.r), mix(Theme::green(rgba), under.g), mix(Theme::blue(rgba), under.b), 255};
}

inline bool near(canvas::ColorU8 a, canvas::ColorU8 b, int tolerance = 2) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
           std::abs(a.a - b.a) <= tolerance;
}

// How many pixels in the logical rect differ from `c` by more than the tolerance.
inline size_t count_unlike(const canvas::Pixmap& p, const Rect& r, canvas::ColorU8 c, float scale = 1, int tolerance = 2) {
    size_t n = 0;
    const uint32_t x0 = uint32_t(std::lround(r.x * scale)), y0 = uint32_t(std::lround(r.y * scale));
    const uint32_t x1 = uint32_t(std::lround((r.x + r.w) * scale)), y1 = uint32_t(std::lround((r.y + r.h) * scale));
    for (uint32_t y = y0; y < y1 && y < p.height(); ++y) {
        for (uint32_t x = x0; x < x1 && x < p.width(); ++x) {
            const uint8_t* q = p.pixel(x, y);
            if (!near({q[0], q[1], q[2], q[3]}, c, tolerance)) ++n;
        }
    }
    return n;
}

inline bool same_pixels(const canvas::Pixmap& a, const canvas::Pixmap& b) {
    return a.width() == b.width() && a.height() == b.height() &&
           std::equal(a.data().begin(), a.data().end(), b.data().begin());
}

// Whether `draw` shows `text` cut with an ellipsis: its picture is that of one of the
// text's starts (cut between characters) followed by "…", with the ellipsis in sight
// (the start alone draws otherwise). A text cut mid-letter by a clip draws like none.
inline bool shows_cut_with_ellipsis(const std::function<canvas::Pixmap(const std::string&)>& draw,
                                    const std::string& text) {
    const canvas::Pixmap got = draw(text);
    for (size_t end = 0; end < text.size();) {
        const std::string head = text.substr(0, end);
        if (same_pixels(got, draw(head + "\u2026")) && !same_pixels(got, draw(head))) return true;
        (void)utf8::next(text, end);
    }
    return false;
}

// Rects as text, for comparisons with readable failures: "(x, y, w, h)".
inline std::string text(const Rect& r) {
    const auto num = [](float v) {
        std::string s = std::to_string(v);
        s.erase(s.find_last_not_of('0') + 1);
        if (s.back() == '.') s.pop_back();
        return s;
    };
    // Appended piece by piece: GCC 12 takes "(" + std::string&& for an overlapping copy.
    std::string s = "(";
    s.append(num(r.x)).append(", ").append(num(r.y)).append(", ").append(num(r.w)).append(", ").append(num(r.h));
    return s.append(")");
}
inline std::string text(const std::vector<Rect>& rects) {
    std::string s;
    for (const Rect& r : rects) s.append(s.empty() ? "" : " ").append(text(r));
    return s;
}
inline std::string text(const std::optional<Rect>& r) { return r ? text(*r) : "none"; }
inline std::string text(canvas::ColorU8 c) {
    return "rgba(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ", " +
           std::to_string(c.a) + ")";
}

}  // namespace widgettest
