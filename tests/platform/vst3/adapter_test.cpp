// The adapter against the fake CLAP plug-in, driven the way a VST 3 host
// drives a module: factory, instances, buses, processing, parameters, state,
// timers and the module's InitDll/ExitDll counting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_plugin.h"
#include "host_objects.h"
#include "platform/vst3/component.h"
#include "platform/vst3/module.h"
#include "platform/vst3/strings.h"
#include "platform/vst3/vst3.h"

namespace {

using namespace vst3;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const uint8_t kMorvexCid[16] = {0x3a, 0xb9, 0x47, 0xfa, 0x8d, 0xfd, 0x47, 0x57,
                                0xbb, 0xb6, 0x3e, 0xd7, 0xde, 0xf9, 0x2f, 0xf6};

std::string text(const char16_t* s, size_t max = 128) { return utf16::to_utf8(utf16::view(s, max)); }

// The three views a host keeps of one instance.
struct Instance {
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;

    Instance() = default;
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    ~Instance() { reset(); }
    void reset() {
        if (controller) controller->release();
        if (processor) processor->release();
        if (component) component->release();
        controller = nullptr;
        processor = nullptr;
        component = nullptr;
    }
};

class Adapter : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        inits_before = fake::world().entry_inits;
        deinits_before = fake::world().entry_deinits;
        module = std::make_unique<Module>(&fake::entry, "C:\\VST3\\Morvex.vst3", driver);
        module->set_log_sink([this](std::string_view line) { log.emplace_back(line); });
        factory = module->get_plugin_factory();
        ASSERT_NE(factory, nullptr);
    }
    void TearDown() override {
        if (factory) factory->release();
        EXPECT_EQ(module->live_components(), 0);
        module.reset();
    }

    // createInstance and initialize, as a host does for a single-component effect.
    void open(Instance& in) {
        void* obj = nullptr;
        ASSERT_EQ(factory->createInstance(reinterpret_cast<const char*>(kMorvexCid), IComponent::iid.tuid(), &obj),
                  kResultOk);
        in.component = static_cast<IComponent*>(obj);
        ASSERT_EQ(in.component->initialize(&app), kResultOk);
        ASSERT_EQ(in.component->queryInterface(IAudioProcessor::iid.tuid(), &obj), kResultOk);
        in.processor = static_cast<IAudioProcessor*>(obj);
        ASSERT_EQ(in.component->queryInterface(IEditController::iid.tuid(), &obj), kResultOk);
        in.controller = static_cast<IEditController*>(obj);
        ASSERT_EQ(in.controller->setComponentHandler(&handler), kResultOk);
    }

    void start(Instance& in, double rate = 48000, int32 max_block = 512) {
        ProcessSetup setup{kRealtime, kSample32, max_block, rate};
        ASSERT_EQ(in.processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(in.component->setActive(1), kResultOk);
        ASSERT_EQ(in.processor->setProcessing(1), kResultOk);
    }

    void close(Instance& in) {
        in.component->terminate();
        in.reset();
    }

    bool logged(std::string_view part) const {
        return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(part) != l.npos; });
    }
    std::vector<std::string> calls_from(const std::string& first) const {
        auto& c = fake::world().calls;
        auto at = std::find(c.begin(), c.end(), first);
        return {at, c.end()};
    }

    testhost::ManualDriver driver;
    testhost::HostApp app;
    testhost::Handler handler;
    std::unique_ptr<Module> module;
    IPluginFactory* factory = nullptr;
    std::vector<std::string> log;
    int inits_before = 0;
    int deinits_before = 0;
};

// A stereo block of audio with its bus records, as a host lays it out.
struct Block {
    explicit Block(uint32 frames, int32 in_channels = 2, int32 out_channels = 2)
        : in(size_t(in_channels), std::vector<float>(frames)), out(size_t(out_channels), std::vector<float>(frames)) {
        for (size_t c = 0; c < in.size(); ++c) {
            for (uint32 i = 0; i < frames; ++i) in[c][i] = float(i + 1) * (c ? -0.25f : 0.5f);
            in_ptrs.push_back(in[c].data());
        }
        for (auto& o : out) out_ptrs.push_back(o.data());
        in_bus.num_channels = in_channels;
        in_bus.channel_buffers32 = in_ptrs.data();
        out_bus.num_channels = out_channels;
        out_bus.channel_buffers32 = out_ptrs.data();
        data.process_mode = kRealtime;
        data.symbolic_sample_size = kSample32;
        data.num_samples = int32(frames);
        data.num_inputs = 1;
        data.num_outputs = 1;
        data.inputs = &in_bus;
        data.outputs = &out_bus;
        data.input_parameter_changes = &changes;
        data.output_parameter_changes = &out_changes;
    }
    std::vector<std::vector<float>> in, out;
    std::vector<float*> in_ptrs, out_ptrs;
    AudioBusBuffers in_bus{}, out_bus{};
    testhost::ParamChanges changes, out_changes;
    ProcessData data{};
};

// --- factory ------------------------------------------------------------------------------------

TEST_F(Adapter, FirstFactoryRequestStartsTheEntryWithTheModulePath) {
    EXPECT_EQ(fake::world().entry_inits, inits_before + 1);
    EXPECT_EQ(fake::world().init_path, "C:\\VST3\\Morvex.vst3");
    IPluginFactory* again = module->get_plugin_factory();
    EXPECT_EQ(again, factory);
    EXPECT_EQ(fake::world().entry_inits, inits_before + 1);
    again->release();
}

TEST_F(Adapter, FactoryDescribesOneAudioModuleClass) {
    PFactoryInfo fi;
    ASSERT_EQ(factory->getFactoryInfo(&fi), kResultOk);
    EXPECT_STREQ(fi.vendor, "Kestro Labs");
    EXPECT_EQ(fi.flags, PFactoryInfo::kUnicode);
    ASSERT_EQ(factory->countClasses(), 1);

    PClassInfo ci;
    ASSERT_EQ(factory->getClassInfo(0, &ci), kResultOk);
    EXPECT_EQ(std::memcmp(ci.cid, kMorvexCid, 16), 0);
    EXPECT_EQ(ci.cardinality, kManyInstances);
    EXPECT_STREQ(ci.category, "Audio Module Class");
    EXPECT_STREQ(ci.name, "Morvex");
    EXPECT_EQ(factory->getClassInfo(1, &ci), kInvalidArgument);
    EXPECT_EQ(factory->getClassInfo(-1, &ci), kInvalidArgument);

    void* obj = nullptr;
    ASSERT_EQ(factory->queryInterface(IPluginFactory3::iid.tuid(), &obj), kResultOk);
    auto* f3 = static_cast<IPluginFactory3*>(obj);
    PClassInfo2 c2;
    ASSERT_EQ(f3->getClassInfo2(0, &c2), kResultOk);
    EXPECT_STREQ(c2.sub_categories, "Fx|Distortion");
    EXPECT_STREQ(c2.vendor, "Kestro Labs");
    EXPECT_STREQ(c2.version, "0.3.1");
    EXPECT_STREQ(c2.sdk_version, "VST 3.8.0");
    EXPECT_EQ(c2.class_flags, 0u);
    PClassInfoW cw;
    ASSERT_EQ(f3->getClassInfoUnicode(0, &cw), kResultOk);
    EXPECT_EQ(text(cw.name, 64), "Morvex");
    EXPECT_EQ(text(cw.vendor, 64), "Kestro Labs");
    EXPECT_EQ(text(cw.sdk_version, 64), "VST 3.8.0");
    EXPECT_STREQ(cw.sub_categories, "Fx|Distortion");
    EXPECT_EQ(std::memcmp(cw.cid, kMorvexCid, 16), 0);
    EXPECT_EQ(f3->setHostContext(&app), kResultOk);
    f3->release();
}

TEST(SubCategories, KindFirstThenStylesWithoutRepeats) {
    struct Case {
        const char* name;
        std::vector<const char*> features;
        const char* want;
    };
    const Case cases[] = {
        {"the product", {"audio-effect", "distortion", "stereo"}, "Fx|Distortion"},
        {"style before kind", {"reverb", "audio-effect"}, "Fx|Reverb"},
        {"no kind", {"delay"}, "Fx|Delay"},
        {"instrument", {"instrument", "synthesizer", "stereo"}, "Instrument|Synth"},
        {"repeats", {"audio-effect", "compressor", "limiter"}, "Fx|Dynamics"},
        {"nothing known", {"glitch"}, "Fx"},
    };
    for (const Case& c : cases) {
        auto list = c.features;
        list.push_back(nullptr);
        EXPECT_EQ(factory_info::sub_categories(list.data()), c.want) << c.name;
    }
    EXPECT_EQ(factory_info::sub_categories(nullptr), "Fx");
}

TEST_F(Adapter, CreateInstanceRefusesUnknownClassesAndInterfaces) {
    uint8_t other[16] = {1};
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->createInstance(reinterpret_cast<const char*>(other), IComponent::iid.tuid(), &obj),
              kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(factory->createInstance(reinterpret_cast<const char*>(kMorvexCid), IPlugView::iid.tuid(), &obj),
              kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(factory->createInstance(nullptr, IComponent::iid.tuid(), &obj), kInvalidArgument);
    EXPECT_EQ(fake::world().live, 0) << "a refused interface leaves no plug-in behind";
}

TEST_F(Adapter, OneObjectAnswersEveryInterfaceAndFreesItsPluginOnLastRelease) {
    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(reinterpret_cast<const char*>(kMorvexCid), IComponent::iid.tuid(), &obj),
              kResultOk);
    auto* component = static_cast<IComponent*>(obj);
    EXPECT_EQ(fake::world().live, 1);
    EXPECT_EQ(module->live_components(), 1);

    std::vector<FUnknown*> views;
    for (const Uid* id : {&FUnknown::iid, &IPluginBase::iid, &IComponent::iid, &IAudioProcessor::iid,
                          &IEditController::iid, &IProcessContextRequirements::iid, &IConnectionPoint::iid}) {
        void* p = nullptr;
        ASSERT_EQ(component->queryInterface(id->tuid(), &p), kResultOk);
        views.push_back(static_cast<FUnknown*>(p));
    }
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(component->queryInterface(IPlugView::iid.tuid(), &none), kNoInterface);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(component->queryInterface(IComponent::iid.tuid(), nullptr), kInvalidArgument);

    // Reference counts are shared by every view of the object.
    EXPECT_EQ(views[3]->addRef(), 9u);
    EXPECT_EQ(views[4]->release(), 8u);
    for (FUnknown* v : views) v->release();
    EXPECT_EQ(fake::world().live, 1);
    component->release();
    EXPECT_EQ(fake::world().live, 0);
    EXPECT_EQ(module->live_components(), 0);
}

