// CLAP parameters as VST 3 sees them: one VST 3 parameter per CLAP parameter
// with the same id, normalized = (plain - min) / (max - min), stepped
// parameters as lists of max - min steps. ParamList::read once after init;
// the audio thread reads only ids and ranges, which change only while inactive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clap/clap.h"
#include "platform/vst3/controller.h"

namespace vst3 {

struct ParamEntry {
    clap_id id = CLAP_INVALID_ID;
    uint32_t flags = 0;  // CLAP_PARAM_* bits
    void* cookie = nullptr;
    double min = 0;
    double max = 0;
    double def = 0;
    std::string name;

    bool stepped() const { return (flags & CLAP_PARAM_IS_STEPPED) != 0; }
    // Discrete steps of a stepped parameter (max - min, rounded); 0 when continuous.
    int32 step_count() const;
};

namespace param {

// Plain → normalized, clamped to 0..1; 0 for an empty or broken range.
double to_normalized(const ParamEntry& p, double plain);
// Normalized → plain. Stepped values use VST 3's equal buckets:
// min + min(steps, floor(normalized × (steps + 1))).
double to_plain(const ParamEntry& p, double normalized);
// The VST 3 description: title, flags, step count and default.
void fill_info(const ParamEntry& p, ParameterInfo& info);

}  // namespace param

class ParamList {
public:
    ParamList() = default;
    // [main-thread] The plug-in's parameters in its own order; entries with
    // the invalid id or a repeated id are left out.
    static ParamList read(const clap_plugin_t* plugin, const clap_plugin_params_t* params);

    size_t size() const { return entries_.size(); }
    const ParamEntry& at(size_t index) const { return entries_[index]; }
    // [any thread] By id; -1 when no parameter has it.
    int32 index_of(clap_id id) const;
    const ParamEntry* find(clap_id id) const {
        int32 i = index_of(id);
        return i < 0 ? nullptr : &entries_[size_t(i)];
    }
    // [main-thread] Takes names from a fresh read; ranges and ids stay.
    void update_names(const ParamList& fresh);

private:
    std::vector<ParamEntry> entries_;
    std::vector<std::pair<clap_id, int32>> by_id_;  // sorted by id
};

}  // namespace vst3
