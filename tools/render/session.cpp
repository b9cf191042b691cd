#include "tools/render/session.h"

#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/fault.h"
#include "platform/files/files.h"
#include "core/input.h"
#include "product/params.h"
#include "tools/render/demo_store.h"
#include "tools/render/offscreen.h"
#include "ui/clipboard.h"
#include "ui/dialog.h"
#include "ui/paint.h"
#include "ui/presets/file_store.h"
#include "ui/textfield.h"

namespace session {
namespace {

// Words of a line; "quoted words" keep their blanks (\" and \\ inside quotes).
Result<std::vector<std::string>> words_of(std::string_view line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') {
            ++i;
            continue;
        }
        if (line[i] == '#') break;
        std::string w;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && i < line.size()) c = line[i++];
                w.push_back(c);
            }
            if (!closed) return Error{"a quote is not closed"};
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') w.push_back(line[i++]);
        }
        words.push_back(std::move(w));
    }
    return words;
}

Result<float> number(const std::string& w) {
    char* end = nullptr;
    const float v = std::strtof(w.c_str(), &end);
    if (w.empty() || end != w.c_str() + w.size() || !std::isfinite(v)) return Error{fmt::format("\"{}\" is not a number", w)};
    return v;
}

class ScriptClipboard final : public ClipboardReader {
public:
    explicit ScriptClipboard(std::string text) : text_(std::move(text)) {}
    std::optional<std::string> read_text(size_t max_chars) override {
        if (text_.empty()) return std::nullopt;
        return paste_part(text_, max_chars);
    }

private:
    std::string text_;
};

class Player {
public:
    explicit Player(const Shoot& shoot) : shoot_(shoot), editor_(1.0f) {}

    Status line(const std::vector<std::string>& w, std::string_view raw);

private:
    EditorState& state() { return editor_.state(); }
    const Layout& layout() { return *state().layout; }

    void send(InputEvent::Kind kind) {
        now_ += 1;
        editor_.editor().on_window_event(state(), InputEvent{std::move(kind), now_});
    }
    void tick() { editor_.editor().tick(state(), now_); }

    Result<uint16_t> control(const std::string& w);
    Result<Modifiers> modifiers(const std::vector<std::string>& w, size_t from, MouseButton* button);
    Status attach_panel(uint16_t c, const std::string& kind);
    Status queue_action(const std::vector<std::string>& w);
    Status picture(const std::vector<std::string>& w);
    Status open_store(const std::vector<std::string>& w);
    const std::filesystem::path& scratch();

    const Shoot& shoot_;
    std::unique_ptr<demo::ScratchFolder> scratch_;  // outlives the editor's store
    offscreen::OffscreenEditor editor_;
    double now_ = 1000;
    float x_ = -1, y_ = -1;
    float scale_ = 1;
};

Result<uint16_t> Player::control(const std::string& w) {
    const auto controls = layout().controls;
    uint32_t n = 0;
    const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), n);
    if (ec == std::errc() && end == w.data() + w.size()) {
        if (n < controls.size()) return uint16_t(n);
        return Error{fmt::format("no control {} (there are {})", n, controls.size())};
    }
    for (const ControlDef& c : controls)
        if (c.name == w) return c.index;
    return Error{fmt::format("no control is called \"{}\"", w)};
}

Result<Modifiers> Player::modifiers(const std::vector<std::string>& w, size_t from, MouseButton* button) {
    Modifiers m;
    for (size_t i = from; i < w.size(); ++i) {
        if (w[i] == "shift") {
            m.shift = true;
        } else if (w[i] == "ctrl") {
            m.ctrl = m.primary = true;
        } else if (w[i] == "alt") {
            m.alt = true;
        } else if (button && (w[i] == "left" || w[i] == "right" || w[i] == "middle")) {
            *button = w[i] == "left" ? MouseButton::Left : w[i] == "right" ? MouseButton::Right : MouseButton::Middle;
        } else {
            return Error{fmt::format("\"{}\" is not a modifier{}", w[i], button ? " or a button" : "")};
        }
    }
    return m;
}