// Hosts call interface methods by vtable slot; a wrong order calls the wrong method.
TEST_F(Adapter, VtableSlotsMatchTheInterfaceOrder) {
    Instance in;
    open(in);
    auto slot = [](void* object, int index) { return (*reinterpret_cast<void***>(object))[index]; };

    using CountFn = int32(VST3_API*)(void*);
    EXPECT_EQ(reinterpret_cast<CountFn>(slot(in.controller, 8))(in.controller), 3);  // getParameterCount

    using BusCountFn = int32(VST3_API*)(void*, MediaType, BusDirection);
    EXPECT_EQ(reinterpret_cast<BusCountFn>(slot(in.component, 7))(in.component, kAudio, kOutput), 1);

    using SampleSizeFn = tresult(VST3_API*)(void*, int32);
    EXPECT_EQ(reinterpret_cast<SampleSizeFn>(slot(in.processor, 5))(in.processor, kSample64), kResultFalse);

    // IComponent::getState (slot 13) saves the plug-in; IEditController::getState (slot 7) has nothing.
    using StateFn = tresult(VST3_API*)(void*, IBStream*);
    testhost::MemoryStream a, b;
    EXPECT_EQ(reinterpret_cast<StateFn>(slot(in.component, 13))(in.component, &a), kResultOk);
    EXPECT_EQ(reinterpret_cast<StateFn>(slot(in.controller, 7))(in.controller, &b), kResultOk);
    EXPECT_EQ(a.bytes.size(), 28u);
    EXPECT_TRUE(b.bytes.empty());

    // IPluginFactory: countClasses is slot 4, getClassInfo2 slot 7.
    EXPECT_EQ(reinterpret_cast<CountFn>(slot(factory, 4))(factory), 1);
    using ClassInfo2Fn = tresult(VST3_API*)(void*, int32, PClassInfo2*);
    PClassInfo2 c2{};
    EXPECT_EQ(reinterpret_cast<ClassInfo2Fn>(slot(factory, 7))(factory, 0, &c2), kResultOk);
    EXPECT_STREQ(c2.sub_categories, "Fx|Distortion");
    close(in);
}

// --- initialize and terminate ------------------------------------------------------------------

TEST_F(Adapter, InitializeStartsThePluginOnceForComponentAndController) {
    Instance in;
    open(in);
    EXPECT_EQ(fake::world().host_name, "VST3 host");
    EXPECT_EQ(std::string(fake::world().host->name), "Test Host");
    EXPECT_EQ(in.controller->initialize(&app), kResultOk);
    EXPECT_THAT(fake::world().calls, ElementsAre("create", "init"));
    EXPECT_EQ(in.controller->terminate(), kResultOk);
    EXPECT_EQ(fake::world().live, 1);
    EXPECT_EQ(in.component->terminate(), kResultOk);
    EXPECT_EQ(fake::world().live, 0);
    EXPECT_EQ(in.component->terminate(), kResultFalse);
    EXPECT_TRUE(logged("terminate without initialize"));
    in.reset();
}

TEST_F(Adapter, CallsBeforeInitializeAreRefused) {
    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(reinterpret_cast<const char*>(kMorvexCid), IAudioProcessor::iid.tuid(), &obj),
              kResultOk);
    auto* processor = static_cast<IAudioProcessor*>(obj);
    ProcessSetup setup{kRealtime, kSample32, 512, 48000};
    EXPECT_EQ(processor->setupProcessing(setup), kNotInitialized);
    EXPECT_EQ(processor->setProcessing(1), kNotInitialized);
    EXPECT_TRUE(logged("setupProcessing called before initialize"));
    processor->release();
}

TEST_F(Adapter, FailedPluginInitFailsInitialize) {
    fake::world().fail_init = true;
    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(reinterpret_cast<const char*>(kMorvexCid), IComponent::iid.tuid(), &obj),
              kResultOk);
    auto* component = static_cast<IComponent*>(obj);
    EXPECT_EQ(component->initialize(&app), kResultFalse);
    EXPECT_TRUE(logged("failed to initialise"));
    EXPECT_EQ(fake::world().live, 0);
    component->release();
}

// --- buses ---------------------------------------------------------------------------------------

