#include "plugin/gui.h"

#include <cmath>
#include <string>

#include "core/compositor.h"
#include "platform/clap/extension_table.h"
#include "platform/clap/host_log.h"
#include "platform/clap/strings.h"
#include "platform/clap/window.h"
#include "plugin/glue.h"
#include "plugin/plugin.h"
#include "plugin/state.h"
#include "product/info.h"
#include "product/params.h"

using clapbind::Needs;
using glue::Activity;
using glue::Reply;

namespace {

constexpr uint32_t kTimerPeriodMs = 16;
// The host scales a window can take.
constexpr double kMinHostScale = 0.5, kMaxHostScale = 4.0;

const clap_host_gui* host_gui(const clap_host* host) {
    const auto* gui = clapbind::host_extension<clap_host_gui>(host, CLAP_EXT_GUI);
    return gui && gui->request_resize ? gui : nullptr;
}

ParentWindow parent_of(const clapbind::NativeWindow& w) {
    ParentWindow p;
    p.handle = w.handle;
    p.xid = w.xid;
    switch (w.api) {
        case clapbind::WindowApi::Win32: p.system = ParentWindow::System::Win32; break;
        case clapbind::WindowApi::X11: p.system = ParentWindow::System::X11; break;
        case clapbind::WindowApi::Cocoa: p.system = ParentWindow::System::Cocoa; break;
    }
    return p;
}

}  // namespace

// --- PluginMain -----------------------------------------------------------------------

PluginMain::~PluginMain() {
    // The host should have destroyed its GUI; the window and the timer go now, before
    // the EditorState they use.
    if (window) std::exchange(window, std::nullopt)->close();
    if (timer && timer->ext->unregister_timer) timer->ext->unregister_timer(timer->host, timer->id);
}

std::pair<float, float> PluginMain::base_size() const {
    auto state = editor.borrow();
    return {state->layout->width, state->layout->height};
}

double PluginMain::work_scale() const {
    if (host_scale) return *host_scale;
    return window ? window->system_scale() : shell::system_dpi_scale();
}

std::pair<uint32_t, uint32_t> PluginMain::size_for_host(float scale) const {
    const auto [w, h] = base_size();
    const double s = work_scale();
    return {physical_size(w, scale, s), physical_size(h, scale, s)};
}

PluginMain::Fitted PluginMain::fit_editor_size(uint32_t width, uint32_t height) const {
    const auto [bw, bh] = base_size();
    const double s = work_scale();
    const double wanted_w = double(width) / s, wanted_h = double(height) / s;
    const double ratio = std::sqrt((wanted_w / double(bw)) * (wanted_h / double(bh)));
    // Far beyond the largest step, f32 could no longer tell the steps apart: a huge
    // size (a tiny host scale) is the largest step, not the smallest.
    const float scale = snap_editor_scale(std::isfinite(ratio) ? float(std::min(ratio, 4.0)) : 1.0f);
    const auto [w, h] = size_for_host(scale);
    return {scale, w, h};
}

bool PluginMain::set_host_scale(double scale) {
    if (!(scale >= kMinHostScale && scale <= kMaxHostScale)) return false;
    const std::optional<double> before = host_scale;
    const std::optional<float> before_frame = frame_scale;
    const auto old_size = size_for_host(shown_scale());
    // Tried at the editor scale: a frame the host kept at the last scale says nothing
    // of the step the user wants at this one.
    host_scale = scale;
    frame_scale.reset();
    if (!window) return true;
    // The host hears of the new size first; its frame and the window stay alike.
    const auto size = size_for_host(editor_scale);
    if (const auto* gui = host_gui(host); gui && size != old_size) {
        ++trying_host_scale;
        const bool taken = gui->request_resize(host, size.first, size.second);
        --trying_host_scale;
        if (!taken) {
            // Unless it was changed again meanwhile, everything is as it was.
            if (host_scale == scale) {
                host_scale = before;
                frame_scale = before_frame;
            }
            sync_window();
            return false;
        }
    }
    sync_window();
    return true;
}

void PluginMain::take_host_size(uint32_t width, uint32_t height) {
    const Fitted fit = fit_editor_size(width, height);
    if (trying_host_scale > 0) {
        // The frame the host keeps at the scale being tried: shown, not the user's choice.
        // The window follows once the host has answered.
        frame_scale = fit.scale == editor_scale ? std::nullopt : std::optional<float>(fit.scale);
        return;
    }
    editor_scale = fit.scale;
    frame_scale.reset();
    refresh_live_state();
    sync_window();
}

