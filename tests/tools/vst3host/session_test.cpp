// The test host's checks against the fake CLAP plug-in behind the real
// adapter, in this process: every check passes on a well-behaved module,
// the render lands sample for sample where it belongs, and faults of the
// plug-in turn into failed checks instead of passing quietly.
#include "tools/vst3host/session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "fake_plugin.h"
#include "platform/vst3/module.h"
#include "platform/vst3/moduleinfo.h"
#include "tools/vst3host/automation.h"
#include "tools/vst3host/signal.h"

namespace {

using namespace vst3host;

// The adapter's 20 ms tick, moved by the host's idle calls.
class HandDriver final : public vst3::TimerDriver {
public:
    void start(uint32_t, vst3::TimerHub& h) override { hub = &h; }
    void stop() override { hub = nullptr; }
    uint64_t now_ms() override { return now; }
    vst3::TimerHub* hub = nullptr;
    uint64_t now = 1000;
};

class InProcess {
public:
    InProcess() : module(&fake::entry, "/plugins/FakeFx.vst3", driver) {
        module.set_log_sink([this](std::string_view line) { log += std::string(line) + "\n"; });
        api.init_dll = [this] { return module.init_dll(); };
        api.exit_dll = [this] { return module.exit_dll(); };
        api.get_factory = [this] { return module.get_plugin_factory(); };
        api.idle = [this](uint32_t ms) {
            for (uint32_t t = 0; t <= ms; t += 20) {
                driver.now += 20;
                if (driver.hub) driver.hub->tick();
            }
        };
    }
    HandDriver driver;
    vst3::Module module;
    ModuleApi api;
    std::string log;
};

// Runs a check and keeps what it reported.
struct Outcome {
    bool ok;
    std::string text;
};

Outcome run(Check check, const ModuleApi& api, const Options& o, RenderFigures* figures = nullptr) {
    std::FILE* f = std::tmpfile();
    Report report(f);
    bool ok = run_check(check, api, o, report, figures);
    std::string text;
    std::rewind(f);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
    return {ok, text};
}

Options quick() {
    Options o;
    o.seconds = 0.5;
    o.block = 100;  // the last block is partial
    return o;
}

class HostChecks : public ::testing::Test {
protected:
    void SetUp() override { fake::reset(); }
    InProcess host;
};

TEST_F(HostChecks, EveryCheckPassesOnAWellBehavedModule) {
    for (const CheckName& c : checks()) {
        fake::reset();
        Outcome out = run(c.check, host.api, quick());
        EXPECT_TRUE(out.ok) << c.name << "\n" << out.text << host.log;
        EXPECT_EQ(out.text.find("FAIL"), std::string::npos) << c.name << "\n" << out.text;
    }
    EXPECT_FALSE(host.module.entry_initialised()) << "every check ends with ExitDll";
    EXPECT_EQ(fake::world().live, 0);
}

TEST_F(HostChecks, TheRenderLandsWhereItBelongs) {
    auto dir = std::filesystem::temp_directory_path() / "vst3host_session_test";
    std::filesystem::create_directories(dir);
    for (uint32_t channels : {1u, 2u}) {
        fake::reset();
        Options o = quick();
        o.channels = channels;
        o.output = dir / "out.wav";
        o.write_input = dir / "in.wav";
        o.events = dir / "events.csv";
        RenderFigures figures;
        Outcome out = run(Check::Session, host.api, o, &figures);
        ASSERT_TRUE(out.ok) << out.text;
        EXPECT_EQ(figures.channels, channels);
        EXPECT_DOUBLE_EQ(figures.audio_seconds, 0.5);

        auto in = wav::read_file(o.write_input);
        auto rendered = wav::read_file(o.output);
        ASSERT_TRUE(in && rendered);
        EXPECT_EQ(in->channels, test_signal::make(48000, 0.5, channels).channels);
        ASSERT_EQ(rendered->channels.size(), channels);
        ASSERT_EQ(rendered->frames(), 24000u);
        // The fake plug-in halves its input.
        for (size_t c = 0; c < channels; ++c)
            for (size_t i = 0; i < 24000; ++i)
                ASSERT_EQ(rendered->channels[c][i], in->channels[c][i] * 0.5f) << "channel " << c << " frame " << i;

        auto events = automation::read_events(o.events);
        ASSERT_TRUE(events) << events.error();
        EXPECT_EQ(events->block, 100u);
        EXPECT_EQ(events->channels, channels);
        EXPECT_EQ(events->points.size(), 8u) << "gain and mode; the hidden one is left alone";
        // What the plug-in saw: every point at its own sample, as a plain value.
        const auto& seen = fake::world().processed;
        for (const automation::Point& p : events->points) {
            bool found = std::any_of(seen.begin(), seen.end(), [&](const fake::SeenEvent& e) {
                return e.id == p.id && e.time == p.frame % 100 && e.value == p.plain;
            });
            EXPECT_TRUE(found) << "id " << p.id << " at frame " << p.frame;
        }
    }
    std::filesystem::remove_all(dir);
}

TEST_F(HostChecks, FaultsOfThePluginFailTheSession) {
    struct Case {
        const char* name;
        void (*arrange)(fake::World&);
        const char* failed_line;
    };
    const Case cases[] = {
        {"process errors", [](fake::World& w) { w.process_status = CLAP_PROCESS_ERROR; },
         "FAIL  render: 240 process calls answer kResultOk"},
        {"state does not load", [](fake::World& w) { w.fail_load = true; }, "FAIL  B: setState with A's state"},
        {"activation fails", [](fake::World& w) { w.fail_activate = true; }, "FAIL  A: setActive(true)"},
        {"init fails", [](fake::World& w) { w.fail_init = true; }, "FAIL  A: the component initialises"},
    };
    for (const Case& c : cases) {
        fake::reset();
        c.arrange(fake::world());
        Outcome out = run(Check::Session, host.api, quick());
        EXPECT_FALSE(out.ok) << c.name;
        EXPECT_NE(out.text.find(c.failed_line), std::string::npos) << c.name << "\n" << out.text;
        // A failed session still lets go of everything.
        EXPECT_EQ(fake::world().live, 0) << c.name;
        EXPECT_FALSE(host.module.entry_initialised()) << c.name;
    }
}

TEST_F(HostChecks, EditsFromTheAudioThreadReachTheHandlerInGestures) {
    fake::world().emit_in_process = {{CLAP_EVENT_PARAM_GESTURE_BEGIN, 3, fake::kGain, 0},
                                     {CLAP_EVENT_PARAM_VALUE, 5, fake::kGain, 6.0},
                                     {CLAP_EVENT_PARAM_GESTURE_END, 9, fake::kGain, 0}};
    Outcome out = run(Check::Session, host.api, quick());
    EXPECT_TRUE(out.ok) << out.text;
    EXPECT_NE(out.text.find("ok    render: output parameter changes (240)"), std::string::npos) << out.text;
    EXPECT_EQ(out.text.find("edits reaching the host (0)"), std::string::npos) << out.text;
}

TEST_F(HostChecks, ExpectationsAndModuleInfoAreHeldToTheFactory) {
    Options o = quick();
    o.expect = {{"name", "Morvex"}, {"vendor", "Kestro Labs"}, {"subcategories", "Fx|Distortion"},
                {"cid", "FA47B93AFD8D5747BBB63ED7DEF92FF6"}, {"params", "3"}};
    {
        // The JSON the moduleinfo tool would write for this module.
        host.module.init_dll();
        vst3::IPluginFactory* f = host.module.get_plugin_factory();
        auto json = moduleinfo::write_json(f, "FakeFx");
        f->release();
        host.module.exit_dll();
        ASSERT_TRUE(json);
        o.module_name = "FakeFx";
        o.moduleinfo_json = *json;
    }
    Outcome out = run(Check::Session, host.api, o);
    EXPECT_TRUE(out.ok) << out.text;
    EXPECT_NE(out.text.find("ok    Contents/Resources/moduleinfo.json describes the factory"), std::string::npos);
    EXPECT_NE(out.text.find("ok    params is \"3\""), std::string::npos);

    struct Case {
        const char* name;
        std::pair<std::string, std::string> expect;
        std::optional<std::string> json;
        const char* failed_line;
    };
    const Case cases[] = {
        {"another name", {"name", "Other"}, std::nullopt, "FAIL  name is \"Other\": it is \"Morvex\""},
        {"another parameter count", {"params", "38"}, std::nullopt, "FAIL  params is \"38\": it is \"3\""},
        {"an unknown fact", {"colour", "red"}, std::nullopt, "FAIL  expectation \"colour\": no such fact"},
        {"a stale moduleinfo.json", {"name", "Morvex"}, std::string("{}"),
         "FAIL  Contents/Resources/moduleinfo.json describes the factory"},
    };
    for (const Case& c : cases) {
        fake::reset();
        Options bad = quick();
        bad.expect = {c.expect};
        bad.moduleinfo_json = c.json;
        Outcome r = run(Check::Session, host.api, bad);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_NE(r.text.find(c.failed_line), std::string::npos) << c.name << "\n" << r.text;
    }
}

TEST_F(HostChecks, InputsOtherThanMonoOrStereoAreRefused) {
    Options o = quick();
    o.input = wav::Audio{48000, {{0.1f}, {0.2f}, {0.3f}}};
    Outcome out = run(Check::Session, host.api, o);
    EXPECT_FALSE(out.ok);
    EXPECT_NE(out.text.find("FAIL  the input is mono or stereo: it has 3 channels"), std::string::npos) << out.text;
}

}  // namespace
