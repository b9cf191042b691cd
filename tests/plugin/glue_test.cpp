// The glue's rules: instance states, activity, pointers, reporting and the fault
// barrier, plus the small extensions answered by the instance itself.
#include "plugin/plugin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "plugin/entry.h"
#include "product/info.h"
#include "product/params.h"
#include "tests/plugin/test_host.h"
#include "ui/presets/file_store.h"

namespace {

using testhost::Host;
using testhost::LogLine;
using Lines = testhost::LogLines;
using testhost::misuse;

constexpr const char* kNotInitialized = "Plugin was not properly initialized before use";
constexpr const char* kDuringInit = "Host tried to call plugin function during initialization";
constexpr const char* kInitFailed = "Plugin initialization has already failed";
constexpr const char* kNotActivated = "Plugin was not activated before calling a audio-thread method";

TEST(Glue, SecondInitIsRefusedAndTheInstanceStaysUsable) {
    Host host;
    testhost::Plugin plugin(host);
    EXPECT_FALSE(plugin->init(plugin.get()));
    EXPECT_EQ(host.log, Lines{misuse("Plugin is already initialized")});
    EXPECT_EQ(plugin.params().count(plugin.get()), 38u);
}

TEST(Glue, CallsBeforeInitAreReportedWithTheirFailureValues) {
    Host host;
    testhost::Plugin plugin(host, /*init=*/false);
    EXPECT_EQ(plugin->get_extension(plugin.get(), CLAP_EXT_PARAMS), nullptr);
    EXPECT_FALSE(plugin->activate(plugin.get(), 48000, 1, 64));
    EXPECT_FALSE(plugin->start_processing(plugin.get()));
    plugin->on_main_thread(plugin.get());
    EXPECT_EQ(host.log, Lines(4, misuse(kNotInitialized)));
    EXPECT_TRUE(plugin->init(plugin.get())) << "a late init still works";
}

TEST(Glue, DuringInitOnlyGetExtensionAnswers) {
    Host host;
    testhost::Plugin plugin(host, /*init=*/false);
    Instance* inst = instance_of(plugin.get());
    inst->state.store(clapbind::InstanceState::Initialising);
    const auto* params = static_cast<const clap_plugin_params*>(plugin->get_extension(plugin.get(), CLAP_EXT_PARAMS));
    ASSERT_NE(params, nullptr);
    EXPECT_NE(plugin->get_extension(plugin.get(), CLAP_EXT_STATE), nullptr);
    EXPECT_TRUE(host.log.empty());
    EXPECT_EQ(params->count(plugin.get()), 0u);
    EXPECT_FALSE(plugin->activate(plugin.get(), 48000, 1, 64));
    EXPECT_FALSE(plugin->init(plugin.get()));
    EXPECT_EQ(host.log, (Lines{misuse(kDuringInit), misuse(kDuringInit), misuse(kInitFailed)}));
    inst->state.store(clapbind::InstanceState::Created);
}

// A table with two specs of one id cannot make an id map.
constexpr ParamSpec kClash[] = {
    ParamSpec::continuous("A", 0, 1, 0).with_id(5),
    ParamSpec::continuous("B", 0, 1, 0).with_id(5),
};

TEST(Glue, AnInvalidTableFailsInitWithDetailsOnStderr) {
    Host host;
    ProductInfo bad = morvex::product_info();
    bad.params = kClash;
    clap_entry.init("");
    auto* f = static_cast<const clap_plugin_factory*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
    const clap_plugin* p = create_instance(host.clap(), f->get_plugin_descriptor(f, 0), bad);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(p->init(p));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, testing::StartsWith("labs.kestro.morvex: "));
    EXPECT_THAT(err, testing::HasSubstr("A"));
    EXPECT_EQ(host.log, (Lines{{CLAP_LOG_ERROR, "invalid parameter table (details on stderr)"}}));

    host.clear();
    EXPECT_FALSE(p->init(p));
    EXPECT_EQ(p->get_extension(p, CLAP_EXT_PARAMS), nullptr);
    EXPECT_EQ(host.log, Lines(2, misuse(kInitFailed)));
    host.clear();
    p->destroy(p);
    EXPECT_TRUE(host.log.empty());
    clap_entry.deinit();
}

TEST(Glue, NullObjectAndNullDataGoToStderr) {
    Host host;
    testhost::Plugin plugin(host);
    clap_plugin detached = *plugin.get();
    detached.plugin_data = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(plugin->get_extension(nullptr, CLAP_EXT_PARAMS), nullptr);
    EXPECT_FALSE(plugin->init(nullptr));
    EXPECT_FALSE(plugin->activate(&detached, 48000, 1, 64));
    plugin->destroy(&detached);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string null_plugin = "[CLAP_PLUGIN_ERROR] Plugin method was called with null clap_plugin pointer\n";
    const std::string destroyed =
        "[CLAP_PLUGIN_ERROR] Plugin instance was already destroyed (clap_plugin.plugin_data pointer is null)\n";
    EXPECT_EQ(err, null_plugin + null_plugin + destroyed + destroyed);
    EXPECT_TRUE(host.log.empty());
}

