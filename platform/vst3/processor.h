// The audio side of a VST 3 plug-in: the component with its buses and state,
// the audio processor with its process record, parameter change queues and
// event lists, and the process-context requirements.
// Host order: initialize → buses (setBusArrangements, activateBus) →
// setupProcessing → setActive(true) → setProcessing(true) → process … →
// setProcessing(false) → setActive(false) → terminate.
#pragma once

#include "platform/vst3/funknown.h"

namespace vst3 {

// --- buses ------------------------------------------------------------------

enum MediaTypes : int32 { kAudio = 0, kEvent = 1 };
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };
enum IoModes : int32 { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };

struct BusInfo {
    enum BusFlags : uint32 {
        kDefaultActive = 1 << 0,
        kIsControlVoltage = 1 << 1,
    };

    MediaType media_type;
    BusDirection direction;
    int32 channel_count;
    String128 name;
    BusType bus_type;
    uint32 flags;
};

struct RoutingInfo {
    MediaType media_type;
    int32 bus_index;
    int32 channel;  // -1: all channels
};

// --- speaker arrangements -----------------------------------------------------

namespace speaker {
inline constexpr SpeakerArrangement kL = 1ull << 0;
inline constexpr SpeakerArrangement kR = 1ull << 1;
inline constexpr SpeakerArrangement kC = 1ull << 2;
inline constexpr SpeakerArrangement kLfe = 1ull << 3;
inline constexpr SpeakerArrangement kM = 1ull << 19;

inline constexpr SpeakerArrangement kEmpty = 0;
inline constexpr SpeakerArrangement kMono = kM;
inline constexpr SpeakerArrangement kStereo = kL | kR;

// One channel per speaker bit.
constexpr int32 channel_count(SpeakerArrangement a) {
    int32 n = 0;
    for (; a; a &= a - 1) ++n;
    return n;
}
}  // namespace speaker

class IComponent : public IPluginBase {
public:
    // kResultTrue with the controller's class id, or kResultFalse when the
    // component is its own controller.
    virtual tresult VST3_API getControllerClassId(TUID class_id) = 0;
    virtual tresult VST3_API setIoMode(IoMode mode) = 0;
    virtual int32 VST3_API getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult VST3_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    virtual tresult VST3_API getRoutingInfo(RoutingInfo& in_info, RoutingInfo& out_info) = 0;
    virtual tresult VST3_API activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    virtual tresult VST3_API setActive(TBool state) = 0;
    virtual tresult VST3_API setState(IBStream* state) = 0;
    virtual tresult VST3_API getState(IBStream* state) = 0;

    static constexpr Uid iid = Uid::from_words(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
};

// --- processing ---------------------------------------------------------------

enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };

// getTailSamples answers.
inline constexpr uint32 kNoTail = 0;
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFF;

struct ProcessSetup {
    int32 process_mode;
    int32 symbolic_sample_size;
    int32 max_samples_per_block;
    SampleRate sample_rate;
};

struct AudioBusBuffers {
    int32 num_channels;
    uint64 silence_flags;  // bit k: channel k is silent
    union {
        Sample32** channel_buffers32;
        Sample64** channel_buffers64;
    };
};

struct Chord {
    uint8 key_note;
    uint8 root_note;
    int16 chord_mask;
};

struct FrameRate {
    uint32 frames_per_second;
    uint32 flags;
};

struct ProcessContext {
    enum StatesAndFlags : uint32 {
        kPlaying = 1 << 1,
        kCycleActive = 1 << 2,
        kRecording = 1 << 3,
        kSystemTimeValid = 1 << 8,
        kProjectTimeMusicValid = 1 << 9,
        kTempoValid = 1 << 10,
        kBarPositionValid = 1 << 11,
        kCycleValid = 1 << 12,
        kTimeSigValid = 1 << 13,
        kSmpteValid = 1 << 14,
        kClockValid = 1 << 15,
        kContTimeValid = 1 << 17,
        kChordValid = 1 << 18,
    };

