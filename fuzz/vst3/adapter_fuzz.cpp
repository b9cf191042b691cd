// Morvex behind the VST 3 adapter, driven by a sloppy or hostile host: bus
// layouts, setups (rates, block sizes, sample sizes), activation and processing
// in any order, blocks of fuzzed lengths and channel counts with parameter
// queues of fuzzed points and counts (counts that lie, reads that fail), states
// set in fuzzed chunks, parameter calls and timer ticks. No crash, no sanitizer
// report, no exception out of the adapter; a block the adapter accepts comes
// out finite; a state the plug-in saved loads back.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/quiet_stderr.h"
#include "platform/vst3/module.h"
#include "platform/vst3/vst3.h"
#include "plugin/entry.h"
#include "tests/platform/vst3/host_objects.h"

namespace {

using namespace vst3;

struct Host {
    testhost::ManualDriver driver;
    testhost::HostApp app;
    testhost::Handler handler;
    Module module{&clap_entry, "/fuzz/Morvex.vst3", driver};
    IPluginFactory* factory = nullptr;
    PClassInfo info{};

    Host() {
        module.set_log_sink([](std::string_view) {});
        factory = module.get_plugin_factory();
        if (!factory || factory->getClassInfo(0, &info) != kResultOk) std::abort();
    }
};

constexpr SpeakerArrangement kLayouts[] = {speaker::kMono, speaker::kStereo, speaker::kEmpty, speaker::kL, 0x3F};
constexpr double kRates[] = {48000, 44100, 96000, 1, 0.5, 1e-45, 0, -1, 384000};

// One instance, as a host holds it, for one fuzz input.
class Session {
public:
    Session(Host& host, FuzzedDataProvider& in) : host_(host), in_(in) {
        void* obj = nullptr;
        if (host.factory->createInstance(host.info.cid, IComponent::iid.tuid(), &obj) != kResultOk) std::abort();
        component_ = static_cast<IComponent*>(obj);
        if (component_->initialize(&host.app) != kResultOk) std::abort();
        component_->queryInterface(IAudioProcessor::iid.tuid(), &obj);
        processor_ = static_cast<IAudioProcessor*>(obj);
        component_->queryInterface(IEditController::iid.tuid(), &obj);
        controller_ = static_cast<IEditController*>(obj);
        controller_->setComponentHandler(&host.handler);
    }
    ~Session() {
        processor_->setProcessing(0);
        component_->setActive(0);
        controller_->setComponentHandler(nullptr);
        component_->terminate();
        controller_->release();
        processor_->release();
        if (component_->release() != 0) std::abort();
        host_.handler.calls.clear();
    }

    void run() {
        // Most sessions start as a host starts one, so the ops below reach the audio road.
        if (in_.ConsumeIntegralInRange<int>(0, 7) != 0) {
            if (in_.ConsumeBool()) arrange();
            ProcessSetup s{kRealtime, kSample32, in_.ConsumeIntegralInRange<int32>(1, 4096), in_.PickValueInArray({44100.0, 48000.0, 96000.0})};
            processor_->setupProcessing(s);
            component_->setActive(1);
        }
        for (int op = 0; op < 48 && in_.remaining_bytes() > 0; ++op) {
            switch (in_.ConsumeIntegralInRange<int>(0, 9)) {
                case 0: arrange(); break;
                case 1: setup(); break;
                case 2: component_->setActive(in_.ConsumeBool()); break;
                case 3: processor_->setProcessing(in_.ConsumeBool()); break;
                case 4:
                case 5: process(); break;
                case 6: set_state(); break;
                case 7: round_trip(); break;
                case 8: parameters(); break;
                case 9: host_.driver.run_for(in_.ConsumeIntegralInRange<uint64_t>(0, 80)); break;
            }
        }
    }

private:
    void arrange() {
        std::vector<SpeakerArrangement> ins(in_.ConsumeIntegralInRange<size_t>(0, 2)),
            outs(in_.ConsumeIntegralInRange<size_t>(0, 2));
        for (auto& a : ins) a = in_.PickValueInArray(kLayouts);
        for (auto& a : outs) a = in_.PickValueInArray(kLayouts);
        processor_->setBusArrangements(ins.data(), int32(ins.size()), outs.data(), int32(outs.size()));
    }