TEST(Glue, WithoutAHostLogMisuseGoesToStderr) {
    Host host;
    host.offer_log = false;
    testhost::Plugin plugin(host);
    testing::internal::CaptureStderr();
    plugin->reset(plugin.get());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("[CLAP_PLUGIN_ERROR] ") + kNotActivated + "\n");
}

TEST(Glue, AudioThreadCallsNeedAnActiveInstance) {
    Host host;
    testhost::Plugin plugin(host);
    testhost::InputList none;
    testhost::OutputQueue out;
    testhost::AudioBlock b(2, 2, 32);
    EXPECT_EQ(plugin->process(plugin.get(), &b.process(none, out)), CLAP_PROCESS_ERROR);
    plugin->reset(plugin.get());
    EXPECT_FALSE(plugin->start_processing(plugin.get()));
    plugin->stop_processing(plugin.get());
    plugin->deactivate(plugin.get());
    EXPECT_EQ(host.log, Lines(5, misuse(kNotActivated)));
    EXPECT_FALSE(instance_of(plugin.get())->plugin->is_active());
}

TEST(Glue, ActivateTwiceAndALostLink) {
    Host host;
    testhost::Plugin plugin(host);
    ASSERT_TRUE(plugin->activate(plugin.get(), 44100, 1, 256));
    EXPECT_FALSE(plugin->activate(plugin.get(), 44100, 1, 256));
    EXPECT_EQ(host.log, Lines{misuse("Plugin was already activated")});
    plugin->deactivate(plugin.get());
    Plugin& inner = *instance_of(plugin.get())->plugin;
    EXPECT_TRUE(inner.main.link.has_value()) << "deactivate brings the link home";

    // The link gone while inactive: nothing is built.
    auto kept = std::move(inner.main.link);
    inner.main.link.reset();
    host.clear();
    EXPECT_FALSE(plugin->activate(plugin.get(), 44100, 1, 256));
    EXPECT_EQ(host.log, (Lines{{CLAP_LOG_ERROR, "activated twice"}}));
    EXPECT_FALSE(inner.is_active());
    inner.main.link = std::move(kept);
}

TEST(Glue, ActivateRefusesAMinimumFrameCountAboveTheMaximum) {
    Host host;
    testhost::Plugin plugin(host);
    EXPECT_FALSE(plugin->activate(plugin.get(), 48000, 512, 64));
    EXPECT_EQ(host.log, Lines{misuse("Host tried to activate the plugin with min_frames_count 512 greater than "
                                     "max_frames_count 64")});
    EXPECT_FALSE(instance_of(plugin.get())->plugin->is_active());
    EXPECT_TRUE(plugin->activate(plugin.get(), 48000, 64, 64)) << "equal counts are a fixed block size";
    plugin->deactivate(plugin.get());
}

TEST(Glue, ProcessRefusesNullRecordsAndLists) {
    Host host;
    testhost::Plugin plugin(host);
    ASSERT_TRUE(plugin->activate(plugin.get(), 48000, 1, 64));
    testhost::InputList none;
    testhost::OutputQueue out;
    testhost::AudioBlock b(2, 2, 16);
    EXPECT_EQ(plugin->process(plugin.get(), nullptr), CLAP_PROCESS_ERROR);
    clap_process& p = b.process(none, out);
    p.in_events = nullptr;
    EXPECT_EQ(plugin->process(plugin.get(), &p), CLAP_PROCESS_ERROR);
    p.in_events = none.clap();
    p.out_events = nullptr;
    EXPECT_EQ(plugin->process(plugin.get(), &p), CLAP_PROCESS_ERROR);
    EXPECT_EQ(host.log, (Lines{misuse("Plugin method was called with null clap_process pointer"),
                               misuse("Plugin method was called with null clap_input_events pointer"),
                               misuse("Plugin method was called with null clap_output_events pointer")}));
    plugin->deactivate(plugin.get());
}

TEST(Glue, DestroyWhileActiveDeactivatesQuietly) {
    Host host;
    testhost::Plugin plugin(host);
    ASSERT_TRUE(plugin->activate(plugin.get(), 48000, 1, 64));
    ASSERT_TRUE(plugin->start_processing(plugin.get()));
    plugin.destroy();
    EXPECT_TRUE(host.log.empty());
}

TEST(Glue, ProcessingFlagFollowsStartAndStop) {
    Host host;
    testhost::Plugin plugin(host);
    const PluginShared& shared = *instance_of(plugin.get())->plugin->shared;
    ASSERT_TRUE(plugin->activate(plugin.get(), 48000, 1, 64));
    EXPECT_FALSE(shared.is_processing());
    EXPECT_TRUE(plugin->start_processing(plugin.get()));
    EXPECT_TRUE(shared.is_processing());
    plugin->stop_processing(plugin.get());
    EXPECT_FALSE(shared.is_processing());
    plugin->deactivate(plugin.get());
}

