#include "tools/render/offscreen.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "base/fault.h"
#include "bridge/native.h"
#include "platform/canvas/png.h"
#include "product/editor.h"

namespace offscreen {
namespace {

canvas::Pixmap blank_frame(const Compositor& compositor) {
    const auto [w, h] = compositor.frame_size();
    auto p = canvas::Pixmap::create(w, h);
    if (!p) fault(fmt::format("cannot make a {} x {} frame", w, h));
    return std::move(*p);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool same_letters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

template <class T>
bool parse_number(std::string_view s, T& out) {
    if (s.empty()) return false;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

Result<uint32_t> find_param(ParamTable params, std::string_view key) {
    uint32_t n = 0;
    if (parse_number(key, n)) {
        if (n < params.size()) return n;
        return Error{fmt::format("no parameter index {} (there are {})", n, params.size())};
    }
    if (key.size() > 3 && same_letters(key.substr(0, 3), "id:")) {
        if (!parse_number(trim(key.substr(3)), n)) return Error{fmt::format("\"{}\" is not a parameter id", key)};
        for (uint32_t i = 0; i < params.size(); ++i) {
            if (params[i].id == n) return i;
        }
        return Error{fmt::format("no parameter has the id {}", n)};
    }
    for (uint32_t i = 0; i < params.size(); ++i) {
        if (same_letters(params[i].name, key)) return i;
    }
    return Error{fmt::format("no parameter is called \"{}\"", key)};
}

Result<float> parse_value(const ParamSpec& spec, std::string_view text) {
    // from_chars for float is missing from some C++ runtimes; strtof on a copy instead.
    const std::string copy(text);
    char* end = nullptr;
    const float v = copy.empty() ? 0.0f : std::strtof(copy.c_str(), &end);
    if (!copy.empty() && end == copy.c_str() + copy.size()) {
        if (!std::isfinite(v)) return Error{fmt::format("\"{}\" is not a finite value", text)};
        return v;
    }
    static constexpr std::string_view kOffOn[] = {"Off", "On"};
    std::span<const std::string_view> labels = spec.labels;
    if (labels.empty() && spec.kind == ParamKind::Toggle) labels = kOffOn;
    for (size_t i = 0; i < labels.size(); ++i) {
        if (same_letters(labels[i], text)) return static_cast<float>(i);
    }
    return Error{fmt::format("\"{}\" is neither a number nor a choice of {}", text, spec.name)};
}

}  // namespace

Result<float> check_scale(float scale) {
    if (!std::isfinite(scale) || scale < kMinScale || scale > kMaxScale) {
        return Error{fmt::format("an editor scale is {} to {}, not {}", kMinScale, kMaxScale, scale)};
    }
    return scale;
}

Result<Setting> parse_setting(ParamTable params, std::string_view text) {
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos) return Error{fmt::format("\"{}\" is not KEY=VALUE", text)};
    auto index = find_param(params, trim(text.substr(0, eq)));
    if (!index) return Error{index.error()};
    auto value = parse_value(params[*index], trim(text.substr(eq + 1)));
    if (!value) return Error{value.error()};
    return Setting{*index, *value};
}

OffscreenEditor::OffscreenEditor(float scale)
    : OffscreenEditor(morvex::build_editor_state(std::make_unique<NullHostLink>()), scale) {}

OffscreenEditor::OffscreenEditor(EditorState state, float scale)
    : state_(std::move(state)), frame_(canvas::Pixmap::create(1, 1).value()) {
    if (!check_scale(scale)) fault(check_scale(scale).error());
    editor_ = std::make_unique<Editor>(state_, std::make_unique<ImageFaceplate>(state_.layout->faceplate));
    set_scale(scale);
}

void OffscreenEditor::set_scale(float scale) {
    editor_->set_scale(scale);
    frame_ = blank_frame(editor_->compositor());
}

void OffscreenEditor::set_value(uint32_t index, float plain) {
    state_.model.edit(EditSource::Host).set_value(index, plain);
}

std::span<const DeviceRect> OffscreenEditor::paint() { return editor_->paint(state_, frame_.as_mut()); }

Result<canvas::Pixmap> render(float scale, std::span<const Setting> settings) {
    auto checked = check_scale(scale);
    if (!checked) return Error{checked.error()};
    OffscreenEditor editor(scale);
    const uint32_t count = editor.state().model.param_count();
    for (const auto& [index, value] : settings) {
        if (index >= count) return Error{fmt::format("no parameter index {} (there are {})", index, count)};
        editor.set_value(index, value);
    }
    editor.paint();
    return editor.frame();
}

Result<canvas::Pixmap> cut(const canvas::Pixmap& frame, const DeviceRect& part) {
    const DeviceRect r = part.intersect({0, 0, int32_t(frame.width()), int32_t(frame.height())});
    if (r.is_empty()) return Error{"the rectangle lies outside the frame"};
    auto out = canvas::Pixmap::create(uint32_t(r.w), uint32_t(r.h));
    if (!out) return Error{"cannot make the cut-out"};
    for (int32_t row = 0; row < r.h; ++row) {
        const uint8_t* src = frame.pixel(uint32_t(r.x), uint32_t(r.y + row));
        std::copy(src, src + size_t(r.w) * 4, out->pixel(0, uint32_t(row)));
    }
    return std::move(*out);
}

Result<std::vector<uint8_t>> render_png(float scale, std::span<const Setting> settings) {
    auto frame = render(scale, settings);
    if (!frame) return Error{frame.error()};
    return canvas::encode_png(frame->as_ref());
}

}  // namespace offscreen
