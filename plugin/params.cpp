#include "plugin/params.h"

#include <cfloat>
#include <cmath>

#include "platform/clap/event_list.h"
#include "platform/clap/strings.h"
#include "plugin/glue.h"
#include "plugin/plugin.h"

using clapbind::Needs;
using glue::Activity;
using glue::Reply;

float narrow_to_f32(double value) noexcept {
    if (value > double(FLT_MAX)) return INFINITY;
    if (value < -double(FLT_MAX)) return -INFINITY;
    return static_cast<float>(value);
}

std::optional<std::pair<uint32_t, float>> param_event_value(const clap_event_header& event, const ParamIdMap& ids,
                                                            ParamTable table) noexcept {
    const clap_event_param_value* e = clapbind::as_param_value(event);
    if (!e || e->param_id == CLAP_INVALID_ID) return std::nullopt;
    if (!std::isfinite(e->value)) return std::nullopt;
    const auto index = ids.index_of(e->param_id);
    if (!index || *index >= table.size()) return std::nullopt;
    return std::pair{*index, table[*index].sanitize(narrow_to_f32(e->value))};
}

void fill_param_info(const ParamSpec& spec, clap_param_info& info) noexcept {
    info = clap_param_info{};
    info.id = spec.id;
    info.flags = spec.automatable ? CLAP_PARAM_IS_AUTOMATABLE : CLAP_PARAM_IS_HIDDEN;
    if (spec.is_stepped()) info.flags |= CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM;
    info.cookie = nullptr;
    clapbind::write_c_string(info.name, spec.name);
    clapbind::write_c_string(info.module, "");
    info.min_value = spec.min;
    info.max_value = spec.max;
    info.default_value = spec.default_value;
}

// --- PluginMain ---------------------------------------------------------------

std::optional<double> PluginMain::param_value(clap_id id) {
    const auto index = shared->ids.index_of(id);
    if (!index) return std::nullopt;
    // What host automation the audio side applied is the answer too.
    if (auto state = editor.try_borrow_mut()) state->poll_host_values();
    auto state = editor.try_borrow();
    if (!state) return std::nullopt;
    return static_cast<double>(state->model.value(*index));
}

Result<bool> PluginMain::value_to_text(clap_id id, double value, char* buffer, uint32_t capacity) {
    const auto index = shared->ids.index_of(id);
    if (!index) return Error{"Error"};
    const std::string text = shared->params[*index].value_text(narrow_to_f32(value));
    return clapbind::write_c_string(buffer, capacity, text) > 0;
}

void PluginMain::flush_params(const clap_input_events* in, const clap_output_events* out) {
    if (link) {
        const clapbind::OutputEventList events(out);
        link->flush_to_host(shared->params, static_cast<uint32_t>(shared->params.size()), events);
        for (const clap_event_header& h : clapbind::InputEventList(in))
            if (auto v = param_event_value(h, shared->ids, shared->params)) {
                link->end().publish_value(v->first, v->second);
                shared->live.set_applied(v->first, v->second, link->end().taken_push());
            }
    }
    if (auto state = editor.try_borrow_mut()) state->poll_host_values();
}

// --- the extension's callbacks ---------------------------------------------------

uint32_t Plugin::params_count(const clap_plugin* object) {
    return glue::call<uint32_t>(object, Needs::Ready, Activity::Any, 0u, [](Instance& i) -> Reply<uint32_t> {
        return static_cast<uint32_t>(i.plugin->shared->params.size());
    });
}

bool Plugin::param_info(const clap_plugin* object, uint32_t index, clap_param_info* info) {
    return glue::call<bool>(object, Needs::Ready, Activity::Any, false, [&](Instance& i) -> Reply<bool> {
        if (!info) return Reply<bool>::misuse(clapbind::null_pointer_text("clap_param_info"));
        const ParamTable table = i.plugin->shared->params;
        if (index >= table.size()) return false;
        fill_param_info(table[index], *info);
        return true;
    });
}

bool Plugin::param_value(const clap_plugin* object, clap_id id, double* value) {
    return glue::call<bool>(object, Needs::Ready, Activity::Any, false, [&](Instance& i) -> Reply<bool> {
        if (!value) return Reply<bool>::misuse(clapbind::null_pointer_text("get_value output"));
        if (id == CLAP_INVALID_ID) return Reply<bool>::misuse(clapbind::text::kInvalidParamId);
        const auto v = i.plugin->main.param_value(id);
        if (!v) return false;
        *value = *v;
        return true;
    });
}

bool Plugin::value_to_text(const clap_plugin* object, clap_id id, double value, char* buffer, uint32_t capacity) {
    return glue::call<bool>(object, Needs::Ready, Activity::Any, false, [&](Instance& i) -> Reply<bool> {
        if (!buffer) return Reply<bool>::misuse(clapbind::null_pointer_text("value_to_text output"));
        if (id == CLAP_INVALID_ID) return Reply<bool>::misuse(clapbind::text::kInvalidParamId);
        auto written = i.plugin->main.value_to_text(id, value, buffer, capacity);
        if (!written) return Error{written.error()};
        return *written;
    });
}

bool Plugin::text_to_value(const clap_plugin* object, clap_id id, const char* text, double* value) {
    return glue::call<bool>(object, Needs::Ready, Activity::Any, false, [&](Instance& i) -> Reply<bool> {
        if (!text) return Reply<bool>::misuse(clapbind::null_pointer_text("param_value_text"));
        if (!value) return Reply<bool>::misuse(clapbind::null_pointer_text("text_to_value output"));
        if (id == CLAP_INVALID_ID) return Reply<bool>::misuse(clapbind::text::kInvalidParamId);
        const auto index = i.plugin->shared->ids.index_of(id);
        if (!index) return false;
        const auto utf8 = clapbind::read_utf8(text);
        if (!utf8) return false;
        const auto v = i.plugin->shared->params[*index].text_to_value(*utf8);
        if (!v) return false;
        *value = static_cast<double>(*v);
        return true;
    });
}

void Plugin::flush_params(const clap_plugin* object, const clap_input_events* in, const clap_output_events* out) {
    glue::call_void(object, Needs::Ready, Activity::Any, [&](Instance& i) -> Reply<glue::Done> {
        // Without the output list the editor's queued edits would be lost; they
        // wait in the ring for a call that has one.
        if (!in) return Reply<glue::Done>::misuse(clapbind::null_pointer_text("clap_input_events"));
        if (!out) return Reply<glue::Done>::misuse(clapbind::null_pointer_text("clap_output_events"));
        Plugin& p = *i.plugin;
        if (p.is_active()) p.processor->flush_params(in, out);
        else p.main.flush_params(in, out);
        return glue::Done{};
    });
}

const clap_plugin_params params_extension{
    &Plugin::params_count, &Plugin::param_info,    &Plugin::param_value,
    &Plugin::value_to_text, &Plugin::text_to_value, &Plugin::flush_params,
};
