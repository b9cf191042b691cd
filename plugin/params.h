// The "clap.params" extension: 38 parameters by stable id, their plain values
// (f64 at the boundary, f32 inside), value texts both ways, and the flush that
// exchanges parameter events while the host is not processing (active: the
// processing road's; inactive: PluginMain's). Also the one reading of a host
// parameter event that both the road and the flushes use.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "model/param.h"
#include "platform/clap/events.h"
#include "platform/clap/ext/params.h"

// The parameter index and sanitized plain value a host event sets: only a core
// PARAM_VALUE of full size with a known id and a finite value counts (a NaN or
// an infinity would pass every clamp and poison the filters); note id, port,
// channel, key and cookie are ignored. [audio-thread] no allocation, no lock
std::optional<std::pair<uint32_t, float>> param_event_value(const clap_event_header& event, const ParamIdMap& ids,
                                                            ParamTable table) noexcept;

// A host's f64 as f32; values beyond the f32 range become infinities, NaN stays.
float narrow_to_f32(double value) noexcept;

// CLAP's record for one spec: flags AUTOMATABLE (or HIDDEN), plus STEPPED|ENUM
// for Choice and Toggle; the name cut to 255 bytes; plain min, max and default.
void fill_param_info(const ParamSpec& spec, clap_param_info& info) noexcept;

// The extension table get_extension answers for "clap.params".
extern const clap_plugin_params params_extension;