TEST_F(Adapter, OneStereoMainBusEachWay) {
    Instance in;
    open(in);
    EXPECT_EQ(in.component->getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(in.component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(in.component->getBusCount(kEvent, kInput), 0);
    BusInfo bus;
    ASSERT_EQ(in.component->getBusInfo(kAudio, kOutput, 0, bus), kResultOk);
    EXPECT_EQ(bus.channel_count, 2);
    EXPECT_EQ(text(bus.name), "main");
    EXPECT_EQ(bus.bus_type, kMain);
    EXPECT_EQ(bus.flags, uint32(BusInfo::kDefaultActive));
    EXPECT_EQ(in.component->getBusInfo(kAudio, kOutput, 1, bus), kInvalidArgument);
    EXPECT_EQ(in.component->getBusInfo(kEvent, kInput, 0, bus), kInvalidArgument);
    EXPECT_EQ(in.component->activateBus(kAudio, kInput, 0, 1), kResultOk);
    EXPECT_EQ(in.component->activateBus(kAudio, kInput, 3, 1), kInvalidArgument);
    close(in);
}

TEST_F(Adapter, MonoAndStereoArrangementsAreTakenOthersRefused) {
    Instance in;
    open(in);
    struct Case {
        const char* name;
        std::vector<SpeakerArrangement> ins, outs;
        tresult want;
        SpeakerArrangement in_after, out_after;  // what getBusArrangement then reports
    };
    constexpr SpeakerArrangement kMono = speaker::kMono, kStereo = speaker::kStereo;
    const Case cases[] = {
        {"stereo", {kStereo}, {kStereo}, kResultOk, kStereo, kStereo},
        {"mono", {kMono}, {kMono}, kResultOk, kMono, kMono},
        // A mixed pair is served unevenly: refused, and the buses follow the
        // output, which the host then reads back and falls back to.
        {"mono in, stereo out", {kMono}, {kStereo}, kResultFalse, kStereo, kStereo},
        {"stereo in, mono out", {kStereo}, {kMono}, kResultFalse, kMono, kMono},
        // Layouts the plug-in cannot take at all leave the buses as they were.
        {"5.1 out", {kStereo}, {0x3F}, kResultFalse, kMono, kMono},
        {"left speaker only", {speaker::kL}, {kStereo}, kResultFalse, kMono, kMono},
        {"empty", {speaker::kEmpty}, {kStereo}, kResultFalse, kMono, kMono},
        {"two input buses", {kStereo, kStereo}, {kStereo}, kResultFalse, kMono, kMono},
        {"no output bus", {kStereo}, {}, kResultFalse, kMono, kMono},
    };
    for (const Case& c : cases) {
        auto ins = c.ins, outs = c.outs;
        EXPECT_EQ(in.processor->setBusArrangements(ins.data(), int32(ins.size()), outs.data(), int32(outs.size())),
                  c.want)
            << c.name;
        SpeakerArrangement in_arr = 0, out_arr = 0;
        ASSERT_EQ(in.processor->getBusArrangement(kInput, 0, in_arr), kResultOk);
        ASSERT_EQ(in.processor->getBusArrangement(kOutput, 0, out_arr), kResultOk);
        EXPECT_EQ(in_arr, c.in_after) << c.name;
        EXPECT_EQ(out_arr, c.out_after) << c.name;
    }
    BusInfo bus;
    in.component->getBusInfo(kAudio, kInput, 0, bus);
    EXPECT_EQ(bus.channel_count, 1);
    SpeakerArrangement arr = 0;
    EXPECT_EQ(in.processor->getBusArrangement(kOutput, 1, arr), kInvalidArgument);
    EXPECT_EQ(in.processor->setBusArrangements(nullptr, 1, nullptr, 1), kInvalidArgument);

    start(in);
    SpeakerArrangement stereo = speaker::kStereo;
    EXPECT_EQ(in.processor->setBusArrangements(&stereo, 1, &stereo, 1), kResultFalse) << "not while active";
    close(in);
}

TEST_F(Adapter, OnlyThirtyTwoBitFloat) {
    Instance in;
    open(in);
    EXPECT_EQ(in.processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(in.processor->canProcessSampleSize(kSample64), kResultFalse);
    ProcessSetup setup{kRealtime, kSample64, 512, 48000};
    EXPECT_EQ(in.processor->setupProcessing(setup), kResultFalse);
    ProcessSetup broken{kRealtime, kSample32, 0, 48000};
    EXPECT_EQ(in.processor->setupProcessing(broken), kInvalidArgument);
    EXPECT_EQ(in.component->setActive(1), kResultFalse) << "no valid setup yet";
    EXPECT_TRUE(logged("setActive(true) before setupProcessing"));
    close(in);
}

// --- processing lifecycle -------------------------------------------------------------------------

TEST_F(Adapter, LifecycleMapsToClapCallsInOrder) {
    Instance in;
    open(in);
    start(in, 44100, 256);
    Block block(64);
    EXPECT_EQ(in.processor->process(block.data), kResultOk);
    EXPECT_TRUE(fake::world().audio_thread_in_process);
    EXPECT_EQ(in.processor->setProcessing(0), kResultOk);
    EXPECT_EQ(in.component->setActive(0), kResultOk);
    EXPECT_EQ(in.processor->getLatencySamples(), 0u);
    EXPECT_EQ(in.processor->getTailSamples(), kNoTail);
    close(in);
    EXPECT_THAT(fake::world().calls, ElementsAre("create", "init", "activate 44100 1 256", "start_processing",
                                                 "process 64", "stop_processing", "deactivate", "destroy"));
}

TEST_F(Adapter, DeactivatingWhileProcessingStopsFirst) {
    Instance in;
    open(in);
    start(in);
    EXPECT_EQ(in.component->setActive(0), kResultOk);
    EXPECT_THAT(calls_from("start_processing"), ElementsAre("start_processing", "stop_processing", "deactivate"));
    close(in);
}

TEST_F(Adapter, ProcessWithoutSetProcessingStartsTheProcessing) {
    Instance in;
    open(in);
    ProcessSetup setup{kRealtime, kSample32, 512, 48000};
    in.processor->setupProcessing(setup);
    in.component->setActive(1);
    Block block(32);
    EXPECT_EQ(in.processor->process(block.data), kResultOk);
    EXPECT_THAT(calls_from("start_processing"), ElementsAre("start_processing", "process 32"));
    close(in);
}

TEST_F(Adapter, ProcessBeforeActivationIsRefusedAndReported) {
    Instance in;
    open(in);
    Block block(32);
    EXPECT_EQ(in.processor->process(block.data), kNotInitialized);
    EXPECT_EQ(in.processor->setProcessing(1), kResultFalse);
    driver.run_for(20);
    EXPECT_TRUE(logged("process called while inactive"));
    EXPECT_THAT(fake::world().calls, ElementsAre("create", "init"));
    close(in);
}

TEST_F(Adapter, FailedActivationLeavesTheInstanceInactive) {
    Instance in;
    open(in);
    fake::world().fail_activate = true;
    ProcessSetup setup{kRealtime, kSample32, 512, 48000};
    in.processor->setupProcessing(setup);
    EXPECT_EQ(in.component->setActive(1), kResultFalse);
    Block block(16);
    EXPECT_EQ(in.processor->process(block.data), kNotInitialized);
    close(in);
}

TEST_F(Adapter, NewSetupWhileActiveReactivates) {
    Instance in;
    open(in);
    ProcessSetup setup{kRealtime, kSample32, 512, 48000};
    in.processor->setupProcessing(setup);
    in.component->setActive(1);
    setup.sample_rate = 96000;
    EXPECT_EQ(in.processor->setupProcessing(setup), kResultOk);
    EXPECT_THAT(calls_from("activate 48000 1 512"), ElementsAre("activate 48000 1 512", "deactivate",
                                                                "activate 96000 1 512"));
    in.processor->setProcessing(1);
    EXPECT_EQ(in.processor->setupProcessing(setup), kResultFalse) << "not while processing";
    close(in);
}

// --- audio -----------------------------------------------------------------------------------------

TEST_F(Adapter, AudioRunsThroughThePluginWithHonestSilenceFlags) {
    Instance in;
    open(in);
    start(in);
    Block block(48);
    std::fill(block.in[1].begin(), block.in[1].end(), 0.0f);
    block.out_bus.silence_flags = 3;  // stale flags from the host must not survive
    ASSERT_EQ(in.processor->process(block.data), kResultOk);
    for (uint32 i = 0; i < 48; ++i) EXPECT_EQ(block.out[0][i], block.in[0][i] * 0.5f);
    EXPECT_EQ(block.out_bus.silence_flags, 2u) << "only the silent right channel";
    EXPECT_FALSE(fake::world().last_in_place);

    // In place: the host hands the same buffers both ways; the plug-in pairs its ports.
    block.in_bus.channel_buffers32 = block.out_ptrs.data();
    ASSERT_EQ(in.processor->process(block.data), kResultOk);
    EXPECT_TRUE(fake::world().last_in_place);
    close(in);
}

TEST_F(Adapter, MonoBusesGiveOneChannel) {
    Instance in;
    open(in);
    SpeakerArrangement mono = speaker::kMono;
    ASSERT_EQ(in.processor->setBusArrangements(&mono, 1, &mono, 1), kResultOk);
    start(in);
    Block block(16, 1, 1);
    ASSERT_EQ(in.processor->process(block.data), kResultOk);
    EXPECT_EQ(fake::world().last_in_channels, 1u);
    EXPECT_EQ(fake::world().last_out_channels, 1u);
    EXPECT_EQ(block.out[0][3], block.in[0][3] * 0.5f);
    close(in);
}

TEST_F(Adapter, PluginErrorGivesSilenceNotNoise) {
    Instance in;
    open(in);
    start(in);
    fake::world().process_status = CLAP_PROCESS_ERROR;
    Block block(16);
    EXPECT_EQ(in.processor->process(block.data), kResultFalse);
    for (auto& ch : block.out) EXPECT_TRUE(std::all_of(ch.begin(), ch.end(), [](float x) { return x == 0.0f; }));
    EXPECT_EQ(block.out_bus.silence_flags, 3u);
    close(in);
}

TEST_F(Adapter, SixtyFourBitBlocksAreRefusedButTheirParametersApplied) {
    Instance in;
    open(in);
    start(in);
    std::vector<double> left(16, 1.0), right(16, 1.0);
    double* outs[2] = {left.data(), right.data()};
    AudioBusBuffers out{};
    out.num_channels = 2;
    out.channel_buffers64 = outs;
    testhost::ParamChanges changes;
    changes.add(fake::kGain, 0, 1.0);
    ProcessData data{};
    data.symbolic_sample_size = kSample64;
    data.num_samples = 16;
    data.num_outputs = 1;
    data.outputs = &out;
    data.input_parameter_changes = &changes;
    EXPECT_EQ(in.processor->process(data), kResultFalse);
    EXPECT_EQ(fake::world().gain, 24);
    EXPECT_EQ(left[5], 0.0);
    driver.run_for(20);
    EXPECT_TRUE(logged("64-bit samples"));
    close(in);
}

// Channel counts come from the host: a negative or huge one must not turn into
// a shift past the flag word.
TEST_F(Adapter, SilenceFlagsOfRefusedBlocksFollowAnyChannelCount) {
    Instance in;
    open(in);
    start(in);
    struct Case {
        int32 channels;
        uint64 flags;
    };
    const Case cases[] = {{-1, 0}, {-64, 0}, {0, 0}, {2, 3}, {64, ~uint64(0)}, {70, ~uint64(0)}};
    for (const Case& c : cases) {
        AudioBusBuffers out{};
        out.num_channels = c.channels;
        ProcessData data{};
        data.symbolic_sample_size = kSample64;
        data.num_samples = 16;
        data.num_outputs = 1;
        data.outputs = &out;
        EXPECT_EQ(in.processor->process(data), kResultFalse) << c.channels;
        EXPECT_EQ(out.silence_flags, c.flags) << c.channels;
    }
    close(in);
}

// --- parameters into process ----------------------------------------------------------------------

TEST_F(Adapter, AutomationBecomesPlainValueEventsAtTheirOffsets) {
    Instance in;
    open(in);
    start(in);
    Block block(64);
    block.changes.add(fake::kGain, 0, 0.5);
    block.changes.add(fake::kGain, 32, 1.0);
    block.changes.add(fake::kMode, 16, 0.6);  // 0.6 × 4 buckets → step 2
    block.changes.add(99, 8, 0.5);            // no such parameter
    block.changes.add(fake::kSecret, 40, 0.25);
    ASSERT_EQ(in.processor->process(block.data), kResultOk);
    using E = fake::SeenEvent;
    EXPECT_THAT(fake::world().processed,
                ElementsAre(E{CLAP_EVENT_PARAM_VALUE, 0, fake::kGain, 0.0}, E{CLAP_EVENT_PARAM_VALUE, 16, fake::kMode, 2},
                            E{CLAP_EVENT_PARAM_VALUE, 32, fake::kGain, 24.0},
                            E{CLAP_EVENT_PARAM_VALUE, 40, fake::kSecret, 0.25}));
    EXPECT_DOUBLE_EQ(in.controller->getParamNormalized(fake::kGain), 1.0);
    close(in);
}

TEST_F(Adapter, LongBlocksAreCutToTheActivatedMaximum) {
    Instance in;
    open(in);
    start(in, 48000, 64);
    Block block(150);
    block.changes.add(fake::kGain, 10, 0.0);
    block.changes.add(fake::kGain, 100, 0.25);
    block.changes.add(fake::kGain, 200, 0.75);  // beyond the block: applied in the last piece
    ASSERT_EQ(in.processor->process(block.data), kResultOk);
    EXPECT_THAT(calls_from("process 64"), ElementsAre("process 64", "process 64", "process 22"));
    auto& seen = fake::world().processed;
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].time, 10u);
    EXPECT_EQ(seen[1].time, 36u);
    EXPECT_EQ(seen[2].time, 72u);
    for (uint32 i = 0; i < 150; ++i) ASSERT_EQ(block.out[1][i], block.in[1][i] * 0.5f) << i;
    close(in);
}

// However large a block the host announces, the plug-in is activated for at
// most 8192 samples (so memory does not follow the host's number), and longer
// host blocks reach it in pieces of that size.
TEST_F(Adapter, HugeBlockSizesActivateTheBoundedSize) {
    struct Case {
        int32 max_block;
        const char* activated;
    };
    const Case cases[] = {
        {512, "activate 48000 1 512"},
        {8192, "activate 48000 1 8192"},
        {100000, "activate 48000 1 8192"},
        {INT32_MAX, "activate 48000 1 8192"},
    };
    for (const Case& c : cases) {
        fake::reset();
        Instance in;
        open(in);
        start(in, 48000, c.max_block);
        EXPECT_THAT(fake::world().calls, ::testing::Contains(c.activated)) << c.max_block;
        if (c.max_block > 20000) {
            Block block(20000);
            block.changes.add(fake::kGain, 19000, 1.0);
            ASSERT_EQ(in.processor->process(block.data), kResultOk);
            EXPECT_THAT(calls_from("process 8192"), ElementsAre("process 8192", "process 8192", "process 3616"));
            ASSERT_EQ(fake::world().processed.size(), 1u);
            EXPECT_EQ(fake::world().processed[0].time, 19000u - 2 * 8192u);
            for (uint32 i = 0; i < 20000; ++i) ASSERT_EQ(block.out[0][i], block.in[0][i] * 0.5f) << i;
        }
        close(in);
    }
}

// More points than the adapter takes in one block (1024 for three parameters):
// every parameter still ends the block at its last point, small queues come
// whole, the big ones are thinned evenly, and the plug-in gets them in time order.
TEST_F(Adapter, DenseAutomationKeepsEveryParametersLastPoint) {
    struct Case {
        const char* name;
        std::array<int32, 3> points;  // on Gain, Mode and Secret
    };
    const Case cases[] = {
        {"1030 on one, 1 on another", {1030, 1, 0}},
        {"600 and 600", {600, 600, 0}},
        {"3000 on each", {3000, 3000, 3000}},
        {"within the capacity: every point", {1000, 20, 4}},
    };
    constexpr uint32 kFrames = 4096;
    constexpr size_t kCapacity = 1024;
    const ParamID ids[3] = {fake::kGain, fake::kMode, fake::kSecret};
    const double last_plain[3] = {24, 3, 1};  // of normalized 1.0
    Instance in;
    open(in);
    start(in, 48000, kFrames);
    for (const Case& c : cases) {
        fake::world().processed.clear();
        Block block(kFrames);
        size_t total = 0;
        for (size_t q = 0; q < 3; ++q) {
            const int32 n = c.points[q];
            for (int32 k = 0; k < n; ++k) block.changes.add(ids[q], int32(int64(k) * kFrames / n), k + 1 == n ? 1.0 : 0.0);
            total += size_t(n);
        }
        ASSERT_EQ(in.processor->process(block.data), kResultOk) << c.name;
        const auto& seen = fake::world().processed;
        EXPECT_EQ(seen.size(), std::min(total, kCapacity)) << c.name;
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end(), [](auto& a, auto& b) { return a.time < b.time; }))
            << c.name;
        for (size_t q = 0; q < 3; ++q) {
            std::vector<uint32> times;
            double last = NAN;
            for (const auto& e : seen) {
                if (e.id != ids[q]) continue;
                times.push_back(e.time);
                last = e.value;
            }
            if (c.points[q] == 0) continue;
            EXPECT_EQ(last, last_plain[q]) << c.name << ": parameter " << ids[q] << " ends at its last point";
            if (size_t(c.points[q]) <= kCapacity / 3) {
                EXPECT_EQ(times.size(), size_t(c.points[q])) << c.name;
            }
            // Evenly: no gap between kept points more than twice the mean gap.
            for (size_t k = 1; k < times.size(); ++k)
                EXPECT_LE(times[k] - times[k - 1], 2 * kFrames / times.size() + 1) << c.name << ", point " << k;
        }
    }
    driver.run_for(20);
    EXPECT_TRUE(logged("too many parameter changes in one block"));
    close(in);
}

