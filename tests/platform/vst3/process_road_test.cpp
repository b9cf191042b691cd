// The processing road alone, around a stub plug-in: a host block longer than the
// plug-in's goes in pieces with its events at their times, the plug-in's output events
// reach the host at its offsets and the records, and a failing plug-in leaves silence;
// the audio clock's conversion from milliseconds saturates.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

#include "host_objects.h"
#include "platform/clap/event_list.h"
#include "platform/vst3/process_road.h"

namespace {

using namespace vst3;

constexpr clap_id kGain = 1;  // -24 .. 24 dB

const clap_param_info_t kInfo = {kGain, CLAP_PARAM_IS_AUTOMATABLE, nullptr, "Gain", "", -24, 24, 0};
uint32_t CLAP_ABI param_count(const clap_plugin_t*) { return 1; }
bool CLAP_ABI param_info(const clap_plugin_t*, uint32_t i, clap_param_info_t* out) {
    if (i != 0) return false;
    *out = kInfo;
    return true;
}
const clap_plugin_params_t kParams = {param_count, param_info, nullptr, nullptr, nullptr, nullptr};

uint32_t CLAP_ABI port_count(const clap_plugin_t*, bool) { return 1; }
bool CLAP_ABI port_get(const clap_plugin_t*, uint32_t index, bool is_input, clap_audio_port_info_t* info) {
    if (index != 0) return false;
    *info = {};
    info->id = is_input ? 10 : 20;
    info->channel_count = 2;
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}
const clap_plugin_audio_ports_t kPorts = {port_count, port_get};

// What the stub saw of each piece, and what it answers.
struct Seen {
    uint32_t frames;
    int64_t steady_time;
    std::vector<std::pair<uint32_t, double>> events;  // (time, plain)
    bool input_is_output = false;
};
struct Stub {
    std::vector<Seen> pieces;
    bool fail = false;
};
Stub g_stub;

// Doubles its input and reports a gain at sample 3 of each piece.
clap_process_status CLAP_ABI stub_process(const clap_plugin_t*, const clap_process_t* p) {
    Seen s{p->frames_count, p->steady_time, {}};
    for (uint32_t i = 0; i < p->in_events->size(p->in_events); ++i) {
        const auto* e = reinterpret_cast<const clap_event_param_value_t*>(p->in_events->get(p->in_events, i));
        s.events.emplace_back(e->header.time, e->value);
    }
    const clap_audio_buffer_t &in = p->audio_inputs[0], &out = p->audio_outputs[0];
    s.input_is_output = in.data32[0] == out.data32[0];
    for (uint32_t c = 0; c < out.channel_count; ++c)
        for (uint32_t k = 0; k < p->frames_count; ++k) out.data32[c][k] = 2 * in.data32[c][k];
    const clap_event_param_value_t told = clapbind::make_param_value(kGain, 6.0, 3);
    p->out_events->try_push(p->out_events, &told.header);
    g_stub.pieces.push_back(s);
    return g_stub.fail ? CLAP_PROCESS_ERROR : CLAP_PROCESS_CONTINUE;
}

struct Road {
    explicit Road(int32 max_block) {
        g_stub = {};
        plugin.process = stub_process;
        params = ParamList::read(&plugin, &kParams);
        roads.reset(params, {0.5});
        buses.read(&plugin, &kPorts);
        SpeakerArrangement stereo = speaker::kStereo;
        EXPECT_EQ(buses.arrange(&stereo, 1, &stereo, 1), kResultOk);
        road.activate(max_block);
        roads.activate(road.event_capacity(), 48000);
    }
    clap_plugin_t plugin{};
    ParamList params;
    ParamRoads roads;
    EditRing edits;
    BusMap buses;
    std::atomic<uint32> misuse{0};
    ProcessRoad road{params, roads, edits, buses, misuse};
};

// The host's block with stereo buffers: inputs 1, 2, 3 ... (the right channel negated).
struct Block {
    explicit Block(uint32 frames) : in(2, std::vector<float>(frames)), out(2, std::vector<float>(frames, 9.0f)) {
        for (uint32 k = 0; k < frames; ++k) in[0][k] = float(k + 1), in[1][k] = -float(k + 1);
        for (int c = 0; c < 2; ++c) in_ptrs[c] = in[c].data(), out_ptrs[c] = out[c].data();
        in_bus.num_channels = out_bus.num_channels = 2;
        in_bus.channel_buffers32 = in_ptrs;
        out_bus.channel_buffers32 = out_ptrs;
        data.symbolic_sample_size = kSample32;
        data.num_samples = int32(frames);
        data.num_inputs = data.num_outputs = 1;
        data.inputs = &in_bus;
        data.outputs = &out_bus;
        data.input_parameter_changes = &changes;
        data.output_parameter_changes = &out_changes;
    }
    std::vector<std::vector<float>> in, out;
    float* in_ptrs[2];
    float* out_ptrs[2];
    AudioBusBuffers in_bus{}, out_bus{};
    testhost::ParamChanges changes, out_changes;
    ProcessData data{};
};

TEST(ProcessRoad, ALongBlockGoesInPiecesWithItsEventsAtTheirTimes) {
    Road r(64);
    Block b(150);
    b.changes.add(kGain, 10, 0.25);
    b.changes.add(kGain, 70, 0.5);
    b.changes.add(kGain, 149, 0.75);
    ASSERT_EQ(r.road.process(&r.plugin, &kParams, b.data, 1), kResultOk);
    ASSERT_EQ(g_stub.pieces.size(), 3u);
    const uint32_t frames[] = {64, 64, 22};
    const std::vector<std::pair<uint32_t, double>> events[] = {{{10, -12.0}}, {{6, 0.0}}, {{21, 12.0}}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g_stub.pieces[i].frames, frames[i]) << "piece " << i;
        EXPECT_EQ(g_stub.pieces[i].steady_time, int64_t(64 * i)) << "piece " << i;
        EXPECT_EQ(g_stub.pieces[i].events, events[i]) << "piece " << i;
    }
    for (uint32 k = 0; k < 150; ++k) {
        ASSERT_EQ(b.out[0][k], 2.0f * float(k + 1)) << k;
        ASSERT_EQ(b.out[1][k], -2.0f * float(k + 1)) << k;
    }
    EXPECT_EQ(b.out_bus.silence_flags, 0u);
    // The plug-in's reports, at the host's offsets, as the latest value.
    const testhost::ValueQueue* told = b.out_changes.find(kGain);
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(told->points, (std::vector<std::pair<int32, ParamValue>>{{3, 0.625}, {67, 0.625}, {131, 0.625}}));
    EXPECT_DOUBLE_EQ(r.roads.record(0).latest().normalized, 0.625);
    EditEvent e{};
    int edits = 0;
    while (r.edits.pop(e)) edits += e.id == kGain;
    EXPECT_EQ(edits, 3) << "each report waits for the main thread too";
    // The next block's time goes on.
    Block next(8);
    ASSERT_EQ(r.road.process(&r.plugin, &kParams, next.data, 2), kResultOk);
    EXPECT_EQ(g_stub.pieces.back().steady_time, 150);
}