Status Player::attach_panel(uint16_t c, const std::string& kind) {
    const ControlDef& def = layout().controls[c];
    const float area_w = layout().width, area_h = layout().height;
    ActionBuilder builder;
    if (kind == "save-dialog") {
        builder = [def, area_w, area_h](EditorState& s) -> Shared<Panel> {
            const Rect r = paint::place_popup(def.rect, 280, 130, area_w, area_h);
            auto save = [](std::string_view name, std::optional<std::string_view>, EditorState& st) -> Result<OverlayResponse> {
                if (name.empty()) return Error{"A preset needs a name"};
                st.status = fmt::format("Saved “{}”", name);
                return OverlayResponse{OverlayResponse::Close{}};
            };
            return Shared<SaveDialog>::make(r, s.preset_name.value_or("New Preset"), std::nullopt,
                                            std::vector<std::string>{"Bass", "Drums", "Keys", "Leads"}, area_w, area_h,
                                            save);
        };
    } else if (kind == "confirm") {
        builder = [def, area_w, area_h](EditorState&) -> Shared<Panel> {
            const Rect r = paint::place_popup(def.rect, 260, 74, area_w, area_h);
            return Shared<ConfirmDialog>::make(r, "Set every control to its default?", "Reset", [](EditorState& st) {
                std::vector<float> defaults;
                for (const ParamSpec& p : st.model.params()) defaults.push_back(p.default_value);
                st.model.edit(EditSource::Editor).apply_values(defaults);
                st.flush_edits();
                return OverlayResponse{OverlayResponse::Close{}};
            });
        };
    } else if (kind == "text-field") {
        builder = [def, area_h](EditorState& s) -> Shared<Panel> {
            const auto params = s.bindings[def.index]->params();
            if (params.empty()) return {};
            const uint32_t p = params.front();
            // Under the control, or over it where the faceplate ends.
            float y = def.rect.y + def.rect.h + 4;
            if (y + 20 > area_h - 2) y = def.rect.y - 24;
            const Rect r{def.rect.x - 18, y, def.rect.w + 36, 20};
            const std::string initial = s.model.spec(p).value_text(s.model.value(p));
            return Shared<TextField>::make(r, initial, [p](std::string_view text, EditorState& st) {
                const auto v = st.model.spec(p).text_to_value(text);
                if (!v) return OverlayResponse{};  // stays open
                EditContext ctx = st.model.edit(EditSource::Editor);
                ctx.begin_gesture(p);
                ctx.set_value(p, *v);
                ctx.end_gesture(p);
                st.flush_edits();
                return OverlayResponse{OverlayResponse::Close{}};
            });
        };
    } else {
        return Error{fmt::format("no panel \"{}\" (save-dialog, confirm, text-field)", kind)};
    }
    std::erase_if(state().action_builders, [c](const auto& b) { return b.first == c; });
    state().action_builders.emplace_back(c, std::move(builder));
    return {};
}

Status Player::queue_action(const std::vector<std::string>& w) {
    if (w.size() < 2) return Error{"action needs a kind"};
    EditorAction a;
    const std::string& kind = w[1];
    const bool needs_control = kind == "popup" || kind == "widget" || kind == "tab";
    if (needs_control) {
        if (w.size() != 3) return Error{fmt::format("action {} needs a control", kind)};
        auto c = control(w[2]);
        if (!c) return Error{c.error()};
        a.control = *c;
    }
    if (kind == "popup") {
        a.kind = EditorActionKind::ValuePopup;
        const auto params = state().bindings[a.control]->params();
        if (params.empty()) return Error{fmt::format("control {} reads no parameter", w[2])};
        a.param = params.front();
    } else if (kind == "widget") {
        a.kind = EditorActionKind::WidgetAction;
    } else if (kind == "tab") {
        a.kind = EditorActionKind::SelectTabPage;
    } else if (kind == "save") {
        a.kind = EditorActionKind::Save;
    } else if (kind == "save-as") {
        a.kind = EditorActionKind::SaveAs;
    } else if (kind == "browser") {
        a.kind = EditorActionKind::PresetBrowser;
    } else if (kind == "init") {
        a.kind = EditorActionKind::Init;
    } else if (kind == "random") {
        a.kind = EditorActionKind::Random;
    } else if (kind == "step") {
        if (w.size() != 3 || (w[2] != "next" && w[2] != "prev")) return Error{"action step needs next or prev"};
        a.kind = EditorActionKind::PresetStep;
        a.direction = w[2] == "next" ? 1 : 0;
    } else {
        return Error{fmt::format("no action \"{}\"", kind)};
    }
    if (!needs_control && a.kind != EditorActionKind::PresetStep && w.size() != 2)
        return Error{fmt::format("action {} takes nothing more", kind)};
    state().model.queue_action(a);
    return {};
}