// Hosts whose counts claim more than they give: reading stops at the first read
// that fails, and what came before it still counts.
TEST_F(Adapter, HostQueuesAreReadUntilTheirFirstFailingRead) {
    struct Case {
        const char* name;
        int32 claimed_points;  // on the Gain queue, which holds two
        int32 claimed_queues;  // of the three
        int max_point_reads;
        size_t gain_events;
    };
    const Case cases[] = {
        {"100 points claimed", 100, -1, 3, 2},
        {"a million points claimed", 1'000'000, -1, 2, 1},
        {"a million queues claimed", -1, 1'000'000, 3, 2},
    };
    Instance in;
    open(in);
    start(in);
    for (const Case& c : cases) {
        fake::world().processed.clear();
        Block block(64);
        block.changes.add(fake::kGain, 0, 0.25);
        block.changes.add(fake::kGain, 8, 0.5);
        block.changes.add(fake::kMode, 4, 1.0);
        block.changes.queues[0].claimed = c.claimed_points;
        block.changes.claimed = c.claimed_queues;
        ASSERT_EQ(in.processor->process(block.data), kResultOk) << c.name;
        EXPECT_LE(block.changes.queues[0].reads, c.max_point_reads) << c.name;
        EXPECT_LE(block.changes.reads, 3) << c.name;
        const auto& seen = fake::world().processed;
        EXPECT_EQ(size_t(std::count_if(seen.begin(), seen.end(), [](auto& e) { return e.id == fake::kGain; })),
                  c.gain_events)
            << c.name;
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](auto& e) { return e.id == fake::kMode && e.value == 3; }))
            << c.name;
    }
    close(in);
}

TEST_F(Adapter, ParameterOnlyCallsFlushThePlugin) {
    Instance in;
    open(in);
    start(in);
    Block block(0);
    block.changes.add(fake::kMode, 0, 1.0);
    ASSERT_EQ(in.processor->process(block.data), kResultOk);
    EXPECT_EQ(fake::world().calls.back(), "flush");
    EXPECT_EQ(fake::world().mode, 3);
    close(in);
}

TEST_F(Adapter, TransportComesFromTheProcessContext) {
    Instance in;
    open(in);
    start(in);
    Block block(16);
    ProcessContext ctx{};
    ctx.state = ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kProjectTimeMusicValid |
                ProcessContext::kTimeSigValid | ProcessContext::kBarPositionValid;
    ctx.sample_rate = 48000;
    ctx.project_time_samples = 96000;
    ctx.tempo = 120;
    ctx.project_time_music = 4.5;
    ctx.bar_position_music = 4;
    ctx.time_sig_numerator = 4;
    ctx.time_sig_denominator = 4;
    block.data.process_context = &ctx;
    ASSERT_EQ(in.processor->process(block.data), kResultOk);
    ASSERT_TRUE(fake::world().transport_seen);
    const auto& t = fake::world().transport;
    EXPECT_EQ(t.header.type, CLAP_EVENT_TRANSPORT);
    EXPECT_TRUE(t.flags & CLAP_TRANSPORT_IS_PLAYING);
    EXPECT_TRUE(t.flags & CLAP_TRANSPORT_HAS_TEMPO);
    EXPECT_EQ(t.tempo, 120);
    EXPECT_EQ(t.song_pos_beats, int64_t(4.5 * double(CLAP_BEATTIME_FACTOR)));
    EXPECT_EQ(t.song_pos_seconds, 2 * CLAP_SECTIME_FACTOR);
    EXPECT_EQ(t.bar_number, 1);
    EXPECT_EQ(t.tsig_num, 4);
    block.data.process_context = nullptr;
    in.processor->process(block.data);
    EXPECT_FALSE(fake::world().transport_seen);
    close(in);
}

// --- parameters out of process and flush -----------------------------------------------------------

TEST_F(Adapter, OutputEventsBecomeOutputChangesAndHostEdits) {
    Instance in;
    open(in);
    start(in);
    Block block(64);
    fake::world().emit_in_process = {{CLAP_EVENT_PARAM_GESTURE_BEGIN, 5, fake::kGain, 0},
                                     {CLAP_EVENT_PARAM_VALUE, 5, fake::kGain, 12},
                                     {CLAP_EVENT_PARAM_GESTURE_END, 9, fake::kGain, 0}};
    ASSERT_EQ(in.processor->process(block.data), kResultOk);
    const testhost::ValueQueue* q = block.out_changes.find(fake::kGain);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(q->points.size(), 1u);
    EXPECT_EQ(q->points[0].first, 5);
    EXPECT_DOUBLE_EQ(q->points[0].second, 0.75);
    EXPECT_TRUE(handler.calls.empty()) << "edits reach the host on the main thread";
    driver.run_for(20);
    EXPECT_THAT(handler.calls, ElementsAre("begin 1", "perform 1 0.7500", "end 1"));
    close(in);
}

TEST_F(Adapter, OutputTimesCountFromTheHostsBlockWhenCut) {
    Instance in;
    open(in);
    start(in, 48000, 32);
    Block block(64);
    fake::world().emit_in_process = {{CLAP_EVENT_PARAM_VALUE, 3, fake::kMode, 1}};
    ASSERT_EQ(in.processor->process(block.data), kResultOk);
    const testhost::ValueQueue* q = block.out_changes.find(fake::kMode);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(q->points.size(), 2u);
    EXPECT_EQ(q->points[0].first, 3);
    EXPECT_EQ(q->points[1].first, 35);
    close(in);
}

TEST_F(Adapter, FlushWhileNotProcessingBringsEditsToTheHost) {
    Instance in;
    open(in);
    fake::world().emit_in_flush = {{CLAP_EVENT_PARAM_GESTURE_BEGIN, 0, fake::kMode, 0},
                                   {CLAP_EVENT_PARAM_VALUE, 0, fake::kMode, 3},
                                   {CLAP_EVENT_PARAM_GESTURE_END, 0, fake::kMode, 0},
                                   {CLAP_EVENT_PARAM_VALUE, 0, fake::kGain, -24}};
    auto* params = static_cast<const clap_host_params_t*>(fake::world().host->get_extension(fake::world().host,
                                                                                            CLAP_EXT_PARAMS));
    params->request_flush(fake::world().host);
    EXPECT_EQ(fake::world().calls.back(), "init") << "served on the timer, not inside the request";
    driver.run_for(20);
    EXPECT_EQ(fake::world().calls.back(), "flush");
    EXPECT_THAT(handler.calls, ElementsAre("begin 7", "perform 7 1.0000", "end 7", "begin 1", "perform 1 0.0000",
                                           "end 1"));
    EXPECT_DOUBLE_EQ(in.controller->getParamNormalized(fake::kMode), 1.0 / 3.0)
        << "the host reads the plug-in's own value";
    close(in);
}

// While blocks come, a flush request is left to process. A host that keeps processing
// but sends no block (a silent track) gets it served on the tick, as when it stops.
TEST_F(Adapter, FlushRequestsAreLeftToProcessOnlyWhileBlocksCome) {
    Instance in;
    open(in);
    start(in, 48000, 256);
    auto* params = static_cast<const clap_host_params_t*>(fake::world().host->get_extension(fake::world().host,
                                                                                            CLAP_EXT_PARAMS));
    params->request_flush(fake::world().host);
    for (int i = 0; i < 3; ++i) {
        Block block(16);
        ASSERT_EQ(in.processor->process(block.data), kResultOk);
        driver.run_for(20);
    }
    EXPECT_EQ(std::count(fake::world().calls.begin(), fake::world().calls.end(), "flush"), 0);
    // No block since the last tick: this tick serves the request.
    params->request_flush(fake::world().host);
    driver.run_for(20);
    EXPECT_EQ(fake::world().calls.back(), "flush");
    // Once the host stops, a pending request is served too.
    in.processor->setProcessing(0);
    params->request_flush(fake::world().host);
    driver.run_for(20);
    EXPECT_EQ(std::count(fake::world().calls.begin(), fake::world().calls.end(), "flush"), 2);
    close(in);
}

// Blocks of 2,048 samples at 44.1 kHz come every 46 ms, so most ticks see none: that
// is not a silent track, and the tick does not stand in while they come.
TEST_F(Adapter, LongBlocksAreNotTakenForASilentTrack) {
    Instance in;
    open(in);
    start(in, 44100, 2048);
    auto* params = static_cast<const clap_host_params_t*>(fake::world().host->get_extension(fake::world().host,
                                                                                            CLAP_EXT_PARAMS));
    for (int i = 0; i < 6; ++i) {
        Block block(2048);
        ASSERT_EQ(in.processor->process(block.data), kResultOk);
        params->request_flush(fake::world().host);  // left to the next block
        driver.run_for(46);
    }
    EXPECT_EQ(std::count(fake::world().calls.begin(), fake::world().calls.end(), "flush"), 0);
    // Two blocks' time without one: the host has gone quiet.
    params->request_flush(fake::world().host);
    driver.run_for(100);
    EXPECT_EQ(std::count(fake::world().calls.begin(), fake::world().calls.end(), "flush"), 1);
    close(in);
}