    uint32 state;
    double sample_rate;
    TSamples project_time_samples;
    int64 system_time;
    TSamples continous_time_samples;
    TQuarterNotes project_time_music;
    TQuarterNotes bar_position_music;
    TQuarterNotes cycle_start_music;
    TQuarterNotes cycle_end_music;
    double tempo;
    int32 time_sig_numerator;
    int32 time_sig_denominator;
    Chord chord;
    int32 smpte_offset_subframes;
    FrameRate frame_rate;
    int32 samples_to_next_clock;
};

// One parameter's changes inside a block, by sample offset.
class IParamValueQueue : public FUnknown {
public:
    virtual ParamID VST3_API getParameterId() = 0;
    virtual int32 VST3_API getPointCount() = 0;
    virtual tresult VST3_API getPoint(int32 index, int32& sample_offset, ParamValue& value) = 0;
    virtual tresult VST3_API addPoint(int32 sample_offset, ParamValue value, int32& index) = 0;

    static constexpr Uid iid = Uid::from_words(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
};

class IParameterChanges : public FUnknown {
public:
    virtual int32 VST3_API getParameterCount() = 0;
    virtual IParamValueQueue* VST3_API getParameterData(int32 index) = 0;
    // The queue of id (made when missing), its index in *index; null when full.
    virtual IParamValueQueue* VST3_API addParameterData(const ParamID& id, int32& index) = 0;

    static constexpr Uid iid = Uid::from_words(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
};

// --- events ---------------------------------------------------------------------

struct NoteOnEvent {
    int16 channel;
    int16 pitch;
    float tuning;
    float velocity;
    int32 length;
    int32 note_id;
};

struct NoteOffEvent {
    int16 channel;
    int16 pitch;
    float velocity;
    int32 note_id;
    float tuning;
};

struct DataEvent {
    uint32 size;
    uint32 type;
    const uint8* bytes;
};

struct Event {
    enum EventFlags : uint16 { kIsLive = 1 << 0, kUserReserved1 = 1 << 14, kUserReserved2 = 1 << 15 };
    enum EventTypes : uint16 {
        kNoteOnEvent = 0,
        kNoteOffEvent = 1,
        kDataEvent = 2,
        kPolyPressureEvent = 3,
        kNoteExpressionValueEvent = 4,
        kNoteExpressionTextEvent = 5,
        kChordEvent = 6,
        kScaleEvent = 7,
        kLegacyMIDICCOutEvent = 65535,
    };

    int32 bus_index;
    int32 sample_offset;
    TQuarterNotes ppq_position;
    uint16 flags;
    uint16 type;
    // The largest member of VST 3's event union is 24 bytes with a pointer.
    union {
        NoteOnEvent note_on;
        NoteOffEvent note_off;
        DataEvent data;
        struct {
            uint8 bytes[16];
            const void* pointer;
        } raw;
    };
};

class IEventList : public FUnknown {
public:
    virtual int32 VST3_API getEventCount() = 0;
    virtual tresult VST3_API getEvent(int32 index, Event& e) = 0;
    virtual tresult VST3_API addEvent(Event& e) = 0;

    static constexpr Uid iid = Uid::from_words(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
};

struct ProcessData {
    int32 process_mode;
    int32 symbolic_sample_size;
    int32 num_samples;
    int32 num_inputs;   // audio buses
    int32 num_outputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* input_parameter_changes;
    IParameterChanges* output_parameter_changes;
    IEventList* input_events;
    IEventList* output_events;
    ProcessContext* process_context;  // may be null
};

class IAudioProcessor : public FUnknown {
public:
    virtual tresult VST3_API setBusArrangements(SpeakerArrangement* inputs, int32 num_ins,
                                                SpeakerArrangement* outputs, int32 num_outs) = 0;
    virtual tresult VST3_API getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    virtual tresult VST3_API canProcessSampleSize(int32 symbolic_sample_size) = 0;
    virtual uint32 VST3_API getLatencySamples() = 0;
    virtual tresult VST3_API setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult VST3_API setProcessing(TBool state) = 0;
    virtual tresult VST3_API process(ProcessData& data) = 0;
    virtual uint32 VST3_API getTailSamples() = 0;