Status Player::picture(const std::vector<std::string>& w) {
    if (w.size() != 2 && w.size() != 6) return Error{"png needs a name, and may have X Y W H"};
    editor_.paint();
    if (w.size() == 2) return shoot_(w[1], editor_.frame());
    Rect crop;
    float* parts[] = {&crop.x, &crop.y, &crop.w, &crop.h};
    for (size_t i = 0; i < 4; ++i) {
        auto v = number(w[2 + i]);
        if (!v) return Error{v.error()};
        *parts[i] = *v;
    }
    auto part = offscreen::cut(editor_.frame(), layout::device_rect(crop, scale_));
    if (!part) return Error{part.error()};
    return shoot_(w[1], *part);
}

const std::filesystem::path& Player::scratch() {
    if (!scratch_) scratch_ = std::make_unique<demo::ScratchFolder>();
    return scratch_->path();
}

Status Player::open_store(const std::vector<std::string>& w) {
    if (w.size() < 2 || w.size() > 3 || (w[1] != "demo" && w[1] != "empty"))
        return Error{"store takes demo or empty, and may have a folder"};
    const std::filesystem::path root = w.size() == 3 ? files::from_utf8(w[2]) : scratch() / "Presets";
    if (w[1] == "demo") {
        if (Status s = demo::write_store(root); !s) return s;
    }
    state().set_presets(std::make_unique<FilePresetStore>(root), {});
    // What the plug-in sets beside its store.
    state().product_name = morvex::kName;
    state().product_version = morvex::kVersion;
    return {};
}

