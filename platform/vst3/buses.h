// The plug-in's CLAP audio ports as VST 3 audio buses: one bus per port, main ports
// active by default, mono and stereo arrangements for ports of up to two channels (a
// wider port keeps its own layout), and the main pair at one width both ways.
//
//   buses.read(plugin, ports);                      // [main-thread] after init
//   buses.count(kAudio, kInput); buses.info(...);   // [main-thread] the host's questions
//   buses.arrange(ins, n, outs, m);                 // [main-thread, inactive] setBusArrangements
//   buses.inputs()[i].arrangement                   // activation sizes by it; read-only while active
#pragma once

#include <string>
#include <vector>

#include "platform/clap/clap.h"
#include "platform/vst3/processor.h"

namespace vst3 {

struct Bus {
    std::string name;
    clap_id port_id = CLAP_INVALID_ID;
    uint32 port_channels = 0;  // at most 64
    clap_id in_place_pair = CLAP_INVALID_ID;
    bool main = false;
    bool active = false;
    SpeakerArrangement arrangement = speaker::kEmpty;
};

class BusMap {
public:
    // [main-thread] The plug-in's ports (none without the extension), each at its
    // channel count's default arrangement.
    void read(const clap_plugin_t* plugin, const clap_plugin_audio_ports_t* ports);

    // [main-thread] 0 for any media type but audio, and for a direction that is neither.
    int32 count(MediaType type, BusDirection dir) const;
    // [main-thread] kInvalidArgument for a bus that is not there.
    tresult info(MediaType type, BusDirection dir, int32 index, BusInfo& out) const;
    tresult activate(MediaType type, BusDirection dir, int32 index, TBool state);
    tresult arrangement(BusDirection dir, int32 index, SpeakerArrangement& out) const;
    // [main-thread, inactive] The host's arrangements: kResultOk when taken as asked;
    // kResultFalse when refused (counts that differ from the buses', an arrangement a
    // port cannot take), nothing changed, or for a mixed main pair (mono in, stereo out),
    // the buses adapted to the output's width, which the host reads back. The pointers
    // are checked by the caller.
    tresult arrange(const SpeakerArrangement* inputs, int32 num_ins, const SpeakerArrangement* outputs,
                    int32 num_outs);

    const std::vector<Bus>& inputs() const { return inputs_; }
    const std::vector<Bus>& outputs() const { return outputs_; }

private:
    std::vector<Bus>* side(BusDirection dir) { return dir == kInput ? &inputs_ : dir == kOutput ? &outputs_ : nullptr; }
    const std::vector<Bus>* side(BusDirection dir) const {
        return dir == kInput ? &inputs_ : dir == kOutput ? &outputs_ : nullptr;
    }

    std::vector<Bus> inputs_;
    std::vector<Bus> outputs_;
};

// The arrangement a bus of `channels` channels has before the host asks for another.
SpeakerArrangement default_arrangement(uint32 channels);

}  // namespace vst3
