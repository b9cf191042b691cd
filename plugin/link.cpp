#include "plugin/link.h"

#include <algorithm>
#include <string>

#include "base/fault.h"

struct AudioLink::Target {
    ParamTable table;
    uint32_t limit;  // indices below it have a spec and a gesture byte
    const clapbind::OutputEventList& out;

    clap_id id_of(uint32_t index) const {
        if (index >= limit)
            fault("link message for parameter " + std::to_string(index) + " of " +
                  std::to_string(limit));
        return table[index].id;
    }
};

AudioLink::AudioLink(BridgeAudioEnd end) : end_(std::move(end)), gestures_(end_.count(), 0) {}

uint32_t AudioLink::limit(ParamTable table, uint32_t count) const {
    return static_cast<uint32_t>(std::min<size_t>({count, table.size(), gestures_.size()}));
}

void AudioLink::process_step(ParamTable table, uint32_t count, const clapbind::OutputEventList& out,
                             Engine& engine) {
    const Target t{table, limit(table, count), out};
    // A loaded state ends every gesture; the editor opens new ones for the drags that
    // go on, after the load's marker, so they reach the host as their own pairs.
    if (end_.reload_silently([&](uint32_t i, float v) { engine.set_param(i, v); })) close_gestures(t);
    // An overflow reload keeps the gestures as the editor has them: a drag stays one.
    end_.drain([&](uint32_t i, std::optional<float> v, bool open) { resend(i, v, open, t, &engine); },
               [&](const LinkMessage& m) { apply_message(m, t, &engine); });
}

void AudioLink::flush_to_host(ParamTable table, uint32_t count, const clapbind::OutputEventList& out) {
    const Target t{table, limit(table, count), out};
    if (end_.reload_silently([](uint32_t, float) {})) close_gestures(t);
    end_.drain([&](uint32_t i, std::optional<float> v, bool open) { resend(i, v, open, t, nullptr); },
               [&](const LinkMessage& m) { forward_message(m, t); });
}

void AudioLink::apply_message(const LinkMessage& m, const Target& t, Engine* engine) {
    switch (m.kind) {
        case LinkKind::GestureBegin: {
            const clap_id id = t.id_of(m.index);
            if (gestures_[m.index] != 0) return;
            gestures_[m.index] = 1;
            t.out.push_gesture_begin(id);  // a refused push is not retried
            return;
        }
        case LinkKind::GestureEnd: {
            const clap_id id = t.id_of(m.index);
            if (gestures_[m.index] == 0) return;
            gestures_[m.index] = 0;
            t.out.push_gesture_end(id);
            return;
        }
        case LinkKind::Value: {
            const clap_id id = t.id_of(m.index);
            if (engine) engine->set_param(m.index, m.value);
            t.out.push_param_value(id, static_cast<double>(m.value));
            return;
        }
        case LinkKind::PageSelection:  // the audio side keeps no page state
        case LinkKind::PresetLoad:
        case LinkKind::Marker:
            return;
    }
    // Unknown kinds come from no sender of ours; nothing to do on the audio side.
}

void AudioLink::resend(uint32_t i, std::optional<float> value, bool editor_gesture, const Target& t, Engine* engine) {
    // A value lost outside a gesture gets one of its own.
    if (value || editor_gesture) apply_message(LinkMessage::gesture_begin(i), t, engine);
    if (value) apply_message(LinkMessage::value_of(i, *value), t, engine);
    if (!editor_gesture) apply_message(LinkMessage::gesture_end(i), t, engine);
}

void AudioLink::close_gestures(const Target& t) {
    for (uint32_t i = 0; i < gestures_.size(); ++i) {
        if (gestures_[i] == 0) continue;
        gestures_[i] = 0;
        t.out.push_gesture_end(t.id_of(i));
    }
}