    static constexpr Uid iid = Uid::from_words(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
};

class IProcessContextRequirements : public FUnknown {
public:
    enum Flags : uint32 {
        kNeedSystemTime = 1 << 0,
        kNeedContinousTimeSamples = 1 << 1,
        kNeedProjectTimeMusic = 1 << 2,
        kNeedBarPositionMusic = 1 << 3,
        kNeedCycleMusic = 1 << 4,
        kNeedSamplesToNextClock = 1 << 5,
        kNeedTempo = 1 << 6,
        kNeedTimeSignature = 1 << 7,
        kNeedChord = 1 << 8,
        kNeedFrameRate = 1 << 9,
        kNeedTransportState = 1 << 10,
    };
    virtual uint32 VST3_API getProcessContextRequirements() = 0;

    static constexpr Uid iid = Uid::from_words(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
};

}  // namespace vst3

// x64 layouts hosts rely on.
static_assert(sizeof(vst3::BusInfo) == 276);
static_assert(offsetof(vst3::BusInfo, channel_count) == 8);
static_assert(offsetof(vst3::BusInfo, name) == 12);
static_assert(offsetof(vst3::BusInfo, bus_type) == 268);
static_assert(offsetof(vst3::BusInfo, flags) == 272);

static_assert(sizeof(vst3::RoutingInfo) == 12);

static_assert(sizeof(vst3::ProcessSetup) == 24);
static_assert(offsetof(vst3::ProcessSetup, max_samples_per_block) == 8);
static_assert(offsetof(vst3::ProcessSetup, sample_rate) == 16);

static_assert(sizeof(vst3::AudioBusBuffers) == 24);
static_assert(offsetof(vst3::AudioBusBuffers, silence_flags) == 8);
static_assert(offsetof(vst3::AudioBusBuffers, channel_buffers32) == 16);

static_assert(sizeof(vst3::Chord) == 4);
static_assert(sizeof(vst3::FrameRate) == 8);
static_assert(sizeof(vst3::ProcessContext) == 112);
static_assert(offsetof(vst3::ProcessContext, sample_rate) == 8);
static_assert(offsetof(vst3::ProcessContext, project_time_samples) == 16);
static_assert(offsetof(vst3::ProcessContext, system_time) == 24);
static_assert(offsetof(vst3::ProcessContext, continous_time_samples) == 32);
static_assert(offsetof(vst3::ProcessContext, project_time_music) == 40);
static_assert(offsetof(vst3::ProcessContext, bar_position_music) == 48);
static_assert(offsetof(vst3::ProcessContext, cycle_start_music) == 56);
static_assert(offsetof(vst3::ProcessContext, cycle_end_music) == 64);
static_assert(offsetof(vst3::ProcessContext, tempo) == 72);
static_assert(offsetof(vst3::ProcessContext, time_sig_numerator) == 80);
static_assert(offsetof(vst3::ProcessContext, time_sig_denominator) == 84);
static_assert(offsetof(vst3::ProcessContext, chord) == 88);
static_assert(offsetof(vst3::ProcessContext, smpte_offset_subframes) == 92);
static_assert(offsetof(vst3::ProcessContext, frame_rate) == 96);
static_assert(offsetof(vst3::ProcessContext, samples_to_next_clock) == 104);

static_assert(sizeof(vst3::NoteOnEvent) == 20);
static_assert(sizeof(vst3::NoteOffEvent) == 16);
static_assert(sizeof(vst3::DataEvent) == 16);
static_assert(sizeof(vst3::Event) == 48);
static_assert(offsetof(vst3::Event, ppq_position) == 8);
static_assert(offsetof(vst3::Event, flags) == 16);
static_assert(offsetof(vst3::Event, type) == 18);
static_assert(offsetof(vst3::Event, note_on) == 24);

static_assert(sizeof(vst3::ProcessData) == 80);
static_assert(offsetof(vst3::ProcessData, num_outputs) == 16);
static_assert(offsetof(vst3::ProcessData, inputs) == 24);
static_assert(offsetof(vst3::ProcessData, outputs) == 32);
static_assert(offsetof(vst3::ProcessData, input_parameter_changes) == 40);
static_assert(offsetof(vst3::ProcessData, output_parameter_changes) == 48);
static_assert(offsetof(vst3::ProcessData, input_events) == 56);
static_assert(offsetof(vst3::ProcessData, output_events) == 64);
static_assert(offsetof(vst3::ProcessData, process_context) == 72);