// A sample rate far too low makes blocks of hours: the wait for a silent track stays a second.
TEST_F(Adapter, AnAbsurdSampleRateWaitsASecondForASilentTrack) {
    Instance in;
    open(in);
    start(in, 1e-300, 4096);
    auto* params = static_cast<const clap_host_params_t*>(fake::world().host->get_extension(fake::world().host,
                                                                                            CLAP_EXT_PARAMS));
    Block block(16);
    ASSERT_EQ(in.processor->process(block.data), kResultOk);
    params->request_flush(fake::world().host);
    driver.run_for(980);
    EXPECT_EQ(std::count(fake::world().calls.begin(), fake::world().calls.end(), "flush"), 0);
    driver.run_for(60);
    EXPECT_EQ(std::count(fake::world().calls.begin(), fake::world().calls.end(), "flush"), 1);
    close(in);
}

TEST_F(Adapter, HostValuesWhileNotProcessingReachThePluginByFlush) {
    Instance in;
    open(in);
    EXPECT_EQ(in.controller->setParamNormalized(fake::kGain, 0.25), kResultOk);
    EXPECT_EQ(in.controller->setParamNormalized(fake::kGain, 0.5), kResultOk);
    EXPECT_EQ(in.controller->setParamNormalized(99, 0.5), kInvalidArgument);
    EXPECT_EQ(in.controller->setParamNormalized(fake::kGain, NAN), kInvalidArgument);
    driver.run_for(20);
    using E = fake::SeenEvent;
    EXPECT_THAT(fake::world().flushed, ElementsAre(E{CLAP_EVENT_PARAM_VALUE, 0, fake::kGain, 0.0}));
    EXPECT_TRUE(handler.calls.empty()) << "host values are not echoed back";
    close(in);
}

TEST_F(Adapter, HostEchoOfAnEditIsNotSentBack) {
    Instance in;
    open(in);
    handler.echo_to = in.controller;
    fake::world().emit_in_flush = {{CLAP_EVENT_PARAM_VALUE, 0, fake::kGain, 12}};
    auto* params = static_cast<const clap_host_params_t*>(fake::world().host->get_extension(fake::world().host,
                                                                                            CLAP_EXT_PARAMS));
    params->request_flush(fake::world().host);
    driver.run_for(20);
    fake::world().emit_in_flush.clear();
    driver.run_for(40);
    EXPECT_EQ(std::count(fake::world().calls.begin(), fake::world().calls.end(), "flush"), 1);
    EXPECT_TRUE(fake::world().flushed.empty());
    handler.echo_to = nullptr;
    close(in);
}

// A host that does not echo the edit, then moves the parameter away and back to the
// edited value: both moves are its own, and the plug-in follows both, on either road.
TEST_F(Adapter, AHostValueEqualToAnUnechoedEditStillReachesThePlugin) {
    using E = fake::SeenEvent;
    Instance in;
    open(in);
    auto* params = static_cast<const clap_host_params_t*>(fake::world().host->get_extension(fake::world().host,
                                                                                            CLAP_EXT_PARAMS));
    // Not processing: the edit goes out in a flush, the host's values come in by flush.
    fake::world().emit_in_flush = {{CLAP_EVENT_PARAM_VALUE, 0, fake::kGain, 12}};
    params->request_flush(fake::world().host);
    driver.run_for(20);
    fake::world().emit_in_flush.clear();
    for (double v : {0.25, 0.75}) {
        ASSERT_EQ(in.controller->setParamNormalized(fake::kGain, v), kResultOk);
        driver.run_for(20);
    }
    EXPECT_THAT(fake::world().flushed,
                ElementsAre(E{CLAP_EVENT_PARAM_VALUE, 0, fake::kGain, -12}, E{CLAP_EVENT_PARAM_VALUE, 0, fake::kGain, 12}));

    // Processing: the edit goes out of process, the host's values come into it.
    start(in);
    fake::world().emit_in_process = {{CLAP_EVENT_PARAM_VALUE, 0, fake::kMode, 1}};
    {
        Block block(16);
        ASSERT_EQ(in.processor->process(block.data), kResultOk);
    }
    fake::world().emit_in_process.clear();
    driver.run_for(20);
    fake::world().processed.clear();
    for (double v : {0.0, 1.0 / 3.0}) {
        Block block(16);
        block.changes.add(fake::kMode, 0, v);
        ASSERT_EQ(in.processor->process(block.data), kResultOk);
    }
    EXPECT_THAT(fake::world().processed,
                ElementsAre(E{CLAP_EVENT_PARAM_VALUE, 0, fake::kMode, 0}, E{CLAP_EVENT_PARAM_VALUE, 0, fake::kMode, 1}));
    close(in);
}

// How hosts send back a drag's values.
enum class Echo { Once, NewestEveryBlock, TwicePerBlock, SplitOverBlocks, ReportedToTheController };

struct EchoCase {
    const char* name;
    Echo echo;
};
constexpr EchoCase kEchoes[] = {
    {"each value once, a block later", Echo::Once},
    {"the newest value in every block (touch and latch writing)", Echo::NewestEveryBlock},
    {"each value twice in one block", Echo::TwicePerBlock},
    {"a block's values split over the next two", Echo::SplitOverBlocks},
    {"the reported changes set through the controller after each block", Echo::ReportedToTheController},
};

// Regression: a repeated echo, or one that came a block later than the value before it,
// went through as the host's own and pulled the engine and the knob back along the drag.
TEST_F(Adapter, ADragNeverMovesBackWhateverTheHostsEchoes) {
    constexpr int kSteps = 40;
    for (const EchoCase& c : kEchoes) {
        fake::reset();
        Instance in;
        open(in);
        start(in);
        handler.calls.clear();
        auto norm = [](double gain) { return (gain + 24) / 48; };
        std::vector<std::vector<double>> told;  // per block, the values the plug-in sent
        double newest = 0;
        double read_before = 0;
        // The drag pauses every third block (a host repeats its newest value meanwhile),
        // then the host goes on echoing for a few blocks after its end.
        int step = 0;
        for (int b = 0; b < 3 * kSteps / 2 + 6; ++b) {
            fake::world().emit_in_process.clear();
            std::vector<double> now;
            if (step < kSteps && b % 3 != 2) {
                const double gain = -20 + 0.9 * step;
                fake::world().gain = gain;  // the plug-in's editor moved it
                if (step == 0) fake::world().emit_in_process.push_back({CLAP_EVENT_PARAM_GESTURE_BEGIN, 0, fake::kGain, 0});
                fake::world().emit_in_process.push_back({CLAP_EVENT_PARAM_VALUE, 0, fake::kGain, gain});
                if (++step == kSteps)
                    fake::world().emit_in_process.push_back({CLAP_EVENT_PARAM_GESTURE_END, 0, fake::kGain, 0});
                now.push_back(norm(gain));
            }
            Block block(16);
            const std::vector<double> last = told.empty() ? std::vector<double>{} : told.back();
            switch (c.echo) {
                case Echo::Once:
                    for (double v : last) block.changes.add(fake::kGain, 0, v);
                    break;
                case Echo::NewestEveryBlock:
                    if (b > 0) block.changes.add(fake::kGain, 0, newest);
                    break;
                case Echo::TwicePerBlock:
                    for (double v : last) {
                        block.changes.add(fake::kGain, 0, v);
                        block.changes.add(fake::kGain, 8, v);
                    }
                    break;
                case Echo::SplitOverBlocks:
                    // The host keeps the last of a block for the next one.
                    if (told.size() >= 2 && !told[told.size() - 2].empty())
                        block.changes.add(fake::kGain, 0, told[told.size() - 2].back());
                    for (double v : last) block.changes.add(fake::kGain, 4, v);
                    break;
                case Echo::ReportedToTheController:
                    break;
            }
            if (!now.empty()) newest = now.back();
            ASSERT_EQ(in.processor->process(block.data), kResultOk);
            told.push_back(now);
            if (c.echo == Echo::ReportedToTheController)
                if (const testhost::ValueQueue* q = block.out_changes.find(fake::kGain))
                    for (auto [offset, v] : q->points) in.controller->setParamNormalized(fake::kGain, v);
            EXPECT_NEAR(norm(fake::world().gain), newest, 1e-9) << c.name << ", block " << b << ": the engine moved back";
            const double read = in.controller->getParamNormalized(fake::kGain);
            EXPECT_GE(read, read_before - 1e-9) << c.name << ", block " << b << ": the host reads an older value";
            EXPECT_NEAR(read, newest, 1e-9) << c.name << ", block " << b;
            read_before = read;
            if (b % 2 == 1) driver.run_for(20);  // performEdit on the tick
        }
        driver.run_for(60);
        EXPECT_NEAR(norm(fake::world().gain), newest, 1e-9) << c.name;
        EXPECT_NEAR(in.controller->getParamNormalized(fake::kGain), newest, 1e-9) << c.name;
        EXPECT_EQ(std::count(handler.calls.begin(), handler.calls.end(), "begin 1"), 1) << c.name;
        EXPECT_EQ(std::count(handler.calls.begin(), handler.calls.end(), "end 1"), 1) << c.name;
        in.component->setActive(0);
        close(in);
    }
}

// --- what a host sets, it reads -------------------------------------------------------------------

enum class Road { Inactive, Active, Blocks, NoBlocks };

struct RoadCase {
    const char* name;
    Road road;
};
constexpr RoadCase kRoads[] = {
    {"inactive", Road::Inactive},
    {"active, not processing", Road::Active},
    {"processing with blocks", Road::Blocks},
    {"processing without blocks", Road::NoBlocks},
};

double state_gain(const std::vector<uint8_t>& bytes) {
    double gain = 0;
    std::memcpy(&gain, bytes.data() + 4, sizeof gain);
    return gain;
}