TEST(Glue, GetExtensionAnswersExactIdsOnly) {
    Host host;
    testhost::Plugin plugin(host);
    for (const char* id : {"clap.audio-ports", "clap.note-ports", "clap.latency", "clap.params", "clap.state",
                           "clap.gui", "clap.timer-support"})
        EXPECT_NE(plugin->get_extension(plugin.get(), id), nullptr) << id;
    for (const char* id : {"clap.gu", "clap.timer", "clap.param", "clap.paramsx", "CLAP.STATE", "",
                           "clap.audio-ports-config", "clap.tail"})
        EXPECT_EQ(plugin->get_extension(plugin.get(), id), nullptr) << id;
    EXPECT_EQ(plugin->get_extension(plugin.get(), nullptr), nullptr);
    EXPECT_TRUE(host.log.empty());
}

TEST(Glue, AudioPortsNotePortsAndLatency) {
    Host host;
    testhost::Plugin plugin(host);
    const auto& ports = plugin.audio_ports();
    for (bool input : {true, false}) {
        EXPECT_EQ(ports.count(plugin.get(), input), 1u);
        clap_audio_port_info info;
        std::memset(&info, 0xAB, sizeof info);
        ASSERT_TRUE(ports.get(plugin.get(), 0, input, &info));
        EXPECT_EQ(info.id, 0u);
        EXPECT_STREQ(info.name, "main");
        EXPECT_EQ(info.flags, CLAP_AUDIO_PORT_IS_MAIN);
        EXPECT_EQ(info.channel_count, 2u);
        EXPECT_STREQ(info.port_type, "stereo");
        EXPECT_EQ(info.in_place_pair, 0u);
        EXPECT_FALSE(ports.get(plugin.get(), 1, input, &info));
    }
    EXPECT_TRUE(host.log.empty()) << "a port index out of range is not reported";
    EXPECT_FALSE(ports.get(plugin.get(), 0, true, nullptr));
    EXPECT_EQ(host.log, Lines{misuse("Plugin method was called with null clap_audio_port_info pointer")});

    host.clear();
    const auto& notes = plugin.note_ports();
    clap_note_port_info note{};
    EXPECT_EQ(notes.count(plugin.get(), true), 0u);
    EXPECT_EQ(notes.count(plugin.get(), false), 0u);
    EXPECT_FALSE(notes.get(plugin.get(), 0, true, &note));
    EXPECT_TRUE(host.log.empty());
    EXPECT_FALSE(notes.get(plugin.get(), 0, true, nullptr));
    EXPECT_EQ(host.log, Lines{misuse("Plugin method was called with null clap_note_port_info pointer")});
    EXPECT_EQ(plugin.latency().get(plugin.get()), 0u);
}

// Sets or clears an environment variable for one scope.
class EnvScope {
public:
    EnvScope(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    ~EnvScope() { set(old_ ? old_->c_str() : nullptr); }

private:
    void set(const char* value) {
#if defined(_WIN32)
        _putenv_s(name_, value ? value : "");
#else
        if (value) setenv(name_, value, 1);
        else unsetenv(name_);
#endif
    }
    const char* name_;
    std::optional<std::string> old_;
};

const FilePresetStore* store_of(testhost::Plugin& plugin) {
    auto state = instance_of(plugin.get())->plugin->main.editor.borrow();
    if (!state->presets) return nullptr;
    auto store = state->presets->store.cell().borrow();
    return dynamic_cast<const FilePresetStore*>(store->get());
}

TEST(Glue, ThePresetStoreFollowsAppData) {
    Host host;
    {
        EnvScope none("APPDATA", nullptr);
        testhost::Plugin plugin(host);
        EXPECT_EQ(store_of(plugin), nullptr) << "no APPDATA: no store, and init still succeeds";
        auto state = instance_of(plugin.get())->plugin->main.editor.borrow();
        EXPECT_EQ(state->product_name, "Morvex");
        EXPECT_EQ(state->product_version, "0.3.1");
    }
    {
        EnvScope empty("APPDATA", "");
        testhost::Plugin plugin(host);
        EXPECT_EQ(store_of(plugin), nullptr) << "an empty APPDATA names no folder";
    }
    const auto base = std::filesystem::temp_directory_path() / "morvex-appdata-test";
    std::filesystem::remove_all(base);
    {
        EnvScope set("APPDATA", base.string().c_str());
        testhost::Plugin plugin(host);
        const FilePresetStore* store = store_of(plugin);
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->root(), base / "Kestro Labs" / "Morvex" / "Presets");
        EXPECT_FALSE(std::filesystem::exists(base)) << "nothing is created at construction";
    }
    EXPECT_TRUE(host.log.empty());
}

}  // namespace