    void setup() {
        ProcessSetup s{};
        s.process_mode = in_.ConsumeIntegralInRange<int32>(0, 2);
        s.symbolic_sample_size = in_.ConsumeIntegralInRange<int32>(0, 9) == 0 ? kSample64 : kSample32;
        s.max_samples_per_block =
            in_.ConsumeBool() ? in_.ConsumeIntegral<int32>() : in_.ConsumeIntegralInRange<int32>(1, 4096);
        s.sample_rate = in_.ConsumeBool() ? in_.PickValueInArray(kRates) : in_.ConsumeFloatingPoint<double>();
        processor_->setupProcessing(s);
    }

    // A block of up to 4096 frames; up to three channels a side (or a lying
    // count), buffers missing or shared; queues with points, lies and gaps.
    void process() {
        const int32 frames = in_.ConsumeIntegralInRange<int32>(-2, 4096);
        const uint32 length = frames > 0 ? uint32(frames) : 0;
        const bool in_place = in_.ConsumeBool();
        Side in(length, in_), out(length, in_);
        if (in_place) in.share(out);
        testhost::ParamChanges changes;
        const int queues = in_.ConsumeIntegralInRange<int>(0, 40);
        for (int q = 0; q < queues; ++q) {
            const ParamID id = in_.ConsumeBool() ? in_.ConsumeIntegralInRange<ParamID>(0, 40) : in_.ConsumeIntegral<ParamID>();
            const int points = in_.ConsumeIntegralInRange<int>(0, in_.ConsumeBool() ? 4 : 600);
            int32 index = 0;
            IParamValueQueue* queue = changes.addParameterData(id, index);
            if (!queue) break;
            int32 offset = 0;
            for (int k = 0; k < points; ++k) {
                offset += in_.ConsumeIntegralInRange<int32>(in_.ConsumeBool() ? -50 : 0, 40);
                int32 at = 0;
                queue->addPoint(offset, in_.ConsumeBool() ? in_.ConsumeProbability<double>() : in_.ConsumeFloatingPoint<double>(), at);
            }
            if (in_.ConsumeIntegralInRange<int>(0, 7) == 0)
                changes.queues.back().claimed = in_.ConsumeIntegralInRange<int32>(-5, 100'000'000);
        }
        if (in_.ConsumeIntegralInRange<int>(0, 9) == 0) changes.claimed = in_.ConsumeIntegralInRange<int32>(-1, 1'000'000);

        testhost::ParamChanges out_changes;
        ProcessContext context{};
        context.state = in_.ConsumeIntegral<uint32>();
        context.sample_rate = in_.ConsumeFloatingPoint<double>();
        context.project_time_samples = in_.ConsumeIntegral<int64>();
        context.tempo = in_.ConsumeFloatingPoint<double>();
        context.project_time_music = in_.ConsumeFloatingPoint<double>();
        context.bar_position_music = in_.ConsumeFloatingPoint<double>();
        context.time_sig_numerator = in_.ConsumeIntegral<int32>();
        context.time_sig_denominator = in_.ConsumeIntegral<int32>();

        ProcessData data{};
        data.process_mode = kRealtime;
        data.symbolic_sample_size = in_.ConsumeIntegralInRange<int>(0, 5) == 0 ? kSample64 : kSample32;
        data.num_samples = frames;
        data.num_inputs = in_.ConsumeIntegralInRange<int32>(0, 2) == 0 ? 0 : 1;
        data.num_outputs = in_.ConsumeIntegralInRange<int32>(0, 4) == 0 ? 0 : 1;
        data.inputs = &in.bus;
        data.outputs = &out.bus;
        data.input_parameter_changes = in_.ConsumeIntegralInRange<int>(0, 7) ? &changes : nullptr;
        data.output_parameter_changes = in_.ConsumeBool() ? &out_changes : nullptr;
        data.process_context = in_.ConsumeBool() ? &context : nullptr;
        const tresult r = processor_->process(data);
        // What the adapter accepts comes out as sound, never as NaN or infinity.
        if (r == kResultOk && data.symbolic_sample_size == kSample32 && data.num_outputs > 0) out.check_finite();
    }

    void set_state() {
        testhost::MemoryStream stream(in_.ConsumeBytes<uint8_t>(in_.ConsumeIntegralInRange<size_t>(0, 4096)));
        stream.max_chunk = in_.ConsumeIntegralInRange<int32>(1, 70000);
        stream.fail_reads = in_.ConsumeIntegralInRange<int>(0, 15) == 0;
        QuietStderr quiet;
        if (in_.ConsumeBool())
            component_->setState(&stream);
        else
            controller_->setComponentState(&stream);
    }