Status Player::line(const std::vector<std::string>& w, std::string_view raw) {
    const std::string& cmd = w[0];
    const auto count = [&](size_t lo, size_t hi) -> Status {
        if (w.size() < lo || w.size() > hi) return Error{fmt::format("{} takes {} to {} words", cmd, lo - 1, hi - 1)};
        return {};
    };
    if (cmd == "scale") {
        if (Status s = count(2, 2); !s) return s;
        auto v = number(w[1]);
        if (!v) return Error{v.error()};
        auto checked = offscreen::check_scale(*v);
        if (!checked) return Error{checked.error()};
        scale_ = *checked;
        editor_.set_scale(scale_);
        return {};
    }
    if (cmd == "set") {
        const size_t at = raw.find("set") + 3;
        auto s = offscreen::parse_setting(morvex::param_table(), raw.substr(at));
        if (!s) return Error{s.error()};
        editor_.set_value(s->first, s->second);
        return {};
    }
    if (cmd == "move") {
        if (Status s = count(3, 3); !s) return s;
        auto x = number(w[1]), y = number(w[2]);
        if (!x || !y) return Error{!x ? x.error() : y.error()};
        x_ = *x;
        y_ = *y;
        send(InputEvent::Moved{{}, x_, y_});
        return {};
    }
    if (cmd == "press" || cmd == "release" || cmd == "click") {
        MouseButton button = MouseButton::Left;
        auto m = modifiers(w, 1, &button);
        if (!m) return Error{m.error()};
        if (cmd != "release") send(InputEvent::ButtonDown{*m, x_, y_, button});
        if (cmd != "press") send(InputEvent::ButtonUp{*m, x_, y_, button});
        return {};
    }
    if (cmd == "drag") {
        if (Status s = count(3, 4); !s) return s;
        auto dx = number(w[1]), dy = number(w[2]);
        if (!dx || !dy) return Error{!dx ? dx.error() : dy.error()};
        int steps = std::max(1, int(std::lround(std::max(std::fabs(*dx), std::fabs(*dy)))));
        if (w.size() == 4) {
            auto n = number(w[3]);
            if (!n || *n < 1 || *n > 10000) return Error{"drag takes 1 to 10000 steps"};
            steps = int(*n);
        }
        const float x0 = x_, y0 = y_;
        for (int i = 1; i <= steps; ++i) {
            x_ = x0 + *dx * float(i) / float(steps);
            y_ = y0 + *dy * float(i) / float(steps);
            send(InputEvent::Moved{{}, x_, y_});
        }
        return {};
    }
    if (cmd == "wheel") {
        if (Status s = count(2, 3); !s) return s;
        auto dy = number(w[1]);
        if (!dy) return Error{dy.error()};
        float dx = 0;
        if (w.size() == 3) {
            auto v = number(w[2]);
            if (!v) return Error{v.error()};
            dx = *v;
        }
        send(InputEvent::Wheel{{}, x_, y_, dx, *dy});
        return {};
    }
    if (cmd == "key") {
        if (w.size() < 2) return Error{"key needs a name"};
        auto m = modifiers(w, 2, nullptr);
        if (!m) return Error{m.error()};
        const KeyCode k = input::key_code(w[1]);
        if (k == KeyCode::Modifier) return Error{fmt::format("{} alone sends no key", w[1])};
        send(InputEvent::Key{k, *m, true});
        send(InputEvent::Key{k, *m, false});
        return {};
    }
    if (cmd == "text") {
        if (Status s = count(2, 2); !s) return s;
        const std::string& t = w[1];
        for (size_t i = 0; i < t.size();) {
            const size_t start = i;
            ++i;
            while (i < t.size() && (uint8_t(t[i]) & 0xC0) == 0x80) ++i;
            const KeyCode k = input::key_code(std::string_view(t).substr(start, i - start));
            send(InputEvent::Key{k, {}, true});
            send(InputEvent::Key{k, {}, false});
        }
        return {};
    }
    if (cmd == "drop") {
        if (w.size() < 2) return Error{"drop needs a path"};
        send(InputEvent::FilesDropped{{w.begin() + 1, w.end()}, x_, y_});
        return {};
    }
    if (cmd == "leave") {
        send(InputEvent::Left{});
        return {};
    }
    if (cmd == "wait") {
        if (Status s = count(2, 2); !s) return s;
        auto ms = number(w[1]);
        if (!ms || *ms < 0 || *ms > 600000) return Error{"wait takes 0 to 600000 ms"};
        const double end = now_ + double(*ms);
        while (now_ + 16 <= end) {
            now_ += 16;
            tick();
        }
        now_ = end;
        return {};
    }
    if (cmd == "tick") {
        if (Status s = count(1, 1); !s) return s;
        tick();
        return {};
    }
    if (cmd == "clipboard") {
        if (Status s = count(2, 2); !s) return s;
        state().set_clipboard(Shared<ScriptClipboard>::make(w[1]));
        return {};
    }
    if (cmd == "panel") {
        if (Status s = count(3, 3); !s) return s;
        auto c = control(w[1]);
        if (!c) return Error{c.error()};
        return attach_panel(*c, w[2]);
    }
    if (cmd == "store") return open_store(w);
    if (cmd == "io") {
        if (Status s = count(1, 2); !s) return s;
        const std::filesystem::path folder = w.size() == 2 ? files::from_utf8(w[1]) : scratch() / "Exports";
        state().set_preset_io(Shared<demo::FolderIo>::make(folder));
        return {};
    }
    if (cmd == "action") return queue_action(w);
    if (cmd == "png") return picture(w);
    return Error{fmt::format("no command \"{}\"", cmd)};
}

}  // namespace

Status run(std::string_view script, const Shoot& shoot) {
    Player player(shoot);
    size_t number = 0;
    for (size_t start = 0; start <= script.size();) {
        size_t end = script.find('\n', start);
        if (end == std::string_view::npos) end = script.size();
        std::string_view raw = script.substr(start, end - start);
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        ++number;
        start = end + 1;
        auto words = words_of(raw);
        Status done = words ? Status{} : Status{Error{words.error()}};
        if (done && !words->empty()) {
            try {
                done = player.line(*words, raw);
            } catch (const Fault& f) {
                done = Error{f.message()};
            }
        }
        if (!done) return Error{fmt::format("line {}: {}", number, done.error())};
        if (end == script.size()) break;
    }
    return {};
}

}  // namespace session
