/*
 * Turns the plug-in's CLAP audio ports into two lists of buses, inputs and outputs, and answers
 * the host's bus questions and arrangement requests from them. read clears and refills both lists,
 * each bus starting at the default arrangement for its clamped channel count. count, info,
 * activate and arrangement find a bus by direction and index through side, answering 0 or
 * kInvalidArgument for anything outside the lists. arrange checks every requested arrangement
 * before storing any, so a refusal leaves the buses unchanged, except for a mixed main pair.
 */
#include "platform/vst3/buses.h"

#include <algorithm>

#include "platform/vst3/strings.h"

namespace vst3 {

namespace {

// read clamps each port to this many channels, and default_arrangement gives all bits set from 64
// channels on.
constexpr uint32 kMaxChannels = 64;

// A port of one or two channels takes mono, and stereo only with exactly two: a 1-channel port
// refuses stereo. A wider port takes only its own default mask, so a 5-channel port accepts 31 and
// nothing else.
bool arrangement_allowed(uint32 port_channels, SpeakerArrangement a) {
    if (port_channels <= 2) return a == speaker::kMono || (a == speaker::kStereo && port_channels == 2);
    return a == default_arrangement(port_channels);
}

}  // namespace

SpeakerArrangement default_arrangement(uint32 channels) {
    if (channels == 0) return speaker::kEmpty;
    if (channels == 1) return speaker::kMono;
    if (channels == 2) return speaker::kStereo;
    // From 64 channels on, the mask is all ones, because shifting 1 by the full width of the mask
    // is undefined.
    if (channels >= 64) return ~SpeakerArrangement(0);
    // The low `channels` bits are set: 3 channels give (1 << 3) - 1 = 7.
    return (SpeakerArrangement(1) << channels) - 1;
}

void BusMap::read(const clap_plugin_t* plugin, const clap_plugin_audio_ports_t* ports) {
    inputs_.clear();
    outputs_.clear();
    // Without the extension or either callback, both lists stay empty.
    if (!ports || !ports->count || !ports->get) return;
    for (bool is_input : {true, false}) {
        auto& buses = is_input ? inputs_ : outputs_;
        const uint32_t n = ports->count(plugin, is_input);
        for (uint32_t i = 0; i < n; ++i) {
            clap_audio_port_info_t port{};
            // A port the plug-in does not describe is skipped, so from then on bus indexes no
            // longer match port indexes.
            if (!ports->get(plugin, i, is_input, &port)) continue;
            Bus b;
            b.name = std::string(utf8::view(port.name, sizeof port.name));
            b.port_id = port.id;
            b.port_channels = std::min(port.channel_count, kMaxChannels);
            b.in_place_pair = port.in_place_pair;
            b.main = (port.flags & CLAP_AUDIO_PORT_IS_MAIN) != 0;
            // Only main ports start active; activate turns the others on.
            b.active = b.main;
            b.arrangement = default_arrangement(b.port_channels);
            buses.push_back(std::move(b));
        }
    }
}

int32 BusMap::count(MediaType type, BusDirection dir) const {
    const auto* buses = side(dir);
    // side is null for a direction that is neither input nor output.
    return type == kAudio && buses ? int32(buses->size()) : 0;
}

tresult BusMap::info(MediaType type, BusDirection dir, int32 index, BusInfo& out) const {
    const auto* buses = side(dir);
    if (type != kAudio || !buses || index < 0 || size_t(index) >= buses->size()) return kInvalidArgument;
    const Bus& b = (*buses)[size_t(index)];
    out = {};
    out.media_type = kAudio;
    out.direction = dir;
    // The count comes from the current arrangement, not the port: a 2-channel port arranged mono
    // reports 1.
    out.channel_count = speaker::channel_count(b.arrangement);
    utf16::copy_utf8(out.name, 128, b.name);
    out.bus_type = b.main ? kMain : kAux;
    out.flags = b.main ? uint32(BusInfo::kDefaultActive) : 0u;
    return kResultOk;
}

tresult BusMap::activate(MediaType type, BusDirection dir, int32 index, TBool state) {
    auto* buses = side(dir);
    if (type != kAudio || !buses || index < 0 || size_t(index) >= buses->size()) return kInvalidArgument;
    (*buses)[size_t(index)].active = state != 0;
    return kResultOk;
}

tresult BusMap::arrangement(BusDirection dir, int32 index, SpeakerArrangement& out) const {
    const auto* buses = side(dir);
    if (!buses || index < 0 || size_t(index) >= buses->size()) return kInvalidArgument;
    out = (*buses)[size_t(index)].arrangement;
    return kResultOk;
}

tresult BusMap::arrange(const SpeakerArrangement* inputs, int32 num_ins, const SpeakerArrangement* outputs,
                        int32 num_outs) {
    if (num_ins < 0 || num_outs < 0 || size_t(num_ins) != inputs_.size() || size_t(num_outs) != outputs_.size())
        return kResultFalse;
    for (int32 i = 0; i < num_ins; ++i)
        if (!arrangement_allowed(inputs_[size_t(i)].port_channels, inputs[i])) return kResultFalse;
    for (int32 i = 0; i < num_outs; ++i)
        if (!arrangement_allowed(outputs_[size_t(i)].port_channels, outputs[i])) return kResultFalse;
    // The main pair is served evenly only at one width both ways. A mixed request (mono
    // in, stereo out) is refused with the buses adapted to the output's width, which the
    // host reads back and falls back to.
    const bool mixed =
        num_ins > 0 && num_outs > 0 && speaker::channel_count(inputs[0]) != speaker::channel_count(outputs[0]);
    // In the mixed case the input's main port must also accept the output's arrangement. A
    // 2-channel input with mono in and stereo out passes; a 1-channel input refuses stereo, so the
    // call returns with nothing changed.
    if (mixed && !arrangement_allowed(inputs_[0].port_channels, outputs[0])) return kResultFalse;
    // Arrangements are stored only after every check has passed.
    for (int32 i = 0; i < num_ins; ++i) inputs_[size_t(i)].arrangement = inputs[i];
    for (int32 i = 0; i < num_outs; ++i) outputs_[size_t(i)].arrangement = outputs[i];
    if (mixed) {
        // Mono in and stereo out leave both main buses stereo, and the call still answers
        // kResultFalse so the host reads them back.
        inputs_[0].arrangement = outputs[0];
        return kResultFalse;
    }
    return kResultOk;
}

}  // namespace vst3
