// CLAP event records and the host's event lists.
// Every event starts with clap_event_header; read header.space_id and
// header.type (and check header.size) before casting to a concrete record.
// Input lists are read in process/flush; output lists take try_push copies.
#pragma once

#include "platform/clap/abi.h"

extern "C" {

// --- header ---------------------------------------------------------------

typedef struct clap_event_header {
    uint32_t size;      // bytes of the whole event, header included
    uint32_t time;      // sample offset inside the block
    uint16_t space_id;  // CLAP_CORE_EVENT_SPACE_ID for the types below
    uint16_t type;
    uint32_t flags;     // clap_event_flags
} clap_event_header_t;

inline constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

typedef uint32_t clap_event_flags;
enum : uint32_t {
    CLAP_EVENT_IS_LIVE = 1u << 0,      // played live, not from a sequence
    CLAP_EVENT_DONT_RECORD = 1u << 1,  // the host should not record it
};

// Event types of the core space.
enum : uint16_t {
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

// --- notes ----------------------------------------------------------------

// NOTE_ON, NOTE_OFF, NOTE_CHOKE, NOTE_END. -1 in an id field is a wildcard.
typedef struct clap_event_note {
    clap_event_header_t header;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;  // 0..15
    int16_t key;      // 0..127
    double velocity;  // 0..1
} clap_event_note_t;

typedef int32_t clap_note_expression;
enum : int32_t {
    CLAP_NOTE_EXPRESSION_VOLUME = 0,      // x >= 0, linear gain
    CLAP_NOTE_EXPRESSION_PAN = 1,         // 0 left .. 1 right
    CLAP_NOTE_EXPRESSION_TUNING = 2,      // semitones
    CLAP_NOTE_EXPRESSION_VIBRATO = 3,     // 0..1
    CLAP_NOTE_EXPRESSION_EXPRESSION = 4,  // 0..1
    CLAP_NOTE_EXPRESSION_BRIGHTNESS = 5,  // 0..1
    CLAP_NOTE_EXPRESSION_PRESSURE = 6,    // 0..1
};

typedef struct clap_event_note_expression {
    clap_event_header_t header;
    clap_note_expression expression_id;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
} clap_event_note_expression_t;

// --- parameters -----------------------------------------------------------

// A new plain value. note_id/port_index/channel/key of -1 address all voices.
typedef struct clap_event_param_value {
    clap_event_header_t header;
    clap_id param_id;
    void* cookie;  // clap_param_info.cookie, or null
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
} clap_event_param_value_t;

// A modulation offset on top of the value, same addressing.
typedef struct clap_event_param_mod {
    clap_event_header_t header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double amount;
} clap_event_param_mod_t;

// PARAM_GESTURE_BEGIN and PARAM_GESTURE_END: a user adjustment starts or ends.
typedef struct clap_event_param_gesture {
    clap_event_header_t header;
    clap_id param_id;
} clap_event_param_gesture_t;

// --- transport ------------------------------------------------------------

enum : uint32_t {
    CLAP_TRANSPORT_HAS_TEMPO = 1u << 0,
    CLAP_TRANSPORT_HAS_BEATS_TIMELINE = 1u << 1,
    CLAP_TRANSPORT_HAS_SECONDS_TIMELINE = 1u << 2,
    CLAP_TRANSPORT_HAS_TIME_SIGNATURE = 1u << 3,
    CLAP_TRANSPORT_IS_PLAYING = 1u << 4,
    CLAP_TRANSPORT_IS_RECORDING = 1u << 5,
    CLAP_TRANSPORT_IS_LOOP_ACTIVE = 1u << 6,
    CLAP_TRANSPORT_IS_WITHIN_PRE_ROLL = 1u << 7,
};

typedef struct clap_event_transport {
    clap_event_header_t header;
    uint32_t flags;  // CLAP_TRANSPORT_* bits say which fields are meaningful

    clap_beattime song_pos_beats;
    clap_sectime song_pos_seconds;

    double tempo;      // beats per minute
    double tempo_inc;  // tempo change per sample until the next transport event

    clap_beattime loop_start_beats;
    clap_beattime loop_end_beats;
    clap_sectime loop_start_seconds;
    clap_sectime loop_end_seconds;

    clap_beattime bar_start;  // start of the current bar
    int32_t bar_number;       // bar at song position 0 is bar 0

    uint16_t tsig_num;
    uint16_t tsig_denom;
} clap_event_transport_t;

// --- MIDI -----------------------------------------------------------------

typedef struct clap_event_midi {
    clap_event_header_t header;
    uint16_t port_index;
    uint8_t data[3];
} clap_event_midi_t;

typedef struct clap_event_midi_sysex {
    clap_event_header_t header;
    uint16_t port_index;
    const uint8_t* buffer;  // borrowed for the duration of the call
    uint32_t size;
} clap_event_midi_sysex_t;

typedef struct clap_event_midi2 {
    clap_event_header_t header;
    uint16_t port_index;
    uint32_t data[4];
} clap_event_midi2_t;

// --- event lists ----------------------------------------------------------

// The host's sorted list of this block's incoming events.
typedef struct clap_input_events {
    void* ctx;  // host-owned
    // [audio-thread, or main-thread in an inactive flush]
    uint32_t(CLAP_ABI* size)(const struct clap_input_events* list);
    // Null for an index the host cannot answer; the event is the host's.
    const clap_event_header_t*(CLAP_ABI* get)(const struct clap_input_events* list, uint32_t index);
} clap_input_events_t;

// The host's sink for events the plug-in produces; it copies the event.
typedef struct clap_output_events {
    void* ctx;  // host-owned
    // False when the host could not take the event (its queue is full).
    bool(CLAP_ABI* try_push)(const struct clap_output_events* list, const clap_event_header_t* event);
} clap_output_events_t;

}  // extern "C"

// x64 layouts the host relies on.
static_assert(sizeof(clap_event_header) == 16);
static_assert(offsetof(clap_event_header, time) == 4);
static_assert(offsetof(clap_event_header, space_id) == 8);
static_assert(offsetof(clap_event_header, type) == 10);
static_assert(offsetof(clap_event_header, flags) == 12);

static_assert(sizeof(clap_event_note) == 40);
static_assert(offsetof(clap_event_note, velocity) == 32);
static_assert(sizeof(clap_event_note_expression) == 40);
static_assert(offsetof(clap_event_note_expression, value) == 32);

static_assert(sizeof(clap_event_param_value) == 56);
static_assert(offsetof(clap_event_param_value, param_id) == 16);
static_assert(offsetof(clap_event_param_value, cookie) == 24);
static_assert(offsetof(clap_event_param_value, note_id) == 32);
static_assert(offsetof(clap_event_param_value, port_index) == 36);
static_assert(offsetof(clap_event_param_value, channel) == 38);
static_assert(offsetof(clap_event_param_value, key) == 40);
static_assert(offsetof(clap_event_param_value, value) == 48);
static_assert(sizeof(clap_event_param_mod) == 56);
static_assert(offsetof(clap_event_param_mod, amount) == 48);
static_assert(sizeof(clap_event_param_gesture) == 20);

static_assert(sizeof(clap_event_transport) == 104);
static_assert(offsetof(clap_event_transport, flags) == 16);
static_assert(offsetof(clap_event_transport, song_pos_beats) == 24);
static_assert(offsetof(clap_event_transport, tempo) == 40);
static_assert(offsetof(clap_event_transport, loop_start_beats) == 56);
static_assert(offsetof(clap_event_transport, bar_start) == 88);
static_assert(offsetof(clap_event_transport, bar_number) == 96);
static_assert(offsetof(clap_event_transport, tsig_num) == 100);
static_assert(offsetof(clap_event_transport, tsig_denom) == 102);

static_assert(sizeof(clap_event_midi) == 24);
static_assert(offsetof(clap_event_midi, data) == 18);
static_assert(sizeof(clap_event_midi_sysex) == 40);
static_assert(offsetof(clap_event_midi_sysex, buffer) == 24);
static_assert(offsetof(clap_event_midi_sysex, size) == 32);
static_assert(sizeof(clap_event_midi2) == 36);
static_assert(offsetof(clap_event_midi2, data) == 20);

static_assert(sizeof(clap_input_events) == 24);
static_assert(sizeof(clap_output_events) == 16);
