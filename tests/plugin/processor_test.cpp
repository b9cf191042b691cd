#include "plugin/processor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>
#include <vector>

#include "plugin/plugin.h"
#include "product/params.h"
#include "tests/plugin/test_host.h"

namespace {

using testhost::AudioBlock;
using testhost::InputList;
using testhost::OutputQueue;

constexpr uint32_t kEnd = EventSegment::kEndOfBlock;
constexpr clap_id kMidBits = morvex::band_param(1, morvex::kSlotBitDepth) + 1;
constexpr clap_id kHighBits = morvex::band_param(2, morvex::kSlotBitDepth) + 1;
constexpr clap_id kLowGain = morvex::band_param(0, morvex::kSlotGain) + 1;
constexpr clap_id kLowCrushMode = morvex::band_param(0, morvex::kSlotCrushMode) + 1;

std::vector<EventSegment> segments_of(const InputList& list) {
    clapbind::InputEventList events(list.clap());
    EventSegments s(events);
    std::vector<EventSegment> out;
    while (auto seg = s.next()) out.push_back(*seg);
    return out;
}

InputList at_times(std::initializer_list<uint32_t> times) {
    InputList list;
    for (uint32_t t : times) list.value(t, kMidBits, 3.0);
    return list;
}

// --- segmentation -------------------------------------------------------------

TEST(EventSegments, CutsAtEveryChangeOfTime) {
    struct Case {
        const char* name;
        InputList events;
        std::vector<uint32_t> missing;
        std::vector<EventSegment> want;
    };
    const Case cases[] = {
        {"no events: the whole block", InputList(), {}, {{0, kEnd, 0, 0}}},
        {"times 0, 0, 64", at_times({0, 0, 64}), {}, {{0, 64, 0, 2}, {64, kEnd, 2, 3}}},
        {"first event at 20: audio before it", at_times({20}), {}, {{0, 20, 0, 0}, {20, kEnd, 0, 1}}},
        {"20, 20, 50", at_times({20, 20, 50}), {}, {{0, 20, 0, 0}, {20, 50, 0, 2}, {50, kEnd, 2, 3}}},
        {"beyond the block stays a segment", at_times({0, 200}), {}, {{0, 200, 0, 1}, {200, kEnd, 1, 2}}},
        // A list is believed up to the first event the host does not return.
        {"an event the host does not return ends the list", at_times({0, 32, 64}), {1}, {{0, kEnd, 0, 1}}},
        {"first event missing", at_times({10, 30}), {0}, {{0, kEnd, 0, 0}}},
    };
    for (const Case& c : cases) {
        InputList list = c.events;
        list.missing = c.missing;
        EXPECT_EQ(segments_of(list), c.want) << c.name;
    }
}

TEST(EventSegments, InputEventsEndWhereTheHostStopsGiving) {
    InputList list = at_times({0, 0, 0});
    list.missing = {1};
    clapbind::InputEventList events(list.clap());
    InputEvents in(events, EventSegment{0, kEnd, 0, 3});
    EXPECT_NE(in.next(), nullptr);
    EXPECT_EQ(in.next(), nullptr);
}

// A list whose size claims two million events it does not give costs the
// audio thread one read, not two million.
TEST(EventSegments, ALyingSizeCostsOneRead) {
    struct Lying {
        int gets = 0;
        static uint32_t CLAP_ABI size(const clap_input_events*) { return 2'000'000; }
        static const clap_event_header* CLAP_ABI get(const clap_input_events* l, uint32_t) {
            ++static_cast<Lying*>(l->ctx)->gets;
            return nullptr;
        }
    } lying;
    const clap_input_events list{&lying, &Lying::size, &Lying::get};
    testhost::Host host;
    testhost::Plugin plugin(host);
    ASSERT_TRUE(plugin->activate(plugin.get(), 48000, 1, 512));
    AudioBlock b(2, 2, 64);
    InputList none;
    OutputQueue out;
    clap_process& p = b.process(none, out);
    p.in_events = &list;
    EXPECT_EQ(plugin->process(plugin.get(), &p), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
    EXPECT_LE(lying.gets, 2);
    plugin->deactivate(plugin.get());
}

// --- the road through the glue ---------------------------------------------------

// An Engine set up as activate sets one up, for the expected output.
struct Reference {
    Engine engine{48000.0f};
    Reference() {
        const ParamTable t = morvex::param_table();
        for (uint32_t i = 0; i < t.size(); ++i) engine.set_param(i, t[i].default_value);
        engine.reset();
    }
    void set(clap_id id, float v) { engine.set_param(id - 1, v); }
    void run(std::vector<std::vector<float>>& ch, uint32_t start, uint32_t end) {
        DenormalScope denormals;  // as the road runs it
        std::vector<std::span<float>> spans;
        for (auto& c : ch) spans.emplace_back(c.data() + start, end - start);
        engine.process(spans);
    }
};

struct Road : testing::Test {
    testhost::Host host;
    testhost::Plugin plugin{host};
    OutputQueue out;

    Road() { EXPECT_TRUE(plugin->activate(plugin.get(), 48000.0, 32, 512)); }
    ~Road() override { plugin->deactivate(plugin.get()); }

    Plugin& inner() { return *instance_of(plugin.get())->plugin; }

    static AudioBlock stereo(uint32_t frames) {
        AudioBlock b(2, 2, frames);
        for (uint32_t i = 0; i < frames; ++i) {
            b.in[0][i] = 0.8f * std::sin(0.05f * float(i));
            b.in[1][i] = 0.6f * std::cos(0.031f * float(i));
        }
        return b;
    }
    clap_process_status run(AudioBlock& b, const InputList& events) {
        return plugin->process(plugin.get(), &b.process(events, out));
    }
};

TEST_F(Road, EventsApplyFromTheirOwnSample) {
    struct Case {
        const char* name;
        std::vector<uint32_t> times;  // of three Mid Bit Depth events: 2, 8, 1.5
        std::vector<uint32_t> cuts;   // where the reference applies them
    };
    const Case cases[] = {
        {"times 0, 0, 64", {0, 0, 64}, {0, 0, 64}},
        {"first at 20", {20, 20, 100}, {20, 20, 100}},
        {"beyond the block: after its audio", {0, 40, 200}, {0, 40, 128}},
    };
    const float values[] = {2.0f, 8.0f, 1.5f};
    for (const Case& c : cases) {
        testhost::Plugin fresh(host);
        ASSERT_TRUE(fresh->activate(fresh.get(), 48000.0, 32, 512));
        AudioBlock b = stereo(128);
        InputList events;
        for (int k = 0; k < 3; ++k) events.value(c.times[k], kMidBits, values[k]);
        ASSERT_EQ(fresh->process(fresh.get(), &b.process(events, out)), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);

        Reference ref;
        auto want = b.in;
        uint32_t at = 0;
        for (int k = 0; k < 3; ++k) {
            if (c.cuts[k] > at) ref.run(want, at, c.cuts[k]);
            at = std::max(at, c.cuts[k]);
            ref.set(kMidBits, values[k]);
        }
        if (at < 128) ref.run(want, at, 128);
        EXPECT_EQ(b.out, want) << c.name;

        // The same events all at 0 sound different, so the cut matters.
        Reference early;
        auto wrong = b.in;
        for (float v : values) early.set(kMidBits, v);
        early.run(wrong, 0, 128);
        EXPECT_NE(b.out, wrong) << c.name;
        fresh->deactivate(fresh.get());
    }
}

TEST_F(Road, OutOfOrderTimesNeverProcessAudioTwice) {
    AudioBlock b = stereo(128);
    InputList events;
    events.value(64, kMidBits, 2.0).value(10, kHighBits, 8.0);
    ASSERT_EQ(run(b, events), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
    Reference ref;
    auto want = b.in;
    ref.run(want, 0, 64);
    ref.set(kMidBits, 2.0f);
    ref.set(kHighBits, 8.0f);  // late, but each sample is processed once
    ref.run(want, 64, 128);
    EXPECT_EQ(b.out, want);
}

TEST_F(Road, HostValuesAreSanitizedAndPublished) {
    AudioBlock b = stereo(64);
    InputList events;
    events.value(0, kLowCrushMode, 1.4).value(0, kLowGain, 30.0).value(5, kMidBits, 0.0);
    run(b, events);
    EXPECT_EQ(plugin.value(kLowCrushMode), 1.0);
    EXPECT_EQ(plugin.value(kLowGain), 20.0);
    EXPECT_EQ(plugin.value(kMidBits), 1.0);
    EXPECT_TRUE(out.seen.empty()) << "host values are not echoed back";
}

TEST_F(Road, EventsThatAreNotValuesChangeNothing) {
    AudioBlock b = stereo(64);
    auto gesture = clapbind::make_param_gesture(true, kMidBits);
    clap_event_param_value foreign = testhost::param_value(0, kMidBits, 2.0);
    foreign.header.space_id = 1;
    clap_event_param_value short_event = testhost::param_value(0, kMidBits, 2.0);
    short_event.header.size = 40;
    InputList events;
    events.add(testhost::param_mod(0, kMidBits, 0.5))
        .value(0, CLAP_INVALID_ID, 2.0)
        .value(0, 39, 2.0)
        .value(0, 0, 2.0)
        .add(gesture)
        .add(foreign)
        .add(short_event)
        .value(0, kMidBits, std::nan(""))
        .value(0, kMidBits, INFINITY)
        .value(0, kMidBits, -INFINITY);
    run(b, events);
    Reference ref;
    auto want = b.in;
    ref.run(want, 0, 64);
    EXPECT_EQ(b.out, want);
    EXPECT_EQ(plugin.value(kMidBits), 4.0);
    for (const auto& c : b.out)
        for (float s : c) ASSERT_TRUE(std::isfinite(s));
}

TEST_F(Road, HugeFiniteValuesClampToTheRange) {
    AudioBlock b = stereo(32);
    InputList events;
    events.value(0, kMidBits, 1e300).value(0, kLowGain, -1e300);
    run(b, events);
    EXPECT_EQ(plugin.value(kMidBits), 16.0);
    EXPECT_EQ(plugin.value(kLowGain), 0.0);
}

TEST_F(Road, WithoutAudioPortsOnlyTheEventsApply) {
    InputList events;
    events.value(0, kMidBits, 6.0).value(900, kLowGain, 3.0);
    clap_process p{};
    p.frames_count = 256;
    p.in_events = events.clap();
    p.out_events = out.clap();
    EXPECT_EQ(plugin->process(plugin.get(), &p), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(plugin.value(kMidBits), 6.0);
    EXPECT_EQ(plugin.value(kLowGain), 3.0);
    auto* telemetry = inner().main.editor.borrow_mut()->host->telemetry();
    EXPECT_EQ(telemetry->channel_words().count, 0u) << "no telemetry without audio";
}

TEST_F(Road, OneInputFeedsTheStereoRoadWithSilenceBeside) {
    AudioBlock b(1, 2, 96);
    b.fill_input(0, -0.5f, 0.01f);
    b.out[1].assign(96, 9.0f);
    ASSERT_EQ(run(b, InputList()), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
    Reference ref;
    std::vector<std::vector<float>> want = {b.in[0], std::vector<float>(96, 0.0f)};
    ref.run(want, 0, 96);
    EXPECT_EQ(b.out, want);
}

TEST_F(Road, SharedBuffersAreProcessedInPlace) {
    AudioBlock b = stereo(80);
    const auto input = b.in;
    b.share(0);
    b.share(1);
    run(b, InputList());
    Reference ref;
    auto want = input;
    ref.run(want, 0, 80);
    EXPECT_EQ(b.in, want) << "the shared buffers hold the processed signal";
}

TEST_F(Road, OutputChannelsBeyondTwoAreLeftUntouched) {
    AudioBlock b(2, 3, 64);
    b.fill_input(0, 0.1f, 0.002f);
    b.fill_input(1, -0.3f, 0.004f);
    b.out[2].assign(64, 7.0f);
    run(b, InputList());
    EXPECT_EQ(b.out[2], std::vector<float>(64, 7.0f));
    Reference ref;
    auto want = b.in;
    ref.run(want, 0, 64);
    EXPECT_EQ(std::vector(b.out.begin(), b.out.begin() + 2), want);
}

TEST_F(Road, AnInputWithoutOutputIsSkippedAndOneOutputTakesTheMonoRoad) {
    AudioBlock b(2, 1, 64);
    b.fill_input(0, 0.2f, -0.003f);
    b.fill_input(1, 0.9f, 0.0f);
    run(b, InputList());
    Reference ref;
    std::vector<std::vector<float>> want = {b.in[0]};
    ref.run(want, 0, 64);
    EXPECT_EQ(b.out, want);
}

TEST_F(Road, AnEmptyBlockStillAppliesItsEvents) {
    AudioBlock b = stereo(0);
    InputList events;
    events.value(0, kMidBits, 9.0);
    EXPECT_EQ(run(b, events), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
    EXPECT_EQ(plugin.value(kMidBits), 9.0);
}

TEST_F(Road, DoubleBuffersAreRefusedAfterTheLinkStep) {
    // An editor drag waiting in the ring.
    testhost::editor_drag(plugin.get(), kMidBits - 1, {7.0f});
    std::vector<double> l(32), r(32);
    double* chans[] = {l.data(), r.data()};
    clap_audio_buffer in{nullptr, chans, 2, 0, 0}, outb{nullptr, chans, 2, 0, 0};
    InputList none;
    clap_process p{};
    p.frames_count = 32;
    p.audio_inputs = &in;
    p.audio_outputs = &outb;
    p.audio_inputs_count = p.audio_outputs_count = 1;
    p.in_events = none.clap();
    p.out_events = out.clap();
    EXPECT_EQ(plugin->process(plugin.get(), &p), CLAP_PROCESS_ERROR);
    EXPECT_EQ(host.texts(CLAP_LOG_ERROR), std::vector<std::string>{"expected f32 audio"});
    EXPECT_EQ(out.types(), (std::vector<uint16_t>{CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE,
                                                   CLAP_EVENT_PARAM_GESTURE_END}));

    float* none32[] = {nullptr, nullptr};
    clap_audio_buffer hole{none32, nullptr, 2, 0, 0};
    p.audio_outputs = &hole;
    host.clear();
    EXPECT_EQ(plugin->process(plugin.get(), &p), CLAP_PROCESS_ERROR);
    EXPECT_EQ(host.texts(CLAP_LOG_ERROR),
              std::vector<std::string>{"audio channel has neither 32-bit nor 64-bit data"});
}

uint32_t g_mxcsr_seen = 0;

TEST_F(Road, TheCallersMxcsrComesBackOnEveryExit) {
#if !defined(__x86_64__) && !defined(_M_X64)
    GTEST_SKIP() << "no SSE control register";
#endif
    const uint32_t before = DenormalScope::read();
    const uint32_t caller = (before & ~0x8040u) | 0x2000u;  // round down, FTZ and DAZ clear
    DenormalScope::write(caller);

    // Seen from inside the call: a host's try_push runs on the road.
    OutputQueue probe;
    clap_output_events spy{&probe, [](const clap_output_events*, const clap_event_header*) {
                               g_mxcsr_seen = DenormalScope::read();
                               return true;
                           }};
    {
        auto s = inner().main.editor.borrow_mut();
        s->model.edit(EditSource::Editor).set_value(3, 8.0f);
        s->flush_edits();
    }
    AudioBlock b = stereo(64);
    InputList none;
    clap_process& p = b.process(none, out);
    p.out_events = &spy;
    EXPECT_EQ(plugin->process(plugin.get(), &p), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
    EXPECT_EQ(g_mxcsr_seen, caller | 0x8040u);
    EXPECT_EQ(DenormalScope::read(), caller);

    // A refused call and a fault that unwinds through the road.
    p.out_events = out.clap();
    p.audio_outputs[0].data32 = nullptr;
    EXPECT_EQ(plugin->process(plugin.get(), &p), CLAP_PROCESS_ERROR);
    EXPECT_EQ(DenormalScope::read(), caller);
    DenormalScope::write(before);
}

TEST_F(Road, AForeignTransportIsAFaultReportedAsPanic) {
    AudioBlock b = stereo(32);
    clap_event_transport transport{};
    transport.header = {sizeof transport, 0, 0, CLAP_EVENT_MIDI, 0};
    InputList none;
    clap_process& p = b.process(none, out);
    p.transport = &transport;
    EXPECT_EQ(plugin->process(plugin.get(), &p), CLAP_PROCESS_ERROR);
    EXPECT_EQ(host.log, (std::vector<testhost::LogLine>{{CLAP_LOG_PLUGIN_MISBEHAVING, "Plugin panicked"}}));

    transport.header.type = CLAP_EVENT_TRANSPORT;
    host.clear();
    EXPECT_EQ(plugin->process(plugin.get(), &p), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
    EXPECT_TRUE(host.log.empty());
}

TEST_F(Road, TelemetryDescribesTheWholeBlock) {
    AudioBlock b = stereo(200);
    InputList events;
    events.value(50, kMidBits, 2.0);
    run(b, events);
    auto s = inner().main.editor.borrow_mut();
    TelemetryReader* t = s->host->telemetry();
    const ChannelWords words = t->channel_words();
    EXPECT_EQ(words.count, 2u);
    float peak0 = 0;
    for (float v : b.out[0]) peak0 = std::max(peak0, std::fabs(v));
    EXPECT_EQ(std::bit_cast<float>(words.peaks[0]), peak0);
    std::vector<float> scope(TelemetryBlock::kScopeLength);
    EXPECT_TRUE(t->read_scope(std::span<float, TelemetryBlock::kScopeLength>(scope.data(), scope.size())));
    EXPECT_EQ(scope.back(), 0.5f * (b.out[0][199] + b.out[1][199]));
}

TEST_F(Road, ActiveFlushTakesEditsAndHostValuesWithoutAudio) {
    testhost::editor_drag(plugin.get(), 0, {5.0f});
    InputList events;
    events.value(0, kMidBits, 12.0);
    auto& params = plugin.params();
    params.flush(plugin.get(), events.clap(), out.clap());
    EXPECT_EQ(out.seen, (std::vector<testhost::Seen>{testhost::gesture_event(CLAP_EVENT_PARAM_GESTURE_BEGIN, 1),
                                                      testhost::value_event(1, 5.0),
                                                      testhost::gesture_event(CLAP_EVENT_PARAM_GESTURE_END, 1)}));
    EXPECT_EQ(inner().processor->engine().band(1).bit_depth.target, 12.0f);
    EXPECT_EQ(plugin.value(kMidBits), 12.0);
}

TEST(Activate, RefusesRatesTheEngineCannotUse) {
    struct Case {
        double rate;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "sample rate 0 is not a positive finite number"},
        {-44100.0, "sample rate -44100 is not a positive finite number"},
        {std::nan(""), "is not a positive finite number"},
        {double(INFINITY), "is not a positive finite number"},
        {1e300, "is not a positive finite number"},
        // Sub-normal rates read as 0 under flush-to-zero: every sample would be NaN.
        {1e-45, "is below the lowest supported rate (1 Hz)"},
        {0.5, "sample rate 0.5 is below the lowest supported rate (1 Hz)"},
    };
    testhost::Host host;
    testhost::Plugin plugin(host);
    for (const Case& c : cases) {
        host.clear();
        EXPECT_FALSE(plugin->activate(plugin.get(), c.rate, 1, 512)) << c.rate;
        ASSERT_EQ(host.texts(CLAP_LOG_ERROR).size(), 1u) << c.rate;
        EXPECT_THAT(host.texts(CLAP_LOG_ERROR)[0], testing::HasSubstr(c.text));
    }
    EXPECT_TRUE(plugin->activate(plugin.get(), 44100.0, 1, 512)) << "nothing moved on a refusal";
    plugin->deactivate(plugin.get());
}

// At the lowest rate taken, with every parameter moved, the output stays finite.
TEST(Activate, LowestRateGivesFiniteOutput) {
    testhost::Host host;
    testhost::Plugin plugin(host);
    ASSERT_TRUE(plugin->activate(plugin.get(), 1.0, 1, 512));
    const ParamTable table = morvex::param_table();
    testhost::OutputQueue out;
    for (int round = 0; round < 4; ++round) {
        InputList events;
        for (uint32_t i = 0; i < table.size(); ++i) {
            const float t = float((round * 5 + i * 3) % 7) / 6.0f;
            events.value(0, table[i].id, table[i].min + (table[i].max - table[i].min) * t);
        }
        AudioBlock b = Road::stereo(256);
        ASSERT_EQ(plugin->process(plugin.get(), &b.process(events, out)), CLAP_PROCESS_CONTINUE_IF_NOT_QUIET);
        for (const auto& ch : b.out)
            ASSERT_TRUE(std::all_of(ch.begin(), ch.end(), [](float x) { return std::isfinite(x); })) << round;
        out.clear();
    }
    plugin->deactivate(plugin.get());
}

}  // namespace
