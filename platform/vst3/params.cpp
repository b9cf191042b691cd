#include "platform/vst3/params.h"

#include <algorithm>
#include <cmath>

#include "platform/vst3/strings.h"

namespace vst3 {

int32 ParamEntry::step_count() const {
    if (!stepped()) return 0;
    double span = max - min;
    if (!std::isfinite(span) || span <= 0) return 0;
    return int32(std::min(std::round(span), 2147483647.0));
}

namespace param {

double to_normalized(const ParamEntry& p, double plain) {
    double span = p.max - p.min;
    if (!std::isfinite(span) || span <= 0 || !std::isfinite(plain)) return 0;
    return std::clamp((plain - p.min) / span, 0.0, 1.0);
}

double to_plain(const ParamEntry& p, double normalized) {
    double span = p.max - p.min;
    if (!std::isfinite(span) || span <= 0) return p.min;
    double n = std::isfinite(normalized) ? std::clamp(normalized, 0.0, 1.0) : 0.0;
    if (int32 steps = p.step_count(); steps > 0)
        return p.min + std::min(double(steps), std::floor(n * (double(steps) + 1)));
    return p.min + n * span;
}

void fill_info(const ParamEntry& p, ParameterInfo& info) {
    info = {};
    info.id = p.id;
    utf16::copy_utf8(info.title, 128, p.name);
    utf16::copy_utf8(info.short_title, 128, p.name);
    info.units[0] = 0;
    info.step_count = p.step_count();
    info.default_normalized_value = to_normalized(p, p.def);
    info.unit_id = kRootUnitId;
    int32 flags = 0;
    if (p.flags & CLAP_PARAM_IS_AUTOMATABLE) flags |= ParameterInfo::kCanAutomate;
    if (p.flags & CLAP_PARAM_IS_READONLY) flags |= ParameterInfo::kIsReadOnly;
    if (p.flags & CLAP_PARAM_IS_PERIODIC) flags |= ParameterInfo::kIsWrapAround;
    if (p.stepped() && info.step_count > 0) flags |= ParameterInfo::kIsList;
    if (p.flags & CLAP_PARAM_IS_HIDDEN) flags |= ParameterInfo::kIsHidden;
    if (p.flags & CLAP_PARAM_IS_BYPASS) flags |= ParameterInfo::kIsBypass;
    info.flags = flags;
}

}  // namespace param

ParamList ParamList::read(const clap_plugin_t* plugin, const clap_plugin_params_t* params) {
    ParamList list;
    if (!plugin || !params || !params->count || !params->get_info) return list;
    uint32_t n = params->count(plugin);
    for (uint32_t i = 0; i < n; ++i) {
        clap_param_info_t info{};
        if (!params->get_info(plugin, i, &info)) continue;
        if (info.id == CLAP_INVALID_ID || list.index_of(info.id) >= 0) continue;
        ParamEntry e;
        e.id = info.id;
        e.flags = info.flags;
        e.cookie = info.cookie;
        e.min = info.min_value;
        e.max = info.max_value;
        e.def = info.default_value;
        e.name = std::string(utf8::view(info.name, sizeof info.name));
        auto index = int32(list.entries_.size());
        list.entries_.push_back(std::move(e));
        auto at = std::lower_bound(list.by_id_.begin(), list.by_id_.end(), std::pair{info.id, index});
        list.by_id_.insert(at, {info.id, index});
    }
    return list;
}

int32 ParamList::index_of(clap_id id) const {
    auto at = std::lower_bound(by_id_.begin(), by_id_.end(), id,
                               [](const std::pair<clap_id, int32>& e, clap_id key) { return e.first < key; });
    return at != by_id_.end() && at->first == id ? at->second : -1;
}

void ParamList::update_names(const ParamList& fresh) {
    for (auto& e : entries_)
        if (const ParamEntry* f = fresh.find(e.id)) e.name = f->name;
}

}  // namespace vst3