TEST(ProcessRoad, InPlaceBuffersAreCopiedAndAFailureLeavesSilence) {
    Road r(16);
    Block b(16);
    b.in_ptrs[0] = b.out_ptrs[0];  // the host processes the left channel in place
    for (uint32 k = 0; k < 16; ++k) b.out[0][k] = float(k + 1);
    ASSERT_EQ(r.road.process(&r.plugin, &kParams, b.data, 1), kResultOk);
    EXPECT_FALSE(g_stub.pieces.back().input_is_output) << "the plug-in did not offer to share its buffers";
    for (uint32 k = 0; k < 16; ++k) ASSERT_EQ(b.out[0][k], 2.0f * float(k + 1)) << k;

    g_stub.fail = true;
    Block failed(16);
    EXPECT_EQ(r.road.process(&r.plugin, &kParams, failed.data, 2), kResultFalse);
    for (const auto& channel : failed.out)
        for (float x : channel) ASSERT_EQ(x, 0.0f);
    EXPECT_EQ(failed.out_bus.silence_flags, 3u);
}

TEST(ProcessRoad, SamplesInAMillisecondSpanSaturate) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        uint64_t ms;
        double rate;
        uint64_t want;
    };
    const Case kCases[] = {
        {2000, 48000, 96000},
        {2000, 44100, 88200},
        {1, 44100, 44},                              // a part of a sample is not counted
        {2000, 9.2e18, 18400000000000000000u},
        {2000, 9.3e18, UINT64_MAX},                  // past the largest count
        {1000, 18446744073709551616.0, UINT64_MAX},  // 2^64 exactly
        {1000, 18446744073709549568.0, UINT64_MAX},  // the largest double below it
        {1000, 1.8e19, 18000000000000000000u},
        {2000, 1e308, UINT64_MAX},
        {2000, std::numeric_limits<double>::max(), UINT64_MAX},
        {2000, kInf, UINT64_MAX},
        {0, kInf, 0},                                // no span, whatever the rate
        {2000, std::numeric_limits<double>::quiet_NaN(), 0},
        {2000, 0.0, 0},
        {2000, -0.0, 0},
        {2000, -48000, 0},
        {2000, -kInf, 0},
        {UINT64_MAX, 48000, UINT64_MAX},
    };
    for (const Case& c : kCases) EXPECT_EQ(samples_in(c.ms, c.rate), c.want) << c.ms << " ms at " << c.rate << " Hz";
}

}  // namespace