void PluginMain::sync_window() {
    if (window) window->set_scales(shown_scale(), host_scale.value_or(0.0));
}

void PluginMain::display_changed() {
    if (host_scale) return;
    const auto [w, h] = size_for_host(shown_scale());
    if (const auto* gui = host_gui(host)) gui->request_resize(host, w, h);
}

Status PluginMain::open_editor(const clap_window* parent) {
    auto native = clapbind::native_window(parent);
    if (!native) return Error{native.error()};
    const auto [bw, bh] = base_size();
    const double told_scale = work_scale();

    WindowOptions options;
    options.title = std::string(product->display_name);
    options.base_width = bw;
    options.base_height = bh;
    options.editor_scale = shown_scale();
    options.digit_key_scaling = false;
    options.host_keyboard = true;
    options.host_scale = host_scale.value_or(0.0);
    options.on_display_change = [this] { display_changed(); };
    auto opened =
        EditorWindow::open(parent_of(*native), options, editor, std::make_unique<ImageFaceplate>(*product->faceplate));
    if (!opened) {
        clapbind::stderr_line(std::string(morvex::kPluginId) + ": could not open the editor: ", opened.error());
        return Error{"could not open the editor window"};
    }
    opened->set_badge_text(build_badge_text());
    if (std::optional<EditorWindow> old = std::exchange(window, std::move(*opened))) old->close();
    // The host's display may not be the one its size was worked out for.
    if (!host_scale && window->system_scale() != told_scale) display_changed();

    if (!timer && !registering_timer) {
        const auto* ts = clapbind::host_extension<clap_host_timer_support>(host, CLAP_EXT_TIMER_SUPPORT);
        clap_id id = CLAP_INVALID_ID;
        // Without a way to give the timer back, none is taken.
        if (ts && ts->register_timer && ts->unregister_timer) {
            registering_timer = true;
            const bool registered = ts->register_timer(host, kTimerPeriodMs, &id);
            registering_timer = false;
            // A host may destroy the GUI from inside register_timer: no window, no timer.
            if (registered && window) timer = TimerRegistration{ts, host, id};
            else if (registered) ts->unregister_timer(host, id);
        }
    }
    return {};
}

void PluginMain::close_editor() {
    if (timer) {
        const TimerRegistration t = *std::exchange(timer, std::nullopt);
        if (t.host != host) fault("the editor's timer was registered with another host");
        t.ext->unregister_timer(t.host, t.id);
    }
    if (window) std::exchange(window, std::nullopt)->close();
    refresh_live_state();
    request_flush_if_edits();
}

void PluginMain::on_timer() {
    if (auto state = editor.try_borrow_mut()) state->poll_host_values();
    if (window) window->tick();
    refresh_live_state();
    request_flush_if_edits();
}

// --- the extensions' callbacks ------------------------------------------------------

bool Plugin::gui_is_api_supported(const clap_plugin* object, const char* api, bool is_floating) {
    return glue::call<bool>(object, Needs::Ready, Activity::Any, false, [&](Instance&) -> Reply<bool> {
        return clapbind::is_win32_api(api) && !is_floating;
    });
}

bool Plugin::gui_preferred_api(const clap_plugin* object, const char** api, bool* is_floating) {
    return glue::call<bool>(object, Needs::Ready, Activity::Any, false, [&](Instance&) -> Reply<bool> {
        if (!api || !is_floating) return Reply<bool>::misuse(clapbind::null_pointer_text("get_preferred_api output"));
        *api = CLAP_WINDOW_API_WIN32;
        *is_floating = false;
        return true;
    });
}

bool Plugin::gui_create(const clap_plugin* object, const char* api, bool is_floating) {
    // The window is made at set_parent.
    return glue::call<bool>(object, Needs::Ready, Activity::Any, false, [&](Instance&) -> Reply<bool> {
        return clapbind::is_win32_api(api) && !is_floating;
    });
}

void Plugin::gui_destroy(const clap_plugin* object) {
    glue::call_void(object, Needs::Ready, Activity::Any, [](Instance& i) -> Reply<glue::Done> {
        i.plugin->main.close_editor();
        return glue::Done{};
    });
}

bool Plugin::gui_set_scale(const clap_plugin* object, double scale) {
    return glue::call<bool>(object, Needs::Ready, Activity::Any, false, [&](Instance& i) -> Reply<bool> {
        return i.plugin->main.set_host_scale(scale);
    });
}