    // What the plug-in saves, damaged a little or not at all, loads; undamaged it must.
    void round_trip() {
        testhost::MemoryStream saved;
        saved.max_chunk = in_.ConsumeIntegralInRange<int32>(1, 512);
        if (component_->getState(&saved) != kResultOk) return;
        const bool damage = in_.ConsumeBool();
        if (damage && !saved.bytes.empty()) {
            const size_t at = in_.ConsumeIntegralInRange<size_t>(0, saved.bytes.size() - 1);
            saved.bytes[at] = in_.ConsumeIntegral<uint8_t>();
            if (in_.ConsumeBool()) saved.bytes.resize(at);
        }
        saved.rewind();
        saved.max_chunk = in_.ConsumeIntegralInRange<int32>(1, 512);
        QuietStderr quiet;
        if (component_->setState(&saved) != kResultOk && !damage) std::abort();
    }

    void parameters() {
        const ParamID id = in_.ConsumeBool() ? in_.ConsumeIntegralInRange<ParamID>(0, 40) : in_.ConsumeIntegral<ParamID>();
        const double value = in_.ConsumeBool() ? in_.ConsumeProbability<double>() : in_.ConsumeFloatingPoint<double>();
        switch (in_.ConsumeIntegralInRange<int>(0, 4)) {
            case 0: controller_->setParamNormalized(id, value); break;
            case 1: controller_->getParamNormalized(id); break;
            case 2: {
                String128 text{};
                controller_->getParamStringByValue(id, value, text);
                break;
            }
            case 3: {
                std::u16string text = utf16_of(in_.ConsumeRandomLengthString(64));
                ParamValue v = 0;
                controller_->getParamValueByString(id, text.data(), v);
                break;
            }
            case 4: {
                ParameterInfo info{};
                controller_->getParameterInfo(in_.ConsumeIntegralInRange<int32>(-2, 40), info);
                break;
            }
        }
    }

    static std::u16string utf16_of(const std::string& bytes) {
        std::u16string s;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) s += char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
        return s;
    }

    // One side's bus: up to three channels of a finite test signal, a channel
    // sometimes missing, and sometimes a channel count that is not the truth.
    // Each channel has room for doubles too, as a block that claims 64-bit
    // samples gets them written.
    struct Side {
        Side(uint32 frames, FuzzedDataProvider& in) {
            const int32 real = in.ConsumeIntegralInRange<int32>(0, 3);
            for (int32 c = 0; c < real; ++c) {
                channels.emplace_back(2 * size_t(frames));
                for (uint32 i = 0; i < frames; ++i) channels.back()[i] = 0.5f * std::sin(0.01f * float(i) + float(c));
            }
            for (auto& c : channels) pointers.push_back(c.data());
            if (!pointers.empty() && in.ConsumeIntegralInRange<int>(0, 5) == 0)
                pointers[in.ConsumeIntegralInRange<size_t>(0, pointers.size() - 1)] = nullptr;
            bus.num_channels = in.ConsumeIntegralInRange<int>(0, 9) == 0 ? in.ConsumeIntegralInRange<int32>(-3, 0) : real;
            bus.channel_buffers32 = pointers.empty() || in.ConsumeIntegralInRange<int>(0, 15) == 0 ? nullptr : pointers.data();
        }
        void share(Side& out) {
            if (out.pointers.size() < pointers.size()) return;
            for (size_t c = 0; c < pointers.size(); ++c) out.pointers[c] = pointers[c];
        }
        void check_finite() const {
            if (!bus.channel_buffers32) return;
            for (int32 c = 0; c < bus.num_channels && c < int32(pointers.size()); ++c) {
                const float* s = bus.channel_buffers32[c];
                if (!s) continue;
                for (size_t i = 0; i < channels[size_t(c)].size() / 2; ++i)
                    if (!std::isfinite(s[i])) std::abort();
            }
        }
        std::vector<std::vector<float>> channels;
        std::vector<float*> pointers;
        AudioBusBuffers bus{};
    };

    Host& host_;
    FuzzedDataProvider& in_;
    IComponent* component_ = nullptr;
    IAudioProcessor* processor_ = nullptr;
    IEditController* controller_ = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Host host;
    FuzzedDataProvider in(data, size);
    try {
        Session session(host, in);
        session.run();
    } catch (...) {
        // Nothing the host calls may throw into it.
        std::abort();
    }
    return 0;
}