// Regression: getParamNormalized answered the plug-in's old value, and getState saved it,
// until the host value reached the plug-in on a later tick (or, while processing without
// blocks, never).
TEST_F(Adapter, WhatTheHostSetsItReadsBackAtOnceAndInItsState) {
    for (const RoadCase& c : kRoads) {
        fake::reset();
        Instance in;
        open(in);
        if (c.road != Road::Inactive) {
            ProcessSetup setup{kRealtime, kSample32, 512, 48000};
            ASSERT_EQ(in.processor->setupProcessing(setup), kResultOk);
            ASSERT_EQ(in.component->setActive(1), kResultOk);
            if (c.road != Road::Active) {
                ASSERT_EQ(in.processor->setProcessing(1), kResultOk);
            }
        }
        // The host sends what it sets through process too, while blocks come.
        auto block = [&](std::optional<double> gain) {
            if (c.road != Road::Blocks) return;
            Block b(16);
            if (gain) b.changes.add(fake::kGain, 0, *gain);
            ASSERT_EQ(in.processor->process(b.data), kResultOk);
        };
        block(std::nullopt);
        driver.run_for(40);

        ASSERT_EQ(in.controller->setParamNormalized(fake::kGain, 0.9), kResultOk);
        EXPECT_DOUBLE_EQ(in.controller->getParamNormalized(fake::kGain), 0.9) << c.name << ": read at once";
        testhost::MemoryStream saved;
        ASSERT_EQ(in.component->getState(&saved), kResultOk);
        EXPECT_NEAR(state_gain(saved.bytes), 19.2, 1e-9) << c.name << ": its state holds the value at once";
        block(0.9);
        for (int tick = 0; tick < 3; ++tick) {
            block(std::nullopt);
            driver.run_for(20);
            EXPECT_DOUBLE_EQ(in.controller->getParamNormalized(fake::kGain), 0.9) << c.name << ", tick " << tick;
        }
        EXPECT_NEAR(fake::world().gain, 19.2, 1e-9) << c.name << ": the plug-in has it";
        const auto flushed = std::count(fake::world().calls.begin(), fake::world().calls.end(), "flush");
        // While blocks come it goes with the host's block, never by a flush beside them.
        EXPECT_EQ(flushed, c.road == Road::Blocks ? 0 : 1) << c.name << ": the value reached the plug-in once";

        // Until the plug-in itself changes it: then the host reads the plug-in's value.
        fake::world().gain = -12;
        if (c.road == Road::Blocks)
            fake::world().emit_in_process = {{CLAP_EVENT_PARAM_VALUE, 0, fake::kGain, -12}};
        else
            fake::world().emit_in_flush = {{CLAP_EVENT_PARAM_VALUE, 0, fake::kGain, -12}};
        auto* params = static_cast<const clap_host_params_t*>(
            fake::world().host->get_extension(fake::world().host, CLAP_EXT_PARAMS));
        params->request_flush(fake::world().host);
        block(std::nullopt);
        driver.run_for(20);
        EXPECT_DOUBLE_EQ(in.controller->getParamNormalized(fake::kGain), 0.25) << c.name << ": the plug-in's own edit";
        fake::world().emit_in_process.clear();
        fake::world().emit_in_flush.clear();
        if (c.road != Road::Inactive) in.component->setActive(0);
        close(in);
    }
}

// A plug-in that saves on the main thread only gets the host's queued values first,
// by a flush standing in for the audio thread; while blocks come that would hold the
// audio thread, so the state is refused instead of saved without them. Other threads
// are refused at once.
TEST_F(Adapter, APluginThatSavesOnTheMainThreadOnlyIsNeverSavedWithoutTheHostsValues) {
    for (const RoadCase& c : kRoads) {
        fake::reset();
        fake::world().no_state_now = true;
        Instance in;
        open(in);
        if (c.road != Road::Inactive) {
            ProcessSetup setup{kRealtime, kSample32, 512, 48000};
            ASSERT_EQ(in.processor->setupProcessing(setup), kResultOk);
            ASSERT_EQ(in.component->setActive(1), kResultOk);
            if (c.road != Road::Active) {
                ASSERT_EQ(in.processor->setProcessing(1), kResultOk);
            }
        }
        Block first(16);
        if (c.road == Road::Blocks || c.road == Road::NoBlocks) {
            ASSERT_EQ(in.processor->process(first.data), kResultOk);
        }
        driver.run_for(c.road == Road::NoBlocks ? 60 : 10);
        if (c.road == Road::Blocks) {
            Block b(16);
            ASSERT_EQ(in.processor->process(b.data), kResultOk);
        }
        ASSERT_EQ(in.controller->setParamNormalized(fake::kGain, 0.9), kResultOk);
        tresult elsewhere = kResultOk;
        std::thread([&] {
            testhost::MemoryStream s;
            elsewhere = in.component->getState(&s);
        }).join();
        EXPECT_EQ(elsewhere, kResultFalse) << c.name;
        testhost::MemoryStream saved;
        const tresult r = in.component->getState(&saved);
        if (c.road == Road::Blocks) {
            EXPECT_EQ(r, kResultFalse) << c.name;
            EXPECT_EQ(std::count(fake::world().calls.begin(), fake::world().calls.end(), "flush"), 0) << c.name;
        } else {
            ASSERT_EQ(r, kResultOk) << c.name;
            EXPECT_NEAR(state_gain(saved.bytes), 19.2, 1e-9) << c.name;
            EXPECT_NEAR(fake::world().gain, 19.2, 1e-9) << c.name << ": the plug-in holds what was saved";
        }
        if (c.road != Road::Inactive) in.component->setActive(0);
        close(in);
    }
}

// A host value set while blocks come reaches the plug-in with the host's block and
// not again by flush; without blocks for a tick, the tick's flush brings it.
TEST_F(Adapter, HostValuesReachThePluginWhetherOrNotBlocksCome) {
    using E = fake::SeenEvent;
    Instance in;
    open(in);
    start(in);
    {
        Block b(16);
        ASSERT_EQ(in.processor->process(b.data), kResultOk);
    }
    driver.run_for(20);
    ASSERT_EQ(in.controller->setParamNormalized(fake::kGain, 0.75), kResultOk);
    {
        Block b(16);
        b.changes.add(fake::kGain, 0, 0.75);
        ASSERT_EQ(in.processor->process(b.data), kResultOk);
    }
    driver.run_for(20);
    EXPECT_THAT(fake::world().processed, ElementsAre(E{CLAP_EVENT_PARAM_VALUE, 0, fake::kGain, 12}));
    // The host keeps processing but stops sending blocks.
    driver.run_for(40);
    ASSERT_EQ(in.controller->setParamNormalized(fake::kGain, 0.25), kResultOk);
    driver.run_for(20);
    EXPECT_THAT(fake::world().flushed, ElementsAre(E{CLAP_EVENT_PARAM_VALUE, 0, fake::kGain, -12}));
    EXPECT_EQ(std::count(fake::world().calls.begin(), fake::world().calls.end(), "flush"), 1);
    close(in);
}

// What ends a host value queued while blocks come but never sent through process.
enum class After { PluginEdit, StateLoad, ValuesRescan, Blocks };

struct QueuedCase {
    const char* name;
    After after;
    double saved_gain;
};
constexpr QueuedCase kQueued[] = {
    {"the plug-in's own edit supersedes it", After::PluginEdit, -12},
    {"a state load supersedes it", After::StateLoad, 6},
    {"a values rescan of the plug-in supersedes it", After::ValuesRescan, 6},
    // The host reads back what it set, so the state it saves holds that value too.
    {"blocks without it: still the host's value at the state read", After::Blocks, 19.2},
};

// Regression: the value stayed queued, and the next getState applied it over the
// user's later edit and saved it.
TEST_F(Adapter, AHostValueNeverSentThroughProcessDoesNotOverwriteLaterChanges) {
    for (const QueuedCase& c : kQueued) {
        fake::reset();
        Instance in;
        open(in);
        fake::world().gain = 6;
        testhost::MemoryStream at_six;
        ASSERT_EQ(in.component->getState(&at_six), kResultOk);
        fake::world().gain = 0;
        start(in);
        auto block = [&] {
            Block b(16);
            ASSERT_EQ(in.processor->process(b.data), kResultOk);
        };
        block();
        driver.run_for(20);
        handler.calls.clear();

        ASSERT_EQ(in.controller->setParamNormalized(fake::kGain, 0.9), kResultOk);
        auto* params = static_cast<const clap_host_params_t*>(
            fake::world().host->get_extension(fake::world().host, CLAP_EXT_PARAMS));
        switch (c.after) {
            case After::PluginEdit:
                fake::world().gain = -12;
                fake::world().emit_in_process = {{CLAP_EVENT_PARAM_VALUE, 0, fake::kGain, -12}};
                block();
                fake::world().emit_in_process.clear();
                driver.run_for(20);
                EXPECT_THAT(handler.calls, ElementsAre("begin 1", "perform 1 0.2500", "end 1")) << c.name;
                EXPECT_DOUBLE_EQ(in.controller->getParamNormalized(fake::kGain), 0.25) << c.name;
                break;
            case After::StateLoad:
                at_six.rewind();
                ASSERT_EQ(in.component->setState(&at_six), kResultOk);
                break;
            case After::ValuesRescan:
                fake::set_own(fake::kGain, 6);
                params->rescan(fake::world().host, CLAP_PARAM_RESCAN_VALUES);
                break;
            case After::Blocks:
                block();
                block();
                block();
                EXPECT_DOUBLE_EQ(in.controller->getParamNormalized(fake::kGain), 0.9) << c.name;
                break;
        }
        testhost::MemoryStream saved;
        ASSERT_EQ(in.component->getState(&saved), kResultOk);
        EXPECT_NEAR(state_gain(saved.bytes), c.saved_gain, 1e-9) << c.name;
        // Once the blocks stop, the tick's flush brings a value still queued.
        driver.run_for(100);
        EXPECT_NEAR(fake::world().gain, c.saved_gain, 1e-9) << c.name << ": the plug-in holds what was saved";
        in.component->setActive(0);
        close(in);
    }
}

// Regression: after a host set, values that came only through process read back as the
// host's older value, and a stepped parameter set between steps read back as set.
TEST_F(Adapter, TheHostReadsWhatThePluginPlaysNext) {
    struct Case {
        const char* name;
        double set;                  // the host's setParamNormalized first
        std::vector<double> blocks;  // then blocks carrying these values, one each
        double read;                 // read back at the end, and what the plug-in plays
    };
    const Case cases[] = {
        {"automation after a host set", 0.9, {0.2, 0.3, 0.4}, 0.4},
        {"a block's value after a host set", 0.2, {0.8}, 0.8},
        {"a host set with no block carrying it", 0.625, {}, 0.625},
    };
    for (const Case& c : cases) {
        fake::reset();
        Instance in;
        open(in);
        start(in);
        ASSERT_EQ(in.controller->setParamNormalized(fake::kGain, c.set), kResultOk);
        EXPECT_DOUBLE_EQ(in.controller->getParamNormalized(fake::kGain), c.set) << c.name;
        for (double v : c.blocks) {
            Block b(16);
            b.changes.add(fake::kGain, 0, v);
            ASSERT_EQ(in.processor->process(b.data), kResultOk);
            EXPECT_DOUBLE_EQ(in.controller->getParamNormalized(fake::kGain), v) << c.name;
            EXPECT_NEAR(fake::world().gain, v * 48 - 24, 1e-9) << c.name << ": the plug-in plays it";
        }
        for (int k = 0; k < 3; ++k) {
            Block b(16);
            ASSERT_EQ(in.processor->process(b.data), kResultOk);
        }
        EXPECT_DOUBLE_EQ(in.controller->getParamNormalized(fake::kGain), c.read) << c.name;
        EXPECT_NEAR(fake::world().gain, c.read * 48 - 24, 1e-9) << c.name << ": the plug-in plays what the host reads";
        testhost::MemoryStream saved;
        ASSERT_EQ(in.component->getState(&saved), kResultOk);
        EXPECT_NEAR(state_gain(saved.bytes), c.read * 48 - 24, 1e-9) << c.name << ": and its state holds it";
        in.component->setActive(0);
        close(in);
    }

    // Mode has steps 0 .. 3 in four equal buckets: 0.30 is step 1.
    fake::reset();
    Instance in;
    open(in);
    ASSERT_EQ(in.controller->setParamNormalized(fake::kMode, 0.30), kResultOk);
    EXPECT_DOUBLE_EQ(in.controller->getParamNormalized(fake::kMode), 1.0 / 3.0);
    driver.run_for(20);
    EXPECT_EQ(fake::world().mode, 1);
    EXPECT_DOUBLE_EQ(in.controller->getParamNormalized(fake::kMode), 1.0 / 3.0);
    close(in);
}