bool Plugin::gui_get_size(const clap_plugin* object, uint32_t* width, uint32_t* height) {
    return glue::call<bool>(object, Needs::Ready, Activity::Any, false, [&](Instance& i) -> Reply<bool> {
        if (!width || !height) return Reply<bool>::misuse(clapbind::null_pointer_text("get_size output"));
        std::tie(*width, *height) = i.plugin->main.size_for_host(i.plugin->main.shown_scale());
        return true;
    });
}

bool Plugin::gui_can_resize(const clap_plugin* object) {
    return glue::call<bool>(object, Needs::Ready, Activity::Any, false,
                            [](Instance&) -> Reply<bool> { return true; });
}

bool Plugin::gui_resize_hints(const clap_plugin* object, clap_gui_resize_hints* hints) {
    return glue::call<bool>(object, Needs::Ready, Activity::Any, false, [&](Instance& i) -> Reply<bool> {
        if (!hints) return Reply<bool>::misuse(clapbind::null_pointer_text("clap_gui_resize_hints"));
        const auto [w, h] = i.plugin->main.base_size();
        hints->can_resize_horizontally = true;
        hints->can_resize_vertically = true;
        hints->preserve_aspect_ratio = true;
        hints->aspect_ratio_width = uint32_t(std::lround(w));
        hints->aspect_ratio_height = uint32_t(std::lround(h));
        return true;
    });
}

bool Plugin::gui_adjust_size(const clap_plugin* object, uint32_t* width, uint32_t* height) {
    return glue::call<bool>(object, Needs::Ready, Activity::Any, false, [&](Instance& i) -> Reply<bool> {
        if (!width || !height) return Reply<bool>::misuse(clapbind::null_pointer_text("adjust_size output"));
        const PluginMain::Fitted fit = i.plugin->main.fit_editor_size(*width, *height);
        *width = fit.width;
        *height = fit.height;
        return true;
    });
}

bool Plugin::gui_set_size(const clap_plugin* object, uint32_t width, uint32_t height) {
    return glue::call<bool>(object, Needs::Ready, Activity::Any, false, [&](Instance& i) -> Reply<bool> {
        i.plugin->main.take_host_size(width, height);
        return true;
    });
}

bool Plugin::gui_set_parent(const clap_plugin* object, const clap_window* window) {
    return glue::call<bool>(object, Needs::Ready, Activity::Any, false, [&](Instance& i) -> Reply<bool> {
        if (!window) return Reply<bool>::misuse(clapbind::null_pointer_text("clap_window"));
        // Neither failure goes to the host log.
        return bool(i.plugin->main.open_editor(window));
    });
}

bool Plugin::gui_set_transient(const clap_plugin* object, const clap_window* window) {
    return glue::call<bool>(object, Needs::Ready, Activity::Any, false, [&](Instance&) -> Reply<bool> {
        if (!window) return Reply<bool>::misuse(clapbind::null_pointer_text("clap_window"));
        return true;
    });
}

void Plugin::gui_suggest_title(const clap_plugin* object, const char* title) {
    glue::call_void(object, Needs::Ready, Activity::Any, [&](Instance&) -> Reply<glue::Done> {
        const auto text = clapbind::read_utf8(title);
        if (!text) return Reply<glue::Done>::misuse(text.error());
        return glue::Done{};
    });
}

bool Plugin::gui_show(const clap_plugin* object) {
    return glue::call<bool>(object, Needs::Ready, Activity::Any, false, [](Instance& i) -> Reply<bool> {
        if (i.plugin->main.window) i.plugin->main.window->show();
        return true;
    });
}

bool Plugin::gui_hide(const clap_plugin* object) {
    return glue::call<bool>(object, Needs::Ready, Activity::Any, false, [](Instance& i) -> Reply<bool> {
        if (i.plugin->main.window) i.plugin->main.window->hide();
        return true;
    });
}

void Plugin::on_timer(const clap_plugin* object, clap_id) {
    glue::call_void(object, Needs::Ready, Activity::Any, [](Instance& i) -> Reply<glue::Done> {
        i.plugin->main.on_timer();
        return glue::Done{};
    });
}

const clap_plugin_gui gui_extension{
    &Plugin::gui_is_api_supported, &Plugin::gui_preferred_api, &Plugin::gui_create,   &Plugin::gui_destroy,
    &Plugin::gui_set_scale,        &Plugin::gui_get_size,      &Plugin::gui_can_resize, &Plugin::gui_resize_hints,
    &Plugin::gui_adjust_size,      &Plugin::gui_set_size,      &Plugin::gui_set_parent, &Plugin::gui_set_transient,
    &Plugin::gui_suggest_title,    &Plugin::gui_show,          &Plugin::gui_hide,
};

const clap_plugin_timer_support timer_extension{&Plugin::on_timer};
