/*
 * Tests the plug-in's CLAP params extension through a test host: parameter info, value to text and
 * back, get_value while the editor state is borrowed, a flush while inactive, and decoding host
 * value events with param_event_value. Each Params test builds a testhost::Plugin on a Host whose
 * log records each message the plug-in reports; misuse lines are what calls with null pointers or
 * an invalid id produce. inner() reaches the plug-in object behind the clap_plugin, so tests can
 * borrow its editor state and read its link and Engine.
 */
#include "plugin/params.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plugin/plugin.h"
#include "product/params.h"
#include "tests/plugin/test_host.h"

namespace {

using testhost::Host;
using testhost::LogLine;
using testhost::OutputQueue;
using Lines = testhost::LogLines;
using testhost::misuse;

// Ids are the row index plus one, so kLowGain is row 0 and kSolo row 37.
constexpr clap_id kLowGain = 1;
constexpr clap_id kStereo = 36;
constexpr clap_id kSolo = 38;

struct Params : testing::Test {
    Host host;
    testhost::Plugin plugin{host};
    const clap_plugin_params& params = plugin.params();
    const clap_plugin* p = plugin.get();

    Plugin& inner() { return *instance_of(p)->plugin; }
};

TEST_F(Params, InfoDescribesEveryRowInPlainValues) {
    EXPECT_EQ(params.count(p), 38u);
    const ParamTable table = morvex::param_table();
    for (uint32_t i = 0; i < 38; ++i) {
        clap_param_info info;
        // Filled with 0x5A so that any field get_info does not write fails the checks below.
        std::memset(&info, 0x5A, sizeof info);
        ASSERT_TRUE(params.get_info(p, i, &info));
        EXPECT_EQ(info.id, i + 1);
        // Stepped rows and continuous rows get different flag sets.
        EXPECT_EQ(info.flags, table[i].is_stepped() ? 0x10021u : 0x20u) << i;
        EXPECT_EQ(info.cookie, nullptr);
        EXPECT_EQ(std::string(info.name), table[i].name);
        EXPECT_STREQ(info.module, "");
        EXPECT_EQ(info.min_value, double(table[i].min));
        EXPECT_EQ(info.max_value, double(table[i].max));
        EXPECT_EQ(info.default_value, double(table[i].default_value));
    }
    clap_param_info info;
    ASSERT_TRUE(params.get_info(p, 37, &info));
    EXPECT_EQ(info.id, 38u);
    EXPECT_STREQ(info.name, "Solo");
    EXPECT_EQ(info.flags, 0x10021u);
    EXPECT_EQ(info.min_value, 0.0);
    EXPECT_EQ(info.max_value, 3.0);
    ASSERT_TRUE(params.get_info(p, 2, &info));
    EXPECT_STREQ(info.name, "Low Gamma");
    EXPECT_EQ(info.min_value, -1.0);
    EXPECT_EQ(info.max_value, 1.0);
    EXPECT_EQ(info.default_value, 0.0);
    // Index 38 is past the 38 rows: false with nothing logged, while a null info pointer is logged
    // as misuse.
    EXPECT_FALSE(params.get_info(p, 38, &info));
    EXPECT_TRUE(host.log.empty());
    EXPECT_FALSE(params.get_info(p, 0, nullptr));
    EXPECT_EQ(host.log, Lines{misuse("Plugin method was called with null clap_param_info pointer")});
}

TEST(ParamInfo, LongNamesAreCutTo255Bytes) {
    const std::string name(300, 'n');
    ParamSpec spec = ParamSpec::continuous(name, 0, 1, 0).with_id(7).with_automatable(false);
    clap_param_info info;
    // A 300-byte name is cut to 255 bytes plus the NUL, and a row that is not automatable gets
    // only the hidden flag.
    fill_param_info(spec, info);
    EXPECT_EQ(std::strlen(info.name), 255u);
    EXPECT_EQ(info.flags, uint32_t(CLAP_PARAM_IS_HIDDEN));
}

TEST_F(Params, ValueToTextWritesIntoTheHostsBuffer) {
    struct Case {
        const char* name;
        uint32_t capacity;
        bool want;
        const char* text;
    };
    // The capacity counts the NUL: 4 bytes hold "12." and still succeed, while 1 byte holds only
    // the NUL and fails with an empty string.
    const Case cases[] = {
        {"room for all", 64, true, "12.0 dB"},
        {"cut on a byte", 4, true, "12."},
        {"only the NUL", 1, false, ""},
    };
    for (const Case& c : cases) {
        char buffer[64];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(params.value_to_text(p, kLowGain, 12.0, buffer, c.capacity), c.want) << c.name;
        EXPECT_STREQ(buffer, c.text) << c.name;
    }
    char untouched[4] = {'#', '#', '#', '#'};
    // With capacity 0 the buffer is not written at all.
    EXPECT_FALSE(params.value_to_text(p, kLowGain, 12.0, untouched, 0));
    EXPECT_EQ(untouched[0], '#');

    char buffer[32];
    EXPECT_TRUE(params.value_to_text(p, kStereo, 1.0, buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "Separate");
    EXPECT_TRUE(host.log.empty());

    // An id no row has is logged as a plain error, CLAP_INVALID_ID and a null buffer as misuse.
    EXPECT_FALSE(params.value_to_text(p, 39, 1.0, buffer, sizeof buffer));
    EXPECT_FALSE(params.value_to_text(p, CLAP_INVALID_ID, 1.0, buffer, sizeof buffer));
    EXPECT_FALSE(params.value_to_text(p, kLowGain, 1.0, nullptr, 8));
    EXPECT_EQ(host.log, (Lines{{CLAP_LOG_ERROR, "Error"},
                               misuse("Received invalid parameter 'Invalid param_id'"),
                               misuse("Plugin method was called with null value_to_text output pointer")}));
}

TEST_F(Params, TextToValueParsesLabelsAndNumbers) {
    struct Case {
        const char* name;
        clap_id id;
        const char* text;
        std::optional<double> want;
    };
    // Labels match without regard to case, label rows accept bare numbers, a unit may follow the
    // number, and values past the range are clamped (40 becomes the 20 maximum); unreadable text
    // fails without a log.
    const Case cases[] = {
        {"a label", kStereo, "separate", 1.0},
        {"a number on a label row", kSolo, "2", 2.0},
        {"a number with its unit", kLowGain, "6.5 dB", 6.5},
        {"clamped", kLowGain, "40", 20.0},
        {"not a value", kLowGain, "loud", std::nullopt},
        {"not finite", kLowGain, "nan", std::nullopt},
        {"invalid UTF-8", kStereo, "\xC3\x28", std::nullopt},
        {"an id no parameter has", 39, "1", std::nullopt},
    };
    for (const Case& c : cases) {
        double v = -99.0;
        EXPECT_EQ(params.text_to_value(p, c.id, c.text, &v), c.want.has_value()) << c.name;
        if (c.want) {
            EXPECT_EQ(v, *c.want) << c.name;
        }
    }
    EXPECT_TRUE(host.log.empty()) << "unreadable texts are not reported";
    double v;
    // A null text or output and CLAP_INVALID_ID are each logged as host misbehaviour, three lines
    // in all.
    EXPECT_FALSE(params.text_to_value(p, CLAP_INVALID_ID, "1", &v));
    EXPECT_FALSE(params.text_to_value(p, kSolo, nullptr, &v));
    EXPECT_FALSE(params.text_to_value(p, kSolo, "1", nullptr));
    EXPECT_EQ(host.log.size(), 3u);
    for (const LogLine& l : host.log) EXPECT_EQ(l.severity, CLAP_LOG_HOST_MISBEHAVING);
}

TEST_F(Params, GetValueSeesEditorAndHostChanges) {
    EXPECT_EQ(plugin.value(kLowGain), 0.0);
    // An editor drag shows in get_value at once, with no audio step between.
    testhost::editor_drag(p, 0, {3.0f, 4.5f});
    EXPECT_EQ(plugin.value(kLowGain), 4.5) << "the editor's value at once";

    // Host automation while the window is closed: the poll in get_value takes it.
    ASSERT_TRUE(plugin->activate(p, 48000, 1, 64));
    testhost::AudioBlock b(2, 2, 64);
    testhost::InputList events;
    // A value event at sample 10 of the block reaches get_value once the block is processed.
    events.value(10, kLowGain, 7.0);
    OutputQueue out;
    plugin->process(p, &b.process(events, out));
    EXPECT_EQ(plugin.value(kLowGain), 7.0);
    plugin->deactivate(p);

    double v = 0;
    // Id 0 belongs to no row, since ids start at 1: false, with nothing logged.
    EXPECT_FALSE(params.get_value(p, 0, &v));
    EXPECT_FALSE(params.get_value(p, 39, &v));
    EXPECT_TRUE(host.log.empty());
    EXPECT_FALSE(params.get_value(p, CLAP_INVALID_ID, &v));
    EXPECT_FALSE(params.get_value(p, kLowGain, nullptr));
    EXPECT_EQ(host.log, (Lines{misuse("Received invalid parameter 'Invalid param_id'"),
                               misuse("Plugin method was called with null get_value output pointer")}));
}

TEST_F(Params, GetValueWithTheEditorStateBorrowed) {
    double v = -1;
    {
        auto reading = inner().main.editor.borrow();
        // Under a shared borrow get_value still answers; under the mutable borrow at 707 it fails
        // silently.
        EXPECT_TRUE(params.get_value(p, kSolo, &v)) << "a shared borrow skips only the poll";
        EXPECT_EQ(v, 0.0);
    }
    auto changing = inner().main.editor.borrow_mut();
    EXPECT_FALSE(params.get_value(p, kSolo, &v));
    EXPECT_TRUE(host.log.empty());
}

TEST_F(Params, InactiveFlushSendsEditsAndTakesHostValues) {
    // Row 37 is kSolo; an inactive flush drains the editor's drag as begin, both values and end.
    testhost::editor_drag(p, kSolo - 1, {1.0f, 2.0f});
    OutputQueue out;
    testhost::InputList none;
    params.flush(p, none.clap(), out.clap());
    EXPECT_EQ(out.seen, (std::vector<testhost::Seen>{testhost::gesture_event(CLAP_EVENT_PARAM_GESTURE_BEGIN, kSolo),
                                                      testhost::value_event(kSolo, 1.0),
                                                      testhost::value_event(kSolo, 2.0),
                                                      testhost::gesture_event(CLAP_EVENT_PARAM_GESTURE_END, kSolo)}));

    out.clear();
    testhost::InputList events;
    // kStereo is stepped, so 0.4 rounds to 0; the NaN for kLowGain is dropped and its value stays
    // 0.
    events.value(0, kStereo, 0.4).value(0, kLowGain, std::nan(""));
    params.flush(p, events.clap(), out.clap());
    EXPECT_TRUE(out.seen.empty()) << "host values are not echoed";
    {
        auto s = inner().main.editor.borrow();
        EXPECT_EQ(s->model.value(kStereo - 1), 0.0f) << "polled into the Model, sanitized";
        EXPECT_EQ(s->model.value(kLowGain - 1), 0.0f) << "a NaN is dropped";
    }
    // The audio end's copy takes the host value as well, which is why activate can start the
    // Engine from it.
    EXPECT_EQ(inner().main.link->end().value(kStereo - 1), 0.0f);

    // The activate after it starts the Engine from what the flush took.
    ASSERT_TRUE(plugin->activate(p, 48000, 1, 64));
    // Stereo value 0 starts the band in Mono.
    EXPECT_EQ(inner().processor->engine().band(0).stereo_mode, StereoMode::Mono);
    plugin->deactivate(p);
    EXPECT_EQ(plugin.value(kStereo), 0.0);
    EXPECT_EQ(plugin.value(kSolo), 2.0);

    host.clear();
    params.flush(p, nullptr, out.clap());
    params.flush(p, none.clap(), nullptr);
    EXPECT_EQ(host.log, (Lines{misuse("Plugin method was called with null clap_input_events pointer"),
                               misuse("Plugin method was called with null clap_output_events pointer")}));
}

TEST_F(Params, AFlushWithoutOutputListKeepsTheEditsQueued) {
    testhost::editor_drag(p, 0, {2.0f});
    testhost::InputList none;
    // This flush is logged as misuse and drains nothing, so the next flush still sends the drag's
    // begin, value and end.
    params.flush(p, none.clap(), nullptr);
    OutputQueue out;
    params.flush(p, none.clap(), out.clap());
    EXPECT_EQ(out.types(), (std::vector<uint16_t>{CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE,
                                                   CLAP_EVENT_PARAM_GESTURE_END}));
}

TEST(ParamEventValue, OnlyFullSizeCoreValuesWithKnownIdsCount) {
    const ParamTable table = morvex::param_table();
    auto ids = ParamIdMap::make(table);
    ASSERT_TRUE(ids);
    // Ids map to rows, the value is clamped to the row's range and rounded on stepped rows, and a
    // bad event gives nullopt.
    auto read = [&](const clap_event_param_value& e) { return param_event_value(e.header, *ids, table); };
    using V = std::optional<std::pair<uint32_t, float>>;
    // Id 6 is row 5, a stepped row, so 1.4 rounds to 1.0; id 1's 30.0 clamps to 20.0, and id 38's
    // -2.0 to 0.0.
    EXPECT_EQ(read(testhost::param_value(0, 6, 1.4)), (V{{5, 1.0f}})) << "stepped rounds";
    EXPECT_EQ(read(testhost::param_value(0, 1, 30.0)), (V{{0, 20.0f}})) << "clamped";
    EXPECT_EQ(read(testhost::param_value(9, 38, -2.0)), (V{{37, 0.0f}}));
    // Id 0 and CLAP_INVALID_ID name no row; NaN and negative infinity are refused rather than
    // clamped.
    EXPECT_EQ(read(testhost::param_value(0, 0, 1.0)), V{});
    EXPECT_EQ(read(testhost::param_value(0, CLAP_INVALID_ID, 1.0)), V{});
    EXPECT_EQ(read(testhost::param_value(0, 1, std::nan(""))), V{});
    EXPECT_EQ(read(testhost::param_value(0, 1, -INFINITY)), V{});
    auto e = testhost::param_value(0, 1, 1.0);
    // A header size other than the full event's, or a type other than PARAM_VALUE, makes the event
    // count for nothing.
    e.header.size = 55;
    EXPECT_EQ(read(e), V{});
    e = testhost::param_value(0, 1, 1.0);
    e.header.type = CLAP_EVENT_PARAM_MOD;
    EXPECT_EQ(read(e), V{});
}

}  // namespace