// Regression: setComponentState with the bytes setState had loaded loaded nothing, though
// the plug-in had changed since; and on a fresh instance an empty stream matched the empty
// "last state", answered kResultOk and dropped the host's queued value.
TEST_F(Adapter, SetComponentStateLoadsUnlessThePluginHoldsItNow) {
    {
        Instance in;
        open(in);
        fake::world().gain = -12;
        testhost::MemoryStream saved;
        ASSERT_EQ(in.component->getState(&saved), kResultOk);
        saved.rewind();
        ASSERT_EQ(in.component->setState(&saved), kResultOk);
        saved.rewind();
        ASSERT_EQ(in.controller->setComponentState(&saved), kResultOk);
        EXPECT_EQ(std::count(fake::world().calls.begin(), fake::world().calls.end(), "load"), 1)
            << "the plug-in holds that state: not loaded twice";
        fake::world().gain = 9.6;  // the plug-in changed since
        saved.rewind();
        ASSERT_EQ(in.controller->setComponentState(&saved), kResultOk);
        EXPECT_EQ(fake::world().gain, -12) << "loaded";
        EXPECT_DOUBLE_EQ(in.controller->getParamNormalized(fake::kGain), 0.25);
        // A host value waits: the plug-in does not hold the state the host reads.
        ASSERT_EQ(in.controller->setParamNormalized(fake::kGain, 0.9), kResultOk);
        saved.rewind();
        ASSERT_EQ(in.controller->setComponentState(&saved), kResultOk);
        EXPECT_DOUBLE_EQ(in.controller->getParamNormalized(fake::kGain), 0.25) << "the state supersedes it";
        driver.run_for(20);
        EXPECT_EQ(fake::world().gain, -12);
        close(in);
    }
    fake::reset();
    Instance fresh;
    open(fresh);
    ASSERT_EQ(fresh.controller->setParamNormalized(fake::kGain, 0.9), kResultOk);
    testhost::MemoryStream empty;
    EXPECT_EQ(fresh.controller->setComponentState(&empty), kResultFalse);
    testhost::MemoryStream foreign(std::vector<uint8_t>{'N', 'O', 'P', 'E'});
    EXPECT_EQ(fresh.controller->setComponentState(&foreign), kResultFalse);
    EXPECT_DOUBLE_EQ(fresh.controller->getParamNormalized(fake::kGain), 0.9) << "nothing changed";
    driver.run_for(20);
    EXPECT_NEAR(fake::world().gain, 19.2, 1e-9) << "the queued value still reaches the plug-in";
    close(fresh);
}

// Regression: the restart a state load asked for reached the host on a later tick, after
// the host had set a newer value, and its re-read answered the plug-in's older one.
TEST_F(Adapter, ALateRescanNeverMakesTheHostReadAnOlderValue) {
    Instance in;
    open(in);
    start(in);
    fake::world().gain = -12;
    testhost::MemoryStream saved;
    ASSERT_EQ(in.component->getState(&saved), kResultOk);
    fake::world().gain = 0;
    saved.rewind();
    ASSERT_EQ(in.component->setState(&saved), kResultOk);
    EXPECT_DOUBLE_EQ(in.controller->getParamNormalized(fake::kGain), 0.25);
    ASSERT_EQ(in.controller->setParamNormalized(fake::kGain, 0.7), kResultOk);
    handler.calls.clear();
    driver.run_for(20);
    EXPECT_THAT(handler.calls, ElementsAre("restart 4"));
    EXPECT_DOUBLE_EQ(in.controller->getParamNormalized(fake::kGain), 0.7) << "the host's re-read";
    for (int k = 0; k < 3; ++k) {
        Block b(16);
        ASSERT_EQ(in.processor->process(b.data), kResultOk);
    }
    EXPECT_NEAR(fake::world().gain, 0.7 * 48 - 24, 1e-9);
    testhost::MemoryStream now;
    ASSERT_EQ(in.component->getState(&now), kResultOk);
    EXPECT_NEAR(state_gain(now.bytes), 0.7 * 48 - 24, 1e-9);
    in.component->setActive(0);
    close(in);
}

// --- parameter information -----------------------------------------------------------------------

TEST_F(Adapter, ParametersAreListedWithTheirClapIds) {
    Instance in;
    open(in);
    ASSERT_EQ(in.controller->getParameterCount(), 3);
    ParameterInfo info;
    ASSERT_EQ(in.controller->getParameterInfo(0, info), kResultOk);
    EXPECT_EQ(info.id, fake::kGain);
    EXPECT_EQ(text(info.title), "Gain");
    EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate);
    EXPECT_EQ(info.step_count, 0);
    EXPECT_DOUBLE_EQ(info.default_normalized_value, 0.5);
    ASSERT_EQ(in.controller->getParameterInfo(1, info), kResultOk);
    EXPECT_EQ(info.id, fake::kMode);
    EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate | ParameterInfo::kIsList);
    EXPECT_EQ(info.step_count, 3);
    EXPECT_DOUBLE_EQ(info.default_normalized_value, 1.0 / 3.0);
    ASSERT_EQ(in.controller->getParameterInfo(2, info), kResultOk);
    EXPECT_EQ(info.flags, ParameterInfo::kIsHidden);
    EXPECT_EQ(in.controller->getParameterInfo(3, info), kInvalidArgument);
    EXPECT_EQ(in.controller->getParameterInfo(-1, info), kInvalidArgument);
    close(in);
}

TEST_F(Adapter, ValueTextsComeFromThePlugin) {
    Instance in;
    open(in);
    String128 s;
    ASSERT_EQ(in.controller->getParamStringByValue(fake::kGain, 0.75, s), kResultOk);
    EXPECT_EQ(text(s), "12.0 dB");
    ASSERT_EQ(in.controller->getParamStringByValue(fake::kMode, 0.9, s), kResultOk);
    EXPECT_EQ(text(s), "Fold");
    ASSERT_EQ(in.controller->getParamStringByValue(fake::kSecret, 0.5, s), kResultOk);
    EXPECT_EQ(text(s), "0.5") << "a value the plug-in has no text for still shows";
    EXPECT_EQ(in.controller->getParamStringByValue(99, 0.5, s), kInvalidArgument);

    ParamValue v = -1;
    std::u16string hard = u"Hard", gain = u"-6 dB", junk = u"loud";
    ASSERT_EQ(in.controller->getParamValueByString(fake::kMode, hard.data(), v), kResultOk);
    EXPECT_DOUBLE_EQ(v, 2.0 / 3.0);
    ASSERT_EQ(in.controller->getParamValueByString(fake::kGain, gain.data(), v), kResultOk);
    EXPECT_DOUBLE_EQ(v, 0.375);
    EXPECT_EQ(in.controller->getParamValueByString(fake::kMode, junk.data(), v), kResultFalse);
    EXPECT_EQ(in.controller->getParamValueByString(fake::kMode, nullptr, v), kInvalidArgument);

    EXPECT_DOUBLE_EQ(in.controller->normalizedParamToPlain(fake::kMode, 0.5), 2);
    EXPECT_DOUBLE_EQ(in.controller->plainParamToNormalized(fake::kGain, 12), 0.75);
    EXPECT_DOUBLE_EQ(in.controller->normalizedParamToPlain(99, 0.3), 0.3);
    close(in);
}

// --- state -----------------------------------------------------------------------------------------

TEST_F(Adapter, StateRoundTripsBetweenInstances) {
    Instance a;
    open(a);
    fake::world().gain = 6;
    fake::world().mode = 2;
    testhost::MemoryStream saved;
    saved.max_chunk = 7;  // the host's stream takes a few bytes at a time
    ASSERT_EQ(a.component->getState(&saved), kResultOk);
    EXPECT_EQ(saved.bytes.size(), 28u);
    close(a);

    fake::world().gain = 0;
    fake::world().mode = 1;
    Instance b;
    open(b);
    saved.rewind();
    saved.max_chunk = 5;
    ASSERT_EQ(b.component->setState(&saved), kResultOk);
    EXPECT_EQ(fake::world().gain, 6);
    EXPECT_EQ(fake::world().mode, 2);
    // The host then gives the controller the same state: it is not loaded twice.
    saved.rewind();
    ASSERT_EQ(b.controller->setComponentState(&saved), kResultOk);
    EXPECT_EQ(std::count(fake::world().calls.begin(), fake::world().calls.end(), "load"), 1);
    // The plug-in's rescan request reaches the host.
    driver.run_for(20);
    EXPECT_THAT(handler.calls, ElementsAre("restart 4"));
    EXPECT_DOUBLE_EQ(b.controller->getParamNormalized(fake::kMode), 2.0 / 3.0);
    close(b);
}

// Edits the plug-in made before a state load and not yet passed on are older than the
// state: the host does not hear of their values after it; their gestures still close.
TEST_F(Adapter, EditsQueuedBeforeAStateLoadDoNotOverwriteItForTheHost) {
    Instance in;
    open(in);
    fake::world().gain = -12;
    testhost::MemoryStream saved;
    ASSERT_EQ(in.component->getState(&saved), kResultOk);
    start(in);
    fake::world().emit_in_process = {{CLAP_EVENT_PARAM_GESTURE_BEGIN, 0, fake::kGain, 0},
                                     {CLAP_EVENT_PARAM_VALUE, 0, fake::kGain, 12}};
    {
        Block block(16);
        ASSERT_EQ(in.processor->process(block.data), kResultOk);
    }
    saved.rewind();
    ASSERT_EQ(in.component->setState(&saved), kResultOk);
    fake::world().emit_in_process = {{CLAP_EVENT_PARAM_GESTURE_END, 0, fake::kGain, 0}};
    {
        Block block(16);
        ASSERT_EQ(in.processor->process(block.data), kResultOk);
    }
    driver.run_for(20);
    EXPECT_THAT(handler.calls, ElementsAre("begin 1", "restart 4", "end 1"));
    EXPECT_DOUBLE_EQ(in.controller->getParamNormalized(fake::kGain), 0.25);
    close(in);
}

