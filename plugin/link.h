// AudioLink: the consuming end of the bridge plus the host gesture state. It turns
// the editor's LinkMessages into Engine values and CLAP output events, so every
// edit reaches the host as gesture begin, values and gesture end.
//
//   AudioLink link(std::move(audio_end));            // PluginMain::new
//   clapbind::OutputEventList out(process->out_events);
//   link.process_step(table, 38, out, engine);        // each process / active flush
//   link.flush_to_host(table, 38, out);               // inactive parameter flush
//
// Exactly one thread runs these at a time: whoever holds the AudioLink.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "bridge/native.h"
#include "engine/engine.h"
#include "model/param.h"
#include "platform/clap/event_list.h"

class AudioLink {
public:
    // [main-thread] No gesture open.
    explicit AudioLink(BridgeAudioEnd end);

    // [audio-thread] no allocation, no lock
    // A pushed state is taken silently and closes every open gesture; then an
    // overflow resends the values it lost that the host was not told and opens or
    // closes the host's gestures as the editor has them; then the queued messages
    // reach the Engine and the host. Fault for an index at or above count, the
    // table's size or the bridge's value count.
    void process_step(ParamTable table, uint32_t count, const clapbind::OutputEventList& out, Engine& engine);

    // [main-thread, inactive] The same without an Engine: a pushed state only
    // replaces the audio side's copy (activate builds the Engine from it).
    void flush_to_host(ParamTable table, uint32_t count, const clapbind::OutputEventList& out);

    BridgeAudioEnd& end() { return end_; }
    const BridgeAudioEnd& end() const { return end_; }

    // Whether the host has been told of an open gesture on parameter i.
    bool gesture_open(uint32_t i) const { return i < gestures_.size() && gestures_[i] != 0; }

private:
    struct Target;
    uint32_t limit(ParamTable table, uint32_t count) const;
    void apply_message(const LinkMessage& m, const Target& t, Engine* engine);
    void forward_message(const LinkMessage& m, const Target& t) { apply_message(m, t, nullptr); }
    // After an overflow: the host's gesture on i opened while the editor's is open,
    // the lost value told (inside a gesture of its own when none is open), the host's
    // gesture closed while the editor's is.
    void resend(uint32_t i, std::optional<float> value, bool editor_gesture, const Target& t, Engine* engine);
    void close_gestures(const Target& t);

    BridgeAudioEnd end_;
    std::vector<uint8_t> gestures_;  // 1 while the host knows of an open gesture
};