TEST_F(Adapter, ControllerStateFromElsewhereIsLoaded) {
    Instance in;
    open(in);
    testhost::MemoryStream saved;
    fake::world().gain = -12;
    in.component->getState(&saved);
    fake::world().gain = 3;
    saved.rewind();
    ASSERT_EQ(in.controller->setComponentState(&saved), kResultOk);
    EXPECT_EQ(fake::world().gain, -12);
    close(in);
}

TEST_F(Adapter, BadStatesAreRefusedAndChangeNothing) {
    Instance in;
    open(in);
    fake::world().gain = 5;
    testhost::MemoryStream corrupt(std::vector<uint8_t>{'N', 'O', 'P', 'E'});
    EXPECT_EQ(in.component->setState(&corrupt), kResultFalse);
    EXPECT_TRUE(logged("could not load the state"));
    testhost::MemoryStream broken(std::vector<uint8_t>(28, 0));
    broken.fail_reads = true;
    EXPECT_EQ(in.component->setState(&broken), kResultFalse);
    EXPECT_TRUE(logged("could not read the state stream"));
    EXPECT_EQ(in.component->setState(nullptr), kInvalidArgument);
    EXPECT_EQ(fake::world().gain, 5);

    testhost::MemoryStream full;
    full.fail_writes = true;
    EXPECT_EQ(in.component->getState(&full), kResultFalse);
    EXPECT_TRUE(logged("could not write the state stream"));
    close(in);
}

// --- timers, callbacks and host services ---------------------------------------------------------

TEST_F(Adapter, PluginTimersFireFromTheTickAtNoLessThan30Ms) {
    fake::world().timer_period = 16;
    Instance in;
    open(in);
    ASSERT_TRUE(fake::world().timer_registered);
    auto* c = static_cast<Component*>(in.component);
    EXPECT_EQ(c->plugin_timers().period_of(fake::world().timer_id), 30u);
    EXPECT_EQ(driver.period, 20u);
    driver.run_for(200);
    auto fired = std::count(fake::world().calls.begin(), fake::world().calls.end(),
                            "on_timer " + std::to_string(fake::world().timer_id));
    EXPECT_EQ(fired, 5) << "every second 20 ms tick";
    auto* timers = static_cast<const clap_host_timer_support_t*>(
        fake::world().host->get_extension(fake::world().host, CLAP_EXT_TIMER_SUPPORT));
    EXPECT_TRUE(timers->unregister_timer(fake::world().host, fake::world().timer_id));
    EXPECT_FALSE(timers->unregister_timer(fake::world().host, fake::world().timer_id));
    driver.run_for(100);
    EXPECT_EQ(std::count(fake::world().calls.begin(), fake::world().calls.end(),
                         "on_timer " + std::to_string(fake::world().timer_id)),
              fired);
    close(in);
}

TEST_F(Adapter, TimerRunsWhileComponentsLive) {
    EXPECT_EQ(driver.starts, 0);
    Instance a, b;
    open(a);
    open(b);
    EXPECT_EQ(driver.starts, 1);
    close(a);
    EXPECT_EQ(driver.stops, 0);
    close(b);
    EXPECT_EQ(driver.stops, 1);
}

TEST_F(Adapter, HostServicesThePluginCanAskFor) {
    Instance in;
    open(in);
    const clap_host_t* host = fake::world().host;
    for (const char* id : {CLAP_EXT_LOG, CLAP_EXT_PARAMS, CLAP_EXT_THREAD_CHECK, CLAP_EXT_GUI, CLAP_EXT_TIMER_SUPPORT,
                           CLAP_EXT_LATENCY, CLAP_EXT_TAIL, CLAP_EXT_STATE, CLAP_EXT_TRACK_INFO,
                           CLAP_EXT_CONTEXT_MENU, CLAP_EXT_PRESET_LOAD})
        EXPECT_NE(host->get_extension(host, id), nullptr) << id;
    EXPECT_EQ(host->get_extension(host, "clap.audio-ports-config"), nullptr);
    EXPECT_EQ(host->get_extension(host, nullptr), nullptr);

    EXPECT_TRUE(logged("Morvex: [info] hello"));

    auto* threads = static_cast<const clap_host_thread_check_t*>(host->get_extension(host, CLAP_EXT_THREAD_CHECK));
    EXPECT_TRUE(threads->is_main_thread(host));
    EXPECT_FALSE(threads->is_audio_thread(host));

    auto* gui = static_cast<const clap_host_gui_t*>(host->get_extension(host, CLAP_EXT_GUI));
    EXPECT_FALSE(gui->request_resize(host, 100, 100));
    auto* track = static_cast<const clap_host_track_info_t*>(host->get_extension(host, CLAP_EXT_TRACK_INFO));
    clap_track_info_t ti{};
    EXPECT_FALSE(track->get(host, &ti));

    host->request_callback(host);
    driver.run_for(20);
    EXPECT_EQ(fake::world().calls.back(), "on_main_thread");

    auto* state = static_cast<const clap_host_state_t*>(host->get_extension(host, CLAP_EXT_STATE));
    state->mark_dirty(host);
    EXPECT_THAT(handler.calls, ElementsAre("dirty"));

    auto* latency = static_cast<const clap_host_latency_t*>(host->get_extension(host, CLAP_EXT_LATENCY));
    latency->changed(host);
    auto* params = static_cast<const clap_host_params_t*>(host->get_extension(host, CLAP_EXT_PARAMS));
    params->rescan(host, CLAP_PARAM_RESCAN_INFO);
    driver.run_for(20);
    EXPECT_EQ(handler.calls.back(), "restart " + std::to_string(kLatencyChanged | kParamTitlesChanged));
    close(in);
}

TEST_F(Adapter, ComponentHandlerIsHeldAndReleased) {
    Instance in;
    open(in);
    EXPECT_EQ(handler.refs, 3) << "held as IComponentHandler and IComponentHandler2";
    testhost::Handler other;
    in.controller->setComponentHandler(&other);
    EXPECT_EQ(handler.refs, 1);
    close(in);
    EXPECT_EQ(other.refs, 1);
}

// --- module ---------------------------------------------------------------------------------------

class ModuleCounting : public ::testing::Test {
protected:
    void SetUp() override {
        fake::reset();
        module = std::make_unique<Module>(&fake::entry, "/plug/Morvex.vst3", driver);
        module->set_log_sink([this](std::string_view line) { log.emplace_back(line); });
        inits = fake::world().entry_inits;
        deinits = fake::world().entry_deinits;
    }
    testhost::ManualDriver driver;
    testhost::HostApp app;
    std::unique_ptr<Module> module;
    std::vector<std::string> log;
    int inits = 0;
    int deinits = 0;
};

TEST_F(ModuleCounting, LastExitDllEndsTheEntry) {
    EXPECT_TRUE(module->init_dll());
    EXPECT_TRUE(module->init_dll());
    EXPECT_EQ(fake::world().entry_inits, inits) << "InitDll alone does not start the plug-in";
    IPluginFactory* f = module->get_plugin_factory();
    ASSERT_NE(f, nullptr);
    f->release();
    EXPECT_EQ(fake::world().entry_inits, inits + 1);
    EXPECT_TRUE(module->exit_dll());
    EXPECT_EQ(fake::world().entry_deinits, deinits);
    EXPECT_TRUE(module->exit_dll());
    EXPECT_EQ(fake::world().entry_deinits, deinits + 1);
    EXPECT_FALSE(module->entry_initialised());
    EXPECT_FALSE(module->exit_dll());
    EXPECT_EQ(fake::world().entry_deinits, deinits + 1);
    EXPECT_FALSE(log.empty());
}

TEST_F(ModuleCounting, ExitDllWithoutInstancesOrFactory) {
    EXPECT_TRUE(module->init_dll());
    EXPECT_TRUE(module->exit_dll());
    EXPECT_EQ(fake::world().entry_inits, inits);
    EXPECT_EQ(fake::world().entry_deinits, deinits) << "nothing was started, nothing ends";
}

TEST_F(ModuleCounting, EntryOutlivesInstancesLeftAtExit) {
    module->init_dll();
    IPluginFactory* f = module->get_plugin_factory();
    void* obj = nullptr;
    ASSERT_EQ(f->createInstance(reinterpret_cast<const char*>(kMorvexCid), IComponent::iid.tuid(), &obj), kResultOk);
    auto* component = static_cast<IComponent*>(obj);
    component->initialize(&app);
    f->release();
    EXPECT_TRUE(module->exit_dll());
    EXPECT_EQ(fake::world().entry_deinits, deinits) << "an instance still uses the plug-in";
    component->terminate();
    component->release();
    EXPECT_EQ(fake::world().entry_deinits, deinits + 1);
}

TEST_F(ModuleCounting, FactoryAfterTheLastExitStartsAgain) {
    module->init_dll();
    module->get_plugin_factory()->release();
    module->exit_dll();
    module->init_dll();
    IPluginFactory* f = module->get_plugin_factory();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->countClasses(), 1);
    EXPECT_EQ(fake::world().entry_inits, inits + 2);
    f->release();
    module->exit_dll();
    EXPECT_EQ(fake::world().entry_deinits, deinits + 2);
}

TEST_F(ModuleCounting, EntryThatRefusesToStartGivesNoFactory) {
    clap_plugin_entry_t refusing = fake::entry;
    refusing.init = [](const char*) { return false; };
    Module m(&refusing, "x", driver);
    m.set_log_sink([this](std::string_view line) { log.emplace_back(line); });
    EXPECT_EQ(m.get_plugin_factory(), nullptr);
    clap_plugin_entry_t empty = fake::entry;
    empty.get_factory = [](const char*) -> const void* { return nullptr; };
    Module n(&empty, "x", driver);
    n.set_log_sink([this](std::string_view line) { log.emplace_back(line); });
    EXPECT_EQ(n.get_plugin_factory(), nullptr);
    EXPECT_FALSE(n.entry_initialised()) << "an entry without a factory is ended again";
    EXPECT_EQ(log.size(), 2u);
}

}  // namespace
