/*
 * Runs conformance checks against a VST3 plug-in module reached through a ModuleApi of entry
 * points. Loaded brackets InitDll, GetPluginFactory and ExitDll; scan picks the factory's first
 * audio effect class; Instance creates, wires and tears down one component and controller; render
 * drives process() block by block and records each rule the plug-in broke. Each check function
 * opens the module, opens instances, configures them, renders and then closes the instances before
 * the module, except exit_with_instance, which closes the module while an instance lives. Every
 * outcome goes through Report::check, which counts it. run_check dispatches by Check and passes
 * only when no new failure was counted.
 */
#include "tools/vst3host/session.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/vst3/moduleinfo.h"
#include "platform/vst3/strings.h"
#include "platform/vst3/uuid.h"
#include "tools/vst3host/automation.h"
#include "tools/vst3host/host_objects.h"
#include "tools/vst3host/signal.h"

namespace vst3host {

using namespace vst3;

namespace {

using Clock = std::chrono::steady_clock;

// Maps each Check to its command-line name and a description. checks() hands the table out, and
// check_by_name and name_of search it linearly. name_of answers "?" for a Check missing from it.
constexpr CheckName kChecks[] = {
    {Check::Session, "session", "scan, render with automation, state round trip, unload"},
    {Check::ProcessInactive, "process-inactive", "process and setProcessing before activation and after it"},
    {Check::UnknownParams, "unknown-params", "parameter ids the plug-in does not have"},
    {Check::BadValues, "bad-values", "normalized values outside 0..1, NaN and offsets outside the block"},
    {Check::CorruptState, "corrupt-state", "empty, garbage, truncated and unreadable state streams"},
    {Check::StateAfterEdit, "state-after-edit", "host edits while not processing, then a state load: the state wins"},
    {Check::ExitWithoutInstances, "exit-without-instances", "ExitDll without InitDll, twice, and a restart"},
    {Check::ExitWithInstance, "exit-with-instance", "ExitDll while an instance is still alive"},
    {Check::Editor, "editor", "the editor view in a window: drag, click, reset, resize, scale, reattach, leaks"},
    {Check::HostEdits, "host-edits",
     "inactive, processing with and without blocks: host values read back, drags, undo, state loads mid-drag"},
    {Check::FirstBlock, "first-block", "the first process on a new thread: no allocation, kernel object or wait"},
};

// Keys accepted in Options::expect. session rejects any other key before it loads the module. scan
// compares most of them, session compares "params", and run_check reads "editor".
constexpr const char* kExpectKeys[] = {"name",          "vendor", "version", "sdk",   "category",
                                       "subcategories", "cid",    "params",  "editor", "audio-road"};

// Names the common tresult codes. Any other code is printed as zero-padded hex with a 0x prefix;
// for example -1 becomes "0xffffffff".
std::string result_text(tresult r) {
    switch (r) {
        case kResultOk: return "kResultOk";
        case kResultFalse: return "kResultFalse";
        case kInvalidArgument: return "kInvalidArgument";
        case kNotImplemented: return "kNotImplemented";
        case kInternalError: return "kInternalError";
        case kNotInitialized: return "kNotInitialized";
        case kOutOfMemory: return "kOutOfMemory";
        case kNoInterface: return "kNoInterface";
        default: return fmt::format("{:#010x}", uint32_t(r));
    }
}

// Takes the pointer by reference and nulls it, so a second call on the same pointer does nothing.
// close and shutdown rely on this when they share work.
template <class I>
void release(I*& p) {
    if (p) p->release();
    p = nullptr;
}

// n is the size of the fixed char array, passed so the view is bounded by the array rather than by
// the text.
std::string field(const char* s, size_t n) { return std::string(utf8::view(s, n)); }
// n counts char16_t elements, not bytes; callers pass 64 or 128 to match the SDK's string arrays.
std::string field16(const char16_t* s, size_t n) { return utf16::to_utf8(utf16::view(s, n)); }

// Joins the first few problems of a list into one line.
std::string first_of(const std::vector<std::string>& problems, size_t most = 3) {
    std::string out;
    // Example: five problems with most 3 give "a; b; c; and 2 more". An empty list gives an empty
    // string, which Report::check then leaves out.
    for (size_t i = 0; i < problems.size() && i < most; ++i) out += (i ? "; " : "") + problems[i];
    if (problems.size() > most) out += fmt::format("; and {} more", problems.size() - most);
    return out;
}

// --- the module ---------------------------------------------------------------------------

// InitDll and GetPluginFactory; close releases the factory and calls ExitDll.
class Loaded {
public:
    // api_ is held by reference, so the ModuleApi must outlive this object.
    explicit Loaded(const ModuleApi& api) : api_(api) {}
    // Covers early returns that skip close(). The factory is released before ExitDll, and ExitDll
    // is called only if InitDll was called and close() has not already ended the module.
    ~Loaded() {
        if (factory) factory->release();
        if (initialised_ && api_.exit_dll) api_.exit_dll();
    }
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;

    // initialised_ is set before InitDll is called, so even a false answer still leads to ExitDll
    // later. A module without InitDll never gets ExitDll from this class. GetPluginFactory is
    // called either way.
    bool open(Report& r) {
        if (api_.init_dll) {
            initialised_ = true;
            if (!r.check(api_.init_dll(), "InitDll answers true")) return false;
        }
        factory = api_.get_factory();
        return r.check(factory != nullptr, "GetPluginFactory gives a factory");
    }
    // After close() the destructor has nothing left to do, because the factory is null and
    // initialised_ is false. close() answers true when no ExitDll is due.
    bool close(Report& r) {
        if (factory) factory->release();
        factory = nullptr;
        if (!initialised_ || !api_.exit_dll) return true;
        initialised_ = false;
        return r.check(api_.exit_dll(), "ExitDll answers true");
    }

    // Owned reference from GetPluginFactory. scan and Instance::open only borrow it, so it must
    // stay valid until close().
    IPluginFactory* factory = nullptr;

private:
    const ModuleApi& api_;
    bool initialised_ = false;
};

// cid holds the class's 16 bytes. The strings come from PClassInfo and PClassInfo2, and the
// PClassInfo2 fields stay empty when the factory lacks IPluginFactory2.
struct ClassInfo {
    uuid::Bytes cid{};
    std::string name, category, sub_categories, vendor, version, sdk_version;
};

// The first audio effect class of the factory. verbose: report what a scan sees.
std::optional<ClassInfo> scan(IPluginFactory* factory, const Options& o, Report& r, bool verbose) {
    // fi is zeroed first, so a failed getFactoryInfo leaves an empty vendor. In verbose mode that
    // fails the factory-info check.
    PFactoryInfo fi{};
    tresult got = factory->getFactoryInfo(&fi);
    std::string vendor = field(fi.vendor, sizeof fi.vendor);
    if (verbose) r.check(got == kResultOk && !vendor.empty(), fmt::format("factory info: vendor \"{}\", flags {:#x}", vendor, fi.flags),
                         result_text(got));
    // A count of zero or below ends the scan with nullopt before any class is read.
    int32 count = factory->countClasses();
    if (!r.check(count > 0, fmt::format("the factory has {} class(es)", count))) return std::nullopt;

    // Either query may give null; both are released after the loop, before any return that follows
    // it.
    auto* f2 = query<IPluginFactory2>(factory);
    auto* f3 = query<IPluginFactory3>(factory);
    std::optional<ClassInfo> effect;
    for (int32 i = 0; i < count; ++i) {
        PClassInfo info{};
        // A class whose basic info fails is recorded as a failure and skipped, so it can never be
        // chosen as the effect.
        if (!r.check(factory->getClassInfo(i, &info) == kResultOk, fmt::format("getClassInfo({})", i))) continue;
        ClassInfo c;
        // The cid is copied as raw bytes; uuid::cid_string formats it for messages and
        // expectations.
        std::memcpy(c.cid.data(), info.cid, 16);
        c.name = field(info.name, sizeof info.name);
        c.category = field(info.category, sizeof info.category);
        if (f2) {
            PClassInfo2 i2{};
            if (r.check(f2->getClassInfo2(i, &i2) == kResultOk, fmt::format("getClassInfo2({})", i))) {
                c.sub_categories = field(i2.sub_categories, sizeof i2.sub_categories);
                c.vendor = field(i2.vendor, sizeof i2.vendor);
                c.version = field(i2.version, sizeof i2.version);
                c.sdk_version = field(i2.sdk_version, sizeof i2.sdk_version);
                if (verbose)
                    r.check(std::memcmp(i2.cid, info.cid, 16) == 0 && field(i2.name, sizeof i2.name) == c.name,
                            fmt::format("class {}: info and info 2 agree", i));
            }
        }
        if (f3) {
            PClassInfoW w{};
            // The UTF-16 record is compared only in verbose mode. Vendor, version, SDK and
            // sub-categories are compared only when IPluginFactory2 filled them; otherwise those
            // fields of c are empty. sub_categories is a char array even in PClassInfoW, hence
            // field rather than field16.
            if (r.check(f3->getClassInfoUnicode(i, &w) == kResultOk, fmt::format("getClassInfoUnicode({})", i)) && verbose) {
                bool same = std::memcmp(w.cid, info.cid, 16) == 0 && field16(w.name, 64) == c.name &&
                            (!f2 || (field16(w.vendor, 64) == c.vendor && field16(w.version, 64) == c.version &&
                                     field16(w.sdk_version, 64) == c.sdk_version &&
                                     field(w.sub_categories, sizeof w.sub_categories) == c.sub_categories));
                r.check(same, fmt::format("class {}: UTF-16 info agrees", i));
            }
        }
        if (verbose)
            r.info(fmt::format("class {}: \"{}\" ({}), {}, vendor \"{}\", version {}, {}, cid {}, cardinality {}", i, c.name,
                               c.category, c.sub_categories.empty() ? "no sub-categories" : c.sub_categories, c.vendor,
                               c.version, c.sdk_version, uuid::cid_string(c.cid), info.cardinality));
        // The first class whose category equals kVstAudioEffectClass wins; later matching classes
        // are listed but ignored.
        if (!effect && c.category == kVstAudioEffectClass) effect = c;
    }
    release(f2);
    release(f3);
    // Reached after f2 and f3 are released, so returning here leaks neither.
    if (!r.check(effect.has_value(), "the factory offers an \"Audio Module Class\"")) return std::nullopt;

    if (verbose) {
        // Expectations are checked only in verbose mode, that is from session. "vendor" falls back
        // to the factory's vendor when the class gives none. "params" and "editor" are skipped
        // because session and run_check judge them.
        for (auto& [key, want] : o.expect) {
            std::string have;
            if (key == "name") have = effect->name;
            else if (key == "vendor") have = effect->vendor.empty() ? vendor : effect->vendor;
            else if (key == "version") have = effect->version;
            else if (key == "sdk") have = effect->sdk_version;
            else if (key == "category") have = effect->category;
            else if (key == "subcategories") have = effect->sub_categories;
            else if (key == "cid") have = uuid::cid_string(effect->cid);
            else if (key == "params" || key == "editor") continue;
            else {
                // An unknown key counts as a failure and the loop goes on with the other keys.
                r.check(false, fmt::format("expectation \"{}\"", key), "no such fact");
                continue;
            }
            // The comparison is exact. Example: expect "version" "1.2" against a class version
            // "1.2.0" fails with the reason "it is "1.2.0"".
            r.check(have == want, fmt::format("{} is \"{}\"", key, want), fmt::format("it is \"{}\"", have));
        }
        if (o.moduleinfo_json) {
            // The JSON is generated from the live factory and compared as a whole string with the
            // bundle's file. When generation fails, its error becomes the reason.
            auto json = moduleinfo::write_json(factory, o.module_name);
            r.check(json && *json == *o.moduleinfo_json, "Contents/Resources/moduleinfo.json describes the factory",
                    json ? "it differs from what the loaded factory says" : json.error());
        } else {
            r.info("the bundle has no Contents/Resources/moduleinfo.json");
        }
    }
    return effect;
}

// --- one plug-in instance -------------------------------------------------------------------

class Instance {
public:
    // Builds an instance step by step. On any failed check it returns nullptr, and the
    // unique_ptr's destructor then runs shutdown(), which undoes only the steps whose flags were
    // set. The steps are: create the component, initialize it, query IAudioProcessor, get or
    // create the controller, initialize and connect it, set the handler, sync the controller to
    // the component's state, and read the parameters.
    static std::unique_ptr<Instance> open(IPluginFactory* factory, const ClassInfo& c, HostApplication& app,
                                          ComponentHandler* handler, Report& r, std::string_view label) {
        // The constructor is private, so new is used rather than make_unique.
        auto in = std::unique_ptr<Instance>(new Instance(label));
        void* obj = nullptr;
        tresult got = factory->createInstance(reinterpret_cast<const char*>(c.cid.data()), IComponent::iid.tuid(), &obj);
        if (!r.check(got == kResultOk && obj, in->name("createInstance gives an IComponent"), result_text(got)))
            return nullptr;
        // The component pointer takes over the reference that createInstance gave.
        in->component = static_cast<IComponent*>(obj);
        got = in->component->initialize(&app);
        if (!r.check(got == kResultOk, in->name("the component initialises"), result_text(got))) return nullptr;
        // Set only after initialize succeeds, so shutdown never calls terminate on a component
        // that did not initialise.
        in->component_initialised_ = true;
        in->processor = query<IAudioProcessor>(in->component);
        if (!r.check(in->processor != nullptr, in->name("the component is an IAudioProcessor"))) return nullptr;

        // When the component also implements IEditController, controller holds a second reference
        // to the same object and separate_ stays false.
        in->controller = query<IEditController>(in->component);
        if (in->controller) {
            // Hosts initialise the controller even when it is the component.
            got = in->controller->initialize(&app);
            if (!r.check(got == kResultOk, in->name("the controller (the same object) initialises"), result_text(got)))
                return nullptr;
        } else {
            // Separate controller: its class id comes from the component and it is created from
            // the same factory.
            TUID cid{};
            got = in->component->getControllerClassId(cid);
            if (!r.check(got == kResultOk, in->name("the component names its controller class"), result_text(got)))
                return nullptr;
            obj = nullptr;
            got = factory->createInstance(cid, IEditController::iid.tuid(), &obj);
            if (!r.check(got == kResultOk && obj, in->name("createInstance gives the IEditController"), result_text(got)))
                return nullptr;
            in->controller = static_cast<IEditController*>(obj);
            in->separate_ = true;
            got = in->controller->initialize(&app);
            if (!r.check(got == kResultOk, in->name("the controller initialises"), result_text(got))) return nullptr;
            in->component_cp_ = query<IConnectionPoint>(in->component);
            in->controller_cp_ = query<IConnectionPoint>(in->controller);
            // Connection points are joined both ways only when both objects offer them. A missing
            // point is not a failure.
            if (in->component_cp_ && in->controller_cp_) {
                in->component_cp_->connect(in->controller_cp_);
                in->controller_cp_->connect(in->component_cp_);
            }
        }
        in->controller_initialised_ = true;
        // handler is optional; session's instance B and most checks open with none.
        if (handler) {
            got = in->controller->setComponentHandler(handler);
            r.check(got == kResultOk, in->name("setComponentHandler"), result_text(got));
        }
        // The controller follows the component's state, as after loading a project.
        MemoryStream state;
        // A failed getState is recorded but the instance is still returned, with the controller
        // left unsynced.
        got = in->component->getState(&state);
        if (r.check(got == kResultOk, in->name("getState of a new instance"), result_text(got))) {
            // getState leaves the stream at its end; rewinding lets setComponentState read the
            // bytes from the start.
            state.rewind();
            got = in->controller->setComponentState(&state);
            r.check(got == kResultOk, in->name("the controller takes the component's state"), result_text(got));
        }
        // Parameters are read after the state sync, so they reflect the synced controller.
        in->read_params(r);
        return in;
    }

    // After close() every pointer is null and every flag is false, so this shutdown does nothing.
    // It matters only for instances dropped on an early return.
    ~Instance() { shutdown(); }

    // Stereo or mono buses, the processing setup, and activation.
    bool configure(Report& r, uint32 channels, double rate, uint32 block) {
        // A count of 1 gives mono; any other count is treated as stereo.
        channels_ = channels;
        SpeakerArrangement arr = channels == 1 ? speaker::kMono : speaker::kStereo;
        int32 ins = component->getBusCount(kAudio, kInput), outs = component->getBusCount(kAudio, kOutput);
        if (!r.check(ins >= 1 && outs >= 1, name("has audio input and output buses"), fmt::format("{} in, {} out", ins, outs)))
            return false;
        // Extra buses start as kEmpty and are then overwritten with what getBusArrangement reports
        // for them. Only bus 0 of each direction is forced to the wanted arrangement.
        std::vector<SpeakerArrangement> in_arr(size_t(ins), speaker::kEmpty), out_arr(size_t(outs), speaker::kEmpty);
        in_arr[0] = out_arr[0] = arr;
        // Buses beyond the main ones keep their own arrangement.
        for (int32 i = 1; i < ins; ++i) processor->getBusArrangement(kInput, i, in_arr[size_t(i)]);
        for (int32 i = 1; i < outs; ++i) processor->getBusArrangement(kOutput, i, out_arr[size_t(i)]);
        tresult got = processor->setBusArrangements(in_arr.data(), ins, out_arr.data(), outs);
        if (!r.check(got == kResultOk, name(fmt::format("accepts {} buses", channels == 1 ? "mono" : "stereo")), result_text(got)))
            return false;
        // Only the main output bus is read back and compared.
        SpeakerArrangement now = 0;
        processor->getBusArrangement(kOutput, 0, now);
        r.check(now == arr, name("reports the arrangement it accepted"));
        // Only the main buses are activated, and their answers are not checked.
        component->activateBus(kAudio, kInput, 0, 1);
        component->activateBus(kAudio, kOutput, 0, 1);
        // Fields in order: process mode, sample size, largest block, sample rate.
        ProcessSetup setup{kRealtime, kSample32, int32(block), rate};
        got = processor->setupProcessing(setup);
        if (!r.check(got == kResultOk, name(fmt::format("setupProcessing at {} Hz, {} samples", rate, block)), result_text(got)))
            return false;
        // active_ follows the answer, so close and shutdown deactivate only an instance that
        // really became active.
        got = component->setActive(1);
        active_ = got == kResultOk;
        return r.check(active_, name("setActive(true)"), result_text(got));
    }

    bool deactivate(Report& r) {
        // active_ is cleared whatever the answer, so close will not try a second deactivation.
        tresult got = component->setActive(0);
        active_ = false;
        return r.check(got == kResultOk, name("setActive(false)"), result_text(got));
    }
    bool reactivate(Report& r) {
        tresult got = component->setActive(1);
        active_ = got == kResultOk;
        return r.check(active_, name("setActive(true) again"), result_text(got));
    }

    // Deactivates, terminates and releases; the component's last release
    // must end it (answer 0).
    bool close(Report& r) {
        // Order of teardown: deactivate, disconnect, unset the handler, terminate the controller,
        // terminate the component, then drop the references. Every step is attempted even after
        // one has failed, and ok collects the results.
        bool ok = true;
        if (active_) ok &= deactivate(r);
        disconnect();
        if (controller_initialised_) {
            controller->setComponentHandler(nullptr);
            ok &= r.check(controller->terminate() == kResultOk, name("the controller terminates"));
            controller_initialised_ = false;
        }
        if (component_initialised_) {
            ok &= r.check(component->terminate() == kResultOk, name("the component terminates"));
            component_initialised_ = false;
        }
        release(processor);
        // A separate controller must end on its own last release. In the single-object case,
        // processor and controller are plain extra references, so component->release() must be the
        // one that reaches 0. Example: after the component's initial reference plus the processor
        // and controller queries, two releases leave 1, and the last answers 0.
        if (separate_) {
            uint32 left = controller->release();
            controller = nullptr;
            ok &= r.check(left == 0, name("the controller's last release ends it"), fmt::format("{} references left", left));
        } else {
            release(controller);
        }
        uint32 left = component->release();
        component = nullptr;
        ok &= r.check(left == 0, name("the component's last release ends it"), fmt::format("{} references left", left));
        return ok;
    }

    // Values come in params order, so index i matches params[i]; same_values relies on this to
    // name ids.
    std::vector<double> values() const {
        std::vector<double> v;
        for (auto& p : params) v.push_back(controller->getParamNormalized(p.id));
        return v;
    }
    // Linear search over params.
    bool has_id(ParamID id) const {
        return std::any_of(params.begin(), params.end(), [&](const ParameterInfo& p) { return p.id == id; });
    }
    std::vector<automation::Param> automation_params() const {
        std::vector<automation::Param> list;
        for (auto& p : params)
            list.push_back({p.id, p.step_count, (p.flags & ParameterInfo::kCanAutomate) != 0,
                            (p.flags & ParameterInfo::kIsHidden) != 0, (p.flags & ParameterInfo::kIsReadOnly) != 0});
        return list;
    }
    // Example: label "A" and "setActive(true)" give "A: setActive(true)".
    std::string name(std::string_view what) const { return fmt::format("{}: {}", label_, what); }
    uint32 channels() const { return channels_; }

    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    // Only parameters whose getParameterInfo succeeded, in index order.
    std::vector<ParameterInfo> params;

private:
    explicit Instance(std::string_view label) : label_(label) {}

    void read_params(Report& r) {
        // A parameter whose info fails is left out, so params can be shorter than the count and
        // later indices shift. Example: a count of 5 with index 2 failing gives four entries,
        // holding the infos of indices 0, 1, 3 and 4.
        int32 n = controller->getParameterCount();
        std::vector<std::string> problems;
        for (int32 i = 0; i < n; ++i) {
            ParameterInfo info{};
            if (controller->getParameterInfo(i, info) != kResultOk) {
                problems.push_back(fmt::format("no info for parameter {}", i));
                continue;
            }
            params.push_back(info);
        }
        r.check(problems.empty(), name(fmt::format("getParameterInfo for each of {} parameters", n)), first_of(problems));
    }

    // Disconnects both ways only if both points exist, then drops both references. A second call
    // finds null pointers and does nothing, which close followed by shutdown depends on.
    void disconnect() {
        if (component_cp_ && controller_cp_) {
            component_cp_->disconnect(controller_cp_);
            controller_cp_->disconnect(component_cp_);
        }
        release(component_cp_);
        release(controller_cp_);
    }

    // Quiet clean-up after a failed check.
    void shutdown() {
        if (active_ && component) component->setActive(0);
        active_ = false;
        disconnect();
        if (controller && controller_initialised_) {
            controller->setComponentHandler(nullptr);
            controller->terminate();
        }
        if (component && component_initialised_) component->terminate();
        controller_initialised_ = component_initialised_ = false;
        release(processor);
        release(controller);
        release(component);
    }

    std::string label_;
    // True when the controller is a distinct object made by the factory; close then checks its own
    // last release.
    bool separate_ = false;
    bool active_ = false;
    bool component_initialised_ = false;
    bool controller_initialised_ = false;
    // Stays 2 until configure sets it.
    uint32 channels_ = 2;
    // Held only for a separate controller, and only when both sides offered IConnectionPoint.
    IConnectionPoint* component_cp_ = nullptr;
    IConnectionPoint* controller_cp_ = nullptr;
};

// --- rendering ----------------------------------------------------------------------------------

struct RenderSpec {
    // Must point at audio that outlives the render. first + frames must not run past its length,
    // because blocks are copied from it without a bound check.
    const wav::Audio* input = nullptr;
    size_t first = 0;  // first frame of the input
    size_t frames = 0;
    uint32 block = 512;
    // render walks these with one cursor in order, so they must be sorted by frame. A point
    // earlier than the current block's start would get a negative offset.
    std::span<const automation::Point> points;  // frames from the render's start
    // More points for the block at start with n frames (misuse checks).
    std::function<void(ParameterChanges&, uint64_t start, int32 n)> extra;
};

struct Rendered {
    wav::Audio output;
    // The render goes on even when this is false; check_render reports it.
    bool started = false;  // setProcessing(true) answered kResultOk
    uint32 calls = 0;
    // first_failure keeps only the answer of the first failed call.
    uint32 failed_calls = 0;
    tresult first_failure = kResultOk;
    // The output is prefilled with NaN, so samples the plug-in never wrote are counted here as
    // well.
    uint64_t nonfinite = 0;
    bool input_touched = false;
    // Describes only the first channel and block where a silence flag disagreed with the samples.
    std::string silence_lie;
    uint32 output_points = 0;
    // Describes only the first output point that broke the rules; output_points counts all of
    // them.
    std::string bad_output_point;
    // Wall time inside process() alone, excluding the host's own buffer work.
    double process_seconds = 0;
};

// Describes a playing transport fixed at 120 BPM in 4/4. Music time is in quarter notes, so
// seconds times 2. Example: at 48000 Hz, position 72000 is 1.5 s, which is 3.0 quarters, and the
// bar starts at 0. Position 96000 is 4.0 quarters, and the bar starts at 4.0.
void fill_context(ProcessContext& ctx, double rate, uint64_t position) {
    ctx = {};
    ctx.state = ProcessContext::kPlaying | ProcessContext::kTempoValid | ProcessContext::kTimeSigValid |
                ProcessContext::kProjectTimeMusicValid | ProcessContext::kBarPositionValid | ProcessContext::kContTimeValid;
    ctx.sample_rate = rate;
    ctx.project_time_samples = int64(position);
    ctx.continous_time_samples = int64(position);
    ctx.tempo = 120.0;
    ctx.time_sig_numerator = 4;
    ctx.time_sig_denominator = 4;
    ctx.project_time_music = double(position) / rate * 2.0;
    ctx.bar_position_music = std::floor(ctx.project_time_music / 4.0) * 4.0;
}

// Runs the work on an audio thread of its own while the main thread serves its
// messages, or on this thread with a message break every few blocks.
void on_audio_thread(const ModuleApi& api, bool own_thread, const std::function<void(const std::function<void()>&)>& work) {
    // work receives the between-blocks callback. On this thread that callback runs idle(0); on an
    // audio thread it does nothing, while the main thread keeps calling idle(5), or sleeps 1 ms
    // when there is no idle, until done is set.
    if (!own_thread) {
        work([&] {
            if (api.idle) api.idle(0);
        });
        return;
    }
    // The thread sets done after work returns, and the main loop polls it; join then waits for the
    // thread to finish.
    std::atomic<bool> done{false};
    std::thread audio([&] {
        work([] {});
        done.store(true);
    });
    while (!done.load())
        if (api.idle) api.idle(5);
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    audio.join();
}

// Fills one Rendered by calling process() once per block of up to spec.block frames. Each block
// gets a copy of the input, NaN-filled outputs, fresh parameter changes and events, and a
// transport context. After each call it records timing, failures, non-finite samples, input
// changes, silence flags that do not match the samples, and bad output points.
Rendered render(Instance& inst, const RenderSpec& spec, const ModuleApi& api, bool own_thread) {
    Rendered out;
    const wav::Audio& in = *spec.input;
    const size_t channels = in.channels.size();
    const uint32 block = spec.block;
    out.output.rate = in.rate;
    out.output.channels.assign(channels, std::vector<float>(spec.frames));
    // The working buffers hold one block; only out.output spans all the frames.
    std::vector<std::vector<float>> in_buf(channels, std::vector<float>(block)), out_buf(channels, std::vector<float>(block));
    std::vector<float*> in_ptr(channels), out_ptr(channels);
    auto in_changes = std::make_unique<ParameterChanges>();
    auto out_changes = std::make_unique<ParameterChanges>();
    auto in_events = std::make_unique<EventList>();
    auto out_events = std::make_unique<EventList>();
    std::vector<ParamID> ids;
    for (auto& p : inst.params) ids.push_back(p.id);
    // Sorted so each output point's id can be found with binary_search.
    std::sort(ids.begin(), ids.end());
    const double rate = in.rate;

    on_audio_thread(api, own_thread, [&](const std::function<void()>& between_blocks) {
        // setProcessing(true) is called on the rendering thread, and the blocks run whatever it
        // answers.
        out.started = inst.processor->setProcessing(1) == kResultOk;
        size_t cursor = 0;
        for (size_t start = 0; start < spec.frames; start += block) {
            // The last block can be shorter. Example: 1000 frames in 512-sample blocks give blocks
            // of 512 and 488.
            auto n = int32(std::min<size_t>(block, spec.frames - start));
            for (size_t c = 0; c < channels; ++c) {
                std::copy_n(in.channels[c].data() + spec.first + start, n, in_buf[c].data());
                // NaN marks samples the plug-in leaves unwritten; they show up in nonfinite.
                std::fill_n(out_buf[c].data(), n, std::numeric_limits<float>::quiet_NaN());
                in_ptr[c] = in_buf[c].data();
                out_ptr[c] = out_buf[c].data();
            }
            in_changes->clear();
            out_changes->clear();
            in_events->clear();
            out_events->clear();
            // Points with a frame inside this block go in with an offset relative to the block.
            // Example: with 512-frame blocks, a point at frame 700 falls in the block starting at
            // 512 with offset 188.
            while (cursor < spec.points.size() && spec.points[cursor].frame < start + size_t(n)) {
                const auto& p = spec.points[cursor++];
                in_changes->add(p.id, int32(p.frame - start), p.normalized);
            }
            // Runs after the schedule's points, so misuse points are added to the same queues.
            if (spec.extra) spec.extra(*in_changes, start, n);

            // Bit c is set when input channel c is all zeros in this block. More than 64 channels
            // would not fit.
            uint64 in_silence = 0;
            for (size_t c = 0; c < channels; ++c)
                if (std::all_of(in_buf[c].data(), in_buf[c].data() + n, [](float x) { return x == 0.0f; }))
                    in_silence |= uint64(1) << c;
            AudioBusBuffers in_bus{};
            in_bus.num_channels = int32(channels);
            in_bus.silence_flags = in_silence;
            in_bus.channel_buffers32 = in_ptr.data();
            // The output flags start at 0; the plug-in may set bits, and each set bit is checked
            // below.
            AudioBusBuffers out_bus{};
            out_bus.num_channels = int32(channels);
            out_bus.channel_buffers32 = out_ptr.data();
            ProcessContext ctx;
            // The position counts from the start of the input, not of the render, so a render
            // starting at first continues the transport.
            fill_context(ctx, rate, spec.first + start);
            ProcessData d{};
            d.process_mode = kRealtime;
            d.symbolic_sample_size = kSample32;
            d.num_samples = n;
            d.num_inputs = 1;
            d.num_outputs = 1;
            d.inputs = &in_bus;
            d.outputs = &out_bus;
            d.input_parameter_changes = in_changes.get();
            d.output_parameter_changes = out_changes.get();
            d.input_events = in_events.get();
            d.output_events = out_events.get();
            d.process_context = &ctx;

            auto t0 = Clock::now();
            tresult got = inst.processor->process(d);
            out.process_seconds += std::chrono::duration<double>(Clock::now() - t0).count();
            ++out.calls;
            // The post-increment compares the old count, so first_failure is written only for the
            // first failed call.
            if (got != kResultOk && out.failed_calls++ == 0) out.first_failure = got;

            for (size_t c = 0; c < channels; ++c) {
                const float* o = out_buf[c].data();
                for (int32 i = 0; i < n; ++i)
                    if (!std::isfinite(o[i])) ++out.nonfinite;
                std::copy_n(o, n, out.output.channels[c].data() + start);
                // The input is compared with its source rather than with a saved copy, so any
                // write by the plug-in into the input buffers shows up here.
                if (!std::equal(in_buf[c].data(), in_buf[c].data() + n, in.channels[c].data() + spec.first + start))
                    out.input_touched = true;
                bool flagged = (out_bus.silence_flags >> c) & 1;
                if (flagged && out.silence_lie.empty() && !std::all_of(o, o + n, [](float x) { return x == 0.0f; }))
                    out.silence_lie = fmt::format("channel {} flagged silent at frame {} but is not", c, start);
            }
            for (int32 q = 0; q < out_changes->getParameterCount(); ++q) {
                ParamValueQueue* queue = out_changes->queue(q);
                ParamID id = queue->getParameterId();
                for (int32 k = 0; k < queue->getPointCount(); ++k) {
                    int32 offset = 0;
                    ParamValue v = 0;
                    queue->getPoint(k, offset, v);
                    ++out.output_points;
                    // A point is valid when its id is known, 0 <= offset < n and 0 <= value <= 1.
                    // A NaN value fails both comparisons.
                    bool ok = std::binary_search(ids.begin(), ids.end(), id) && offset >= 0 && offset < n && v >= 0 && v <= 1;
                    if (!ok && out.bad_output_point.empty())
                        out.bad_output_point = fmt::format("id {} offset {} value {}", id, offset, v);
                }
            }
            // Runs after blocks 7, 15, 23 and so on, that is after every eighth block.
            if ((start / block) % 8 == 7) between_blocks();
        }
        // Its answer is not recorded.
        inst.processor->setProcessing(0);
    });
    return out;
}

// The common checks of a render.
bool check_render(const Rendered& out, Report& r, std::string_view label, bool expect_sound) {
    // Every check is made even after an earlier one fails, so the report lists all problems of the
    // render.
    bool ok = r.check(out.started, fmt::format("{}: setProcessing(true)", label));
    ok &= r.check(out.failed_calls == 0, fmt::format("{}: {} process calls answer kResultOk", label, out.calls),
                  fmt::format("{} failed, the first with {}", out.failed_calls, result_text(out.first_failure)));
    ok &= r.check(out.nonfinite == 0, fmt::format("{}: every output sample is written and finite", label),
                  fmt::format("{} samples are not", out.nonfinite));
    ok &= r.check(!out.input_touched, fmt::format("{}: the input buffers stay as the host gave them", label));
    ok &= r.check(out.silence_lie.empty(), fmt::format("{}: silence flags are honest", label), out.silence_lie);
    ok &= r.check(out.bad_output_point.empty(),
                  fmt::format("{}: output parameter changes ({}) have known ids, offsets in the block, values in 0..1",
                              label, out.output_points),
                  out.bad_output_point);
    // Non-finite samples are skipped for the peak, so a NaN-only output still counts as silent
    // here.
    if (expect_sound) {
        float peak = 0;
        for (auto& c : out.output.channels)
            for (float x : c)
                if (std::isfinite(x)) peak = std::max(peak, std::fabs(x));
        ok &= r.check(peak > 1e-6f, fmt::format("{}: the output is not silent (peak {:.3f})", label, peak));
    }
    return ok;
}

// Lets the adapter's main-thread timer deliver what is queued (edits, restarts).
void settle(const ModuleApi& api) {
    // Does nothing when the module has no idle function.
    if (api.idle) api.idle(80);
}

// Compares bitwise with memcmp, so 0.0 and -0.0 differ and identical NaNs match. The shapes must
// agree first.
bool same_audio(const wav::Audio& a, const wav::Audio& b, std::string& why) {
    if (a.channels.size() != b.channels.size() || a.frames() != b.frames()) {
        why = "different shapes";
        return false;
    }
    for (size_t c = 0; c < a.channels.size(); ++c)
        for (size_t i = 0; i < a.frames(); ++i)
            if (std::memcmp(&a.channels[c][i], &b.channels[c][i], sizeof(float)) != 0) {
                why = fmt::format("first difference at frame {} of channel {}: {} and {}", i, c, a.channels[c][i], b.channels[c][i]);
                return false;
            }
    return true;
}

// a and b must both be in inst's params order, since the message names inst.params[i].id. The
// negated test counts NaN as a difference, and a tolerance of 0 demands exact equality.
bool same_values(const std::vector<double>& a, const std::vector<double>& b, const Instance& inst, double tolerance,
                 std::string& why) {
    if (a.size() != b.size()) {
        why = "different parameter counts";
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i)
        if (!(std::fabs(a[i] - b[i]) <= tolerance)) {
            why = fmt::format("parameter {}: {} and {}", inst.params[i].id, a[i], b[i]);
            return false;
        }
    return true;
}

// Uses the given input, else a generated test signal. The cap only shortens: 0.25 s at 48000 Hz
// keeps at most 12000 frames.
wav::Audio input_audio(const Options& o, double seconds_cap = 0) {
    wav::Audio audio = o.input ? *o.input : test_signal::make(o.rate, o.seconds, o.channels);
    if (seconds_cap > 0) {
        size_t n = std::min(audio.frames(), size_t(seconds_cap * audio.rate));
        for (auto& c : audio.channels) c.resize(n);
    }
    return audio;
}

bool usable_input(const wav::Audio& audio, Report& r) {
    bool ok = audio.channels.size() == 1 || audio.channels.size() == 2;
    // The first check is always recorded; the second runs only when the channel count was
    // acceptable.
    r.check(ok, "the input is mono or stereo", fmt::format("it has {} channels", audio.channels.size()));
    ok = ok && r.check(audio.frames() > 0, "the input has audio");
    return ok;
}

// --- parameters ------------------------------------------------------------------------------

void check_params(Instance& inst, Report& r) {
    // Problems are gathered per kind, and each kind becomes one check at the end. The repeat test
    // searches every id seen so far, so the cost grows with the square of the parameter count.
    std::vector<std::string> info_problems, text_problems, conversion_problems, value_problems;
    std::vector<ParamID> seen;
    for (const ParameterInfo& p : inst.params) {
        std::string title = field16(p.title, 128);
        if (std::find(seen.begin(), seen.end(), p.id) != seen.end())
            info_problems.push_back(fmt::format("id {} is repeated", p.id));
        seen.push_back(p.id);
        if (title.empty()) info_problems.push_back(fmt::format("id {} has no title", p.id));
        // Written negated so that a NaN default is also reported.
        if (!(p.default_normalized_value >= 0 && p.default_normalized_value <= 1) || p.step_count < 0)
            info_problems.push_back(fmt::format("\"{}\": default {} or step count {}", title, p.default_normalized_value, p.step_count));

        // Text: the default's text reads back to a value with the same text.
        // Hidden parameters are never shown, so nobody types their text.
        String128 text{};
        if (p.flags & ParameterInfo::kIsHidden) {
        } else if (inst.controller->getParamStringByValue(p.id, p.default_normalized_value, text) != kResultOk || !text[0]) {
            text_problems.push_back(fmt::format("\"{}\": no text for its default", title));
        } else {
            ParamValue back = -1;
            String128 again{};
            if (inst.controller->getParamValueByString(p.id, text, back) != kResultOk)
                text_problems.push_back(fmt::format("\"{}\": cannot read its own text \"{}\"", title, field16(text, 128)));
            else if (inst.controller->getParamStringByValue(p.id, back, again) != kResultOk ||
                     utf16::view(again, 128) != utf16::view(text, 128))
                text_problems.push_back(fmt::format("\"{}\": \"{}\" reads back as \"{}\"", title, field16(text, 128), field16(again, 128)));
        }

        // Conversions: both ends, and one step or an inner point.
        double inner = p.step_count > 0 ? 1.0 / p.step_count : 0.3;
        for (double x : {0.0, inner, 1.0}) {
            double back = inst.controller->plainParamToNormalized(p.id, inst.controller->normalizedParamToPlain(p.id, x));
            if (!(std::fabs(back - x) <= 1e-9))
                conversion_problems.push_back(fmt::format("\"{}\": {} -> plain -> {}", title, x, back));
        }
        // Meant for a new instance, whose values must equal the info defaults within 1e-6.
        double now = inst.controller->getParamNormalized(p.id);
        if (!(std::fabs(now - p.default_normalized_value) <= 1e-6))
            value_problems.push_back(fmt::format("\"{}\": {} instead of its default {}", title, now, p.default_normalized_value));
    }
    r.check(info_problems.empty(), "parameter info: unique ids, titles, defaults in 0..1", first_of(info_problems));
    r.check(text_problems.empty(), "parameter texts read back", first_of(text_problems));
    r.check(conversion_problems.empty(), "normalized -> plain -> normalized", first_of(conversion_problems));
    r.check(value_problems.empty(), "a new instance's values are the defaults", first_of(value_problems));
}

// --- the checks ----------------------------------------------------------------------------------------

bool session(const ModuleApi& api, const Options& o, Report& r, RenderFigures* figures) {
    // An unknown expectation key ends the check before the module is loaded.
    for (auto& [key, value] : o.expect)
        if (std::find(std::begin(kExpectKeys), std::end(kExpectKeys), key) == std::end(kExpectKeys))
            return r.check(false, fmt::format("expectation \"{}\"", key), "no such fact");
    wav::Audio input = input_audio(o);
    if (!usable_input(input, r)) return false;
    const auto channels = uint32(input.channels.size());

    // The instances live in the inner block below, so both are destroyed before m.close() runs.
    Loaded m(api);
    if (!m.open(r)) return false;
    auto cls = scan(m.factory, o, r, true);
    if (!cls) return false;
    HostApplication app;
    ComponentHandler handler;
    // kNotImplemented is accepted; any other non-ok answer fails.
    if (auto* f3 = query<IPluginFactory3>(m.factory)) {
        tresult got = f3->setHostContext(&app);
        r.check(got == kResultOk || got == kNotImplemented, "setHostContext", result_text(got));
        f3->release();
    }

    {
        auto a = Instance::open(m.factory, *cls, app, &handler, r, "A");
        if (!a) return false;
        int32 ins = a->component->getBusCount(kAudio, kInput), outs = a->component->getBusCount(kAudio, kOutput);
        for (int32 dir : {kInput, kOutput})
            for (int32 i = 0; i < (dir == kInput ? ins : outs); ++i) {
                BusInfo bus{};
                if (r.check(a->component->getBusInfo(kAudio, dir, i, bus) == kResultOk, fmt::format("getBusInfo({}, {})", dir == kInput ? "in" : "out", i)))
                    r.info(fmt::format("{} bus {}: \"{}\", {} channels, {}", dir == kInput ? "input" : "output", i,
                                       field16(bus.name, 128), bus.channel_count, bus.bus_type == kMain ? "main" : "aux"));
            }
        r.check(a->processor->canProcessSampleSize(kSample32) == kResultTrue, "processes 32-bit float");
        r.info(fmt::format("64-bit float: {}", a->processor->canProcessSampleSize(kSample64) == kResultTrue ? "supported" : "refused"));

        // The count is compared as text with the expected string, so "3" matches but "03" does
        // not.
        if (const std::string* want = expected(o, "params"))
            r.check(std::to_string(a->params.size()) == *want, fmt::format("params is \"{}\"", *want),
                    fmt::format("it is \"{}\"", a->params.size()));
        check_params(*a, r);
        std::vector<ParamID> ids;
        for (auto& p : a->params) ids.push_back(p.id);
        // Gives the handler the ids it should accept, so its summary can judge the edits the
        // plug-in sends.
        handler.set_known_ids(ids);

        if (!a->configure(r, channels, input.rate, o.block)) return false;
        r.info(fmt::format("latency {} samples, tail {} samples", a->processor->getLatencySamples(), a->processor->getTailSamples()));

        // Render with automation.
        auto points = automation::schedule(a->automation_params(), input.frames());
        // plain is filled for the events file written further down.
        for (auto& p : points) p.plain = a->controller->normalizedParamToPlain(p.id, p.normalized);
        r.info(fmt::format("rendering {:.2f} s at {} Hz, {} channel(s), {}-sample blocks, {} automation points on {} thread",
                           double(input.frames()) / input.rate, input.rate, channels, o.block, points.size(),
                           o.audio_thread ? "an audio" : "the main"));
        RenderSpec spec{&input, 0, input.frames(), o.block, points, {}};
        Rendered out = render(*a, spec, api, o.audio_thread);
        check_render(out, r, "render", true);
        settle(api);
        if (figures) *figures = {double(input.frames()) / input.rate, out.process_seconds, input.rate, channels};
        r.info(fmt::format("{} process calls took {:.3f} s: {:.1f}x realtime", out.calls, out.process_seconds,
                           out.process_seconds > 0 ? double(input.frames()) / input.rate / out.process_seconds : 0.0));
        if (!o.output.empty()) {
            auto w = wav::write_file(o.output, out.output);
            r.check(w.is_ok(), fmt::format("wrote {}", o.output.string()), w.error());
        }
        if (!o.write_input.empty()) {
            auto w = wav::write_file(o.write_input, input);
            r.check(w.is_ok(), fmt::format("wrote {}", o.write_input.string()), w.error());
        }
        if (!o.events.empty()) {
            automation::Events ev{input.rate, o.block, channels, input.frames(), points};
            auto w = automation::write_events(o.events, ev);
            r.check(w.is_ok(), fmt::format("wrote {}", o.events.string()), w.error());
        }

        // The controller follows the automation.
        std::vector<std::string> stale;
        for (auto& p : a->params) {
            auto last = std::find_if(points.rbegin(), points.rend(), [&](const automation::Point& q) { return q.id == p.id; });
            if (last == points.rend()) continue;
            double want = a->controller->plainParamToNormalized(p.id, a->controller->normalizedParamToPlain(p.id, last->normalized));
            double have = a->controller->getParamNormalized(p.id);
            if (!(std::fabs(want - have) <= 1e-5)) stale.push_back(fmt::format("id {}: {} instead of {}", p.id, have, want));
        }
        r.check(stale.empty(), "the controller reports the last automated values", first_of(stale));
        auto edits = handler.summary();
        r.check(edits.problems.empty(), fmt::format("edits reaching the host ({}) are well-formed", edits.edits), first_of(edits.problems));

        // State round trip into a second instance.
        MemoryStream saved;
        tresult got = a->component->getState(&saved);
        bool have_state = r.check(got == kResultOk && !saved.bytes().empty(),
                                  fmt::format("A: getState ({} bytes)", saved.bytes().size()), result_text(got));
        // B gets no handler; its edits would not reach the host.
        auto b = Instance::open(m.factory, *cls, app, nullptr, r, "B");
        if (!b) return false;
        if (have_state) {
            // The same bytes feed both setState and setComponentState, rewound before each read.
            saved.rewind();
            got = b->component->setState(&saved);
            r.check(got == kResultOk, "B: setState with A's state", result_text(got));
            saved.rewind();
            got = b->controller->setComponentState(&saved);
            r.check(got == kResultOk, "B: setComponentState with A's state", result_text(got));
            std::string why;
            r.check(same_values(a->values(), b->values(), *a, 1e-9, why), "B's parameter values are A's", why);
            MemoryStream again;
            got = b->component->getState(&again);
            // B must save bytes identical to what it loaded.
            r.check(got == kResultOk && again.bytes() == saved.bytes(), "B saves the state it loaded",
                    got == kResultOk ? fmt::format("{} bytes instead of {}", again.bytes().size(), saved.bytes().size())
                                     : result_text(got));
        }
        // Both start afresh from the same state and must sound the same.
        if (a->deactivate(r) && a->reactivate(r) && b->configure(r, channels, input.rate, o.block)) {
            RenderSpec same{&input, 0, std::min<size_t>(input.frames(), input.rate), o.block, {}, {}};
            Rendered from_a = render(*a, same, api, o.audio_thread);
            Rendered from_b = render(*b, same, api, o.audio_thread);
            check_render(from_a, r, "A after the state round trip", false);
            check_render(from_b, r, "B after the state round trip", false);
            std::string why;
            r.check(same_audio(from_a.output, from_b.output, why), "A and B sound the same", why);
        }
        // Lets queued main-thread work run before the instances close.
        settle(api);
        a->close(r);
        b->close(r);
    }
    auto edits = handler.summary();
    r.check(edits.open.empty(), "no edit is left open", fmt::format("{} open", edits.open.size()));
    // A count of 1 is taken to mean the plug-in released every reference it took to the host
    // objects.
    r.check(app.references() == 1 && handler.references() == 1, "the plug-in gave back every host object",
            fmt::format("application {} and handler {} references", app.references(), handler.references()));
    // The session passes only if the module also ends cleanly.
    return m.close(r);
}

// A quiet scan and one configured instance.
struct Setup {
    // Declared first, so it is destroyed last, after app.
    Loaded module;
    HostApplication app;
    std::optional<ClassInfo> cls;
    explicit Setup(const ModuleApi& api) : module(api) {}
    bool open(const Options& o, Report& r) {
        if (!module.open(r)) return false;
        cls = scan(module.factory, o, r, false);
        return cls.has_value();
    }
};

bool process_inactive(const ModuleApi& api, const Options& o, Report& r) {
    Setup s(api);
    if (!s.open(o, r)) return false;
    wav::Audio input = input_audio(o, 0.25);
    if (!usable_input(input, r)) return false;
    const auto channels = uint32(input.channels.size());
    {
        auto a = Instance::open(s.module.factory, *s.cls, s.app, nullptr, r, "instance");
        if (!a) return false;
        SpeakerArrangement arr = channels == 1 ? speaker::kMono : speaker::kStereo;
        // The answer is not checked; the tests below are about activation order.
        a->processor->setBusArrangements(&arr, 1, &arr, 1);
        ProcessSetup setup{kRealtime, kSample32, int32(o.block), double(input.rate)};
        r.check(a->processor->setupProcessing(setup) == kResultOk, "setupProcessing");

        // One block by hand, on this thread.
        auto one_block = [&](std::string_view what, bool want_ok) {
            // Every input sample is 0.25. The block has no parameter changes, events or context.
            std::vector<std::vector<float>> in(channels, std::vector<float>(o.block, 0.25f)), out(channels, std::vector<float>(o.block));
            std::vector<float*> ip, op;
            for (auto& c : in) ip.push_back(c.data());
            for (auto& c : out) op.push_back(c.data());
            AudioBusBuffers ib{}, ob{};
            ib.num_channels = ob.num_channels = int32(channels);
            ib.channel_buffers32 = ip.data();
            ob.channel_buffers32 = op.data();
            ProcessData d{};
            d.process_mode = kRealtime;
            d.symbolic_sample_size = kSample32;
            d.num_samples = int32(o.block);
            d.num_inputs = d.num_outputs = 1;
            d.inputs = &ib;
            d.outputs = &ob;
            tresult got = a->processor->process(d);
            bool finite = std::all_of(out.begin(), out.end(), [](auto& c) { return std::all_of(c.begin(), c.end(), [](float x) { return std::isfinite(x); }); });
            if (want_ok)
                return r.check(got == kResultOk && finite, what, fmt::format("{}{}", result_text(got), finite ? "" : ", output not finite"));
            // A refusal only needs a non-ok answer; the output is not judged.
            return r.check(got != kResultOk, what, "answered kResultOk");
        };
        // Order tested: process and setProcessing before activation must be refused; after
        // activation, process works with and without setProcessing; after deactivation, process
        // must be refused again.
        one_block("process before setActive(true) is refused", false);
        r.check(a->processor->setProcessing(1) != kResultOk, "setProcessing(true) before setActive(true) is refused");
        r.check(a->component->setActive(1) == kResultOk, "setActive(true) after the refused calls");
        // Some hosts never call setProcessing; the plug-in must cope either way.
        one_block("process without setProcessing(true) works", true);
        tresult got = a->processor->setProcessing(1);
        r.check(got == kResultOk, "setProcessing(true)", result_text(got));
        one_block("process after setProcessing(true) works", true);
        r.check(a->processor->setProcessing(0) == kResultOk, "setProcessing(false)");
        r.check(a->component->setActive(0) == kResultOk, "setActive(false)");
        one_block("process after setActive(false) is refused", false);
        r.check(a->component->setActive(1) == kResultOk, "setActive(true) once more");
        // A full render shows the instance still works after the sequence.
        RenderSpec spec{&input, 0, input.frames(), o.block, {}, {}};
        check_render(render(*a, spec, api, o.audio_thread), r, "the instance still renders", true);
        a->close(r);
    }
    return s.module.close(r);
}

bool unknown_params(const ModuleApi& api, const Options& o, Report& r) {
    Setup s(api);
    if (!s.open(o, r)) return false;
    wav::Audio input = input_audio(o, 0.5);
    if (!usable_input(input, r)) return false;
    const auto channels = uint32(input.channels.size());
    {
        auto a = Instance::open(s.module.factory, *s.cls, s.app, nullptr, r, "A");
        auto b = Instance::open(s.module.factory, *s.cls, s.app, nullptr, r, "B");
        if (!a || !b) return false;
        std::vector<ParamID> unknown;
        ParamID top = 0;
        for (auto& p : a->params) top = std::max(top, p.id);
        // Candidates that the plug-in actually uses are dropped, so only truly unknown ids are
        // tested.
        for (ParamID id : {ParamID(0), top + 1, ParamID(0x7FFFFFFF), ParamID(0xFFFFFFFF)})
            if (!a->has_id(id)) unknown.push_back(id);
        auto n = int32(a->params.size());
        ParameterInfo info{};
        // Index count is one past the last valid index.
        r.check(a->controller->getParameterInfo(n, info) != kResultOk, "getParameterInfo(count) is refused");
        r.check(a->controller->getParameterInfo(-1, info) != kResultOk, "getParameterInfo(-1) is refused");
        for (ParamID id : unknown) {
            String128 text{};
            r.check(a->controller->getParamStringByValue(id, 0.5, text) != kResultOk, fmt::format("getParamStringByValue({}) is refused", id));
            String128 in{};
            utf16::copy_utf8(in, 128, "0.5");
            ParamValue v = -1;
            r.check(a->controller->getParamValueByString(id, in, v) != kResultOk, fmt::format("getParamValueByString({}) is refused", id));
            r.check(a->controller->setParamNormalized(id, 0.5) != kResultOk, fmt::format("setParamNormalized({}) is refused", id));
            double got = a->controller->getParamNormalized(id);
            double plain = a->controller->normalizedParamToPlain(id, 0.5);
            double norm = a->controller->plainParamToNormalized(id, 0.5);
            // For unknown ids only finite answers are required, not refusals.
            r.check(std::isfinite(got) && std::isfinite(plain) && std::isfinite(norm),
                    fmt::format("getParamNormalized and the conversions of id {} answer finite numbers", id));
        }
        // Queues for ids the plug-in lacks change nothing.
        auto points = automation::schedule(a->automation_params(), input.frames());
        if (!a->configure(r, channels, input.rate, o.block) || !b->configure(r, channels, input.rate, o.block)) return false;
        // Adds two points per unknown id in each block: 0.9 at offset 0, and 0.1 at (start / 7) %
        // frames. Example: start 1024 with 512 frames gives offset 146.
        RenderSpec with{&input, 0, input.frames(), o.block, points, [&](ParameterChanges& changes, uint64_t start, int32 frames) {
                            for (ParamID id : unknown) {
                                changes.add(id, 0, 0.9);
                                changes.add(id, int32((start / 7) % uint64_t(frames)), 0.1);
                            }
                        }};
        RenderSpec without{&input, 0, input.frames(), o.block, points, {}};
        // A gets the extra points and B does not, with the same schedule for both, so the audio
        // must match bitwise and the values exactly.
        Rendered ra = render(*a, with, api, o.audio_thread);
        Rendered rb = render(*b, without, api, o.audio_thread);
        check_render(ra, r, "with changes for unknown ids", true);
        std::string why;
        r.check(same_audio(ra.output, rb.output, why), "changes for unknown ids change nothing in the sound", why);
        r.check(same_values(a->values(), b->values(), *a, 0, why), "... nor any parameter value", why);
        a->close(r);
        b->close(r);
    }
    return s.module.close(r);
}

bool bad_values(const ModuleApi& api, const Options& o, Report& r) {
    Setup s(api);
    if (!s.open(o, r)) return false;
    wav::Audio input = input_audio(o, 0.5);
    if (!usable_input(input, r)) return false;
    const auto channels = uint32(input.channels.size());
    {
        auto a = Instance::open(s.module.factory, *s.cls, s.app, nullptr, r, "instance");
        if (!a) return false;
        // NaN, out-of-range values, both infinities and a huge finite value; indexed modulo 6
        // below.
        const double odd[] = {std::nan(""), -1.0, 2.0, HUGE_VAL, -HUGE_VAL, 1e300};
        auto in_range = [&](std::string& why) {
            for (auto& p : a->params) {
                double v = a->controller->getParamNormalized(p.id);
                if (!(v >= 0 && v <= 1)) {
                    why = fmt::format("id {} is {}", p.id, v);
                    return false;
                }
            }
            return true;
        };
        // Each parameter receives every odd value in turn; only the values left afterwards are
        // judged.
        for (auto& p : a->params)
            for (double v : odd) a->controller->setParamNormalized(p.id, v);
        std::string why;
        r.check(in_range(why), "after setParamNormalized with NaN, infinities and values outside 0..1, every value is in 0..1", why);
        if (!a->configure(r, channels, input.rate, o.block)) return false;
        // Each block k adds two points per parameter: offset k % 3 - 1, cycling -1, 0, 1, and
        // offset frames + 10, past the end. Values are picked by (k + id) % 6. Example: k 4 and id
        // 3 give offset 0 with -1.0, then 2.0.
        RenderSpec spec{&input, 0, input.frames(), o.block, {}, [&](ParameterChanges& changes, uint64_t start, int32 frames) {
                            size_t k = start / o.block;
                            for (auto& p : a->params) {
                                int32 index = 0, point = 0;
                                IParamValueQueue* q = changes.addParameterData(p.id, index);
                                // A null queue is skipped rather than counted.
                                if (!q) continue;
                                // Offsets outside the block and unsorted points, as careless hosts send them.
                                q->addPoint(int32(k % 3) - 1, odd[(k + p.id) % 6], point);
                                q->addPoint(frames + 10, odd[(k + p.id + 1) % 6], point);
                            }
                        }};
        // No sound is demanded, since the values sent may silence the plug-in.
        check_render(render(*a, spec, api, o.audio_thread), r, "with such values in the parameter queues", false);
        r.check(in_range(why), "after the render every value is in 0..1", why);
        a->close(r);
    }
    return s.module.close(r);
}

bool corrupt_state(const ModuleApi& api, const Options& o, Report& r) {
    Setup s(api);
    if (!s.open(o, r)) return false;
    wav::Audio input = input_audio(o, 0.25);
    if (!usable_input(input, r)) return false;
    const auto channels = uint32(input.channels.size());
    {
        auto a = Instance::open(s.module.factory, *s.cls, s.app, nullptr, r, "instance");
        if (!a || !a->configure(r, channels, input.rate, o.block)) return false;
        // Values away from the defaults, so a lost state shows.
        auto points = automation::schedule(a->automation_params(), input.frames());
        check_render(render(*a, {&input, 0, input.frames(), o.block, points, {}}, api, o.audio_thread), r, "render", false);
        MemoryStream good;
        if (!r.check(a->component->getState(&good) == kResultOk && !good.bytes().empty(), "getState")) return false;
        // A reference into good's buffer, so good must outlive the cases and its bytes must not
        // change before they are used.
        const std::vector<uint8_t>& bytes = good.bytes();
        const std::vector<double> values = a->values();

        std::vector<uint8_t> junk(64);
        for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(i * 151 + 7);
        std::memcpy(junk.data(), "JUNK", 4);
        std::vector<uint8_t> wrong_start = bytes;
        // Only the first four bytes are changed, or all of them when the state is shorter.
        for (size_t i = 0; i < 4 && i < wrong_start.size(); ++i) wrong_start[i] ^= 0x5A;
        struct Case {
            std::string name;
            std::vector<uint8_t> bytes;
            bool unreadable = false;
        };
        const Case cases[] = {
            {"an empty stream", {}},
            {"64 bytes of garbage", junk},
            {"the first half of a good state", {bytes.begin(), bytes.begin() + long(bytes.size() / 2)}},
            {"a good state without its last byte", {bytes.begin(), bytes.end() - 1}},
            {"a good state with its first four bytes changed", wrong_start},
            {"a stream that fails to read", bytes, true},
        };
        for (const Case& c : cases) {
            // Fresh streams are used for the component and the controller so neither sees the
            // other's read position; the unreadable case makes reads fail.
            MemoryStream bad(c.bytes);
            if (c.unreadable) bad.fail_reads();
            tresult got = a->component->setState(&bad);
            r.check(got != kResultOk, fmt::format("setState refuses {}", c.name), "answered kResultOk");
            MemoryStream bad2(c.bytes);
            if (c.unreadable) bad2.fail_reads();
            got = a->controller->setComponentState(&bad2);
            r.check(got != kResultOk, fmt::format("setComponentState refuses {}", c.name), "answered kResultOk");
            MemoryStream now;
            // Preset because same_values writes why only when it fails; a getState mismatch
            // short-circuits and keeps this text.
            std::string why = "the saved state changed";
            bool kept = a->component->getState(&now) == kResultOk && now.bytes() == bytes &&
                        same_values(values, a->values(), *a, 0, why);
            r.check(kept, fmt::format("after {} the instance keeps its state", c.name), why);
            // A count back at 1 means the plug-in kept no reference to either stream.
            r.check(bad.references() == 1 && bad2.references() == 1, fmt::format("after {} no stream is held", c.name));
        }
        // good's position is at its end after getState, so it is rewound before being read.
        good.rewind();
        r.check(a->component->setState(&good) == kResultOk, "a good state still loads");
        check_render(render(*a, {&input, 0, input.frames(), o.block, {}, {}}, api, o.audio_thread), r, "render after the refused loads", false);
        a->close(r);
    }
    return s.module.close(r);
}

// A normalized value away from v: the next step of a stepped parameter, else a third
// of the range further.
double away_from(double v, int32 steps) {
    // Stepped: the next step, wrapping to 0 after the top. Example: 4 steps, 0.5 becomes 0.75 and
    // 1.0 becomes 0. Continuous: 0.2 becomes 0.57 and 0.8 becomes 0.43. An input in 0..1 therefore
    // stays in 0..1 and always moves.
    if (steps > 0) return double((int32(std::lround(v * steps)) + 1) % (steps + 1)) / steps;
    return v < 0.5 ? v + 0.37 : v - 0.37;
}

// A host that edits every parameter while not processing, then loads a preset or a
// project (setState, then setComponentState with the same bytes): after the timers
// have run, the values and the saved state are the loaded state's, inactive and active.
bool state_after_edit(const ModuleApi& api, const Options& o, Report& r) {
    Setup s(api);
    if (!s.open(o, r)) return false;
    {
        auto a = Instance::open(s.module.factory, *s.cls, s.app, nullptr, r, "instance");
        if (!a) return false;
        // stored and values hold the new instance's state; both rounds reload them.
        MemoryStream stored;
        if (!r.check(a->component->getState(&stored) == kResultOk, "getState")) return false;
        const std::vector<double> values = a->values();
        for (const bool active : {false, true}) {
            const std::string_view how = active ? "active" : "inactive";
            // The active round configures stereo at o.rate, whatever the input's channel count.
            if (active && !a->configure(r, 2, o.rate, o.block)) return false;
            const std::vector<double> before = a->values();
            for (size_t i = 0; i < a->params.size(); ++i) {
                const ParameterInfo& p = a->params[i];
                // Read-only parameters are not edited.
                if (p.flags & ParameterInfo::kIsReadOnly) continue;
                a->controller->setParamNormalized(p.id, away_from(before[i], p.step_count));
            }
            stored.rewind();
            r.check(a->component->setState(&stored) == kResultOk, fmt::format("{}: setState", how));
            stored.rewind();
            r.check(a->controller->setComponentState(&stored) == kResultOk, fmt::format("{}: setComponentState", how));
            // Gives the module's timers time to deliver queued edits before the values are
            // compared.
            api.idle(200);
            std::string why;
            r.check(same_values(values, a->values(), *a, 1e-6, why),
                    fmt::format("{}: after the timers every value is the loaded state's", how), why);
            MemoryStream now;
            // Reading stored has not changed its bytes, so they are still the loaded state.
            r.check(a->component->getState(&now) == kResultOk && now.bytes() == stored.bytes(),
                    fmt::format("{}: getState gives the loaded state", how));
        }
        a->close(r);
    }
    return s.module.close(r);
}

bool exit_without_instances(const ModuleApi& api, const Options& o, Report& r) {
    // ExitDll before any InitDll only has to return; its answer is reported, not judged.
    if (api.exit_dll) {
        bool answer = api.exit_dll();
        r.info(fmt::format("ExitDll before InitDll answers {}", answer));
        r.check(true, "ExitDll before InitDll returns");
    }
    // Two full load, instance and unload rounds; the first is followed by an extra ExitDll.
    for (int round = 1; round <= 2; ++round) {
        Setup s(api);
        if (!s.open(o, r)) return false;
        {
            auto a = Instance::open(s.module.factory, *s.cls, s.app, nullptr, r, fmt::format("round {}", round));
            if (!a) return false;
            a->close(r);
        }
        if (!s.module.close(r)) return false;
        if (round == 1 && api.exit_dll) {
            bool answer = api.exit_dll();
            r.info(fmt::format("a second ExitDll answers {}", answer));
            r.check(true, "a second ExitDll returns");
        }
    }
    // Reaching this line means round 2 loaded and unloaded after round 1 had ended the module.
    r.check(true, "the module starts again after it was ended");
    return true;
}

bool exit_with_instance(const ModuleApi& api, const Options& o, Report& r) {
    wav::Audio input = input_audio(o, 0.25);
    if (!usable_input(input, r)) return false;
    const auto channels = uint32(input.channels.size());
    // Declared outside the Setup's scope so it outlives the instance, which keeps using it after
    // the module is closed.
    HostApplication app;
    std::unique_ptr<Instance> a;
    {
        Setup s(api);
        if (!s.open(o, r)) return false;
        a = Instance::open(s.module.factory, *s.cls, app, nullptr, r, "instance");
        if (!a || !a->configure(r, channels, input.rate, o.block)) return false;
        // Setup's end releases the factory and calls ExitDll while the instance lives.
        if (!s.module.close(r)) return false;
    }
    // The instance still holds its references after the factory is released and ExitDll has run.
    check_render(render(*a, {&input, 0, input.frames(), o.block, {}, {}}, api, o.audio_thread), r,
                 "the instance renders after ExitDll", true);
    a->close(r);
    // The instance is destroyed before the module is loaded again.
    a.reset();
    Setup again(api);
    if (!again.open(o, r)) return false;
    r.check(true, "the module starts again once that instance is gone");
    return again.module.close(r);
}

}  // namespace

// Opens one instance with the caller's handler, teaches the handler its ids, configures stereo at
// the given rate and block, then hands the three interfaces to body. The result is true only if
// body, the instance's close and the module's close all succeed.
bool with_instance(const ModuleApi& api, const Options& o, Report& r, ComponentHandler& handler, double rate,
                   uint32_t block, const std::function<bool(const Opened&)>& body) {
    Setup s(api);
    if (!s.open(o, r)) return false;
    bool ok = false;
    {
        auto a = Instance::open(s.module.factory, *s.cls, s.app, &handler, r, "instance");
        if (!a) return false;
        std::vector<ParamID> ids;
        for (auto& p : a->params) ids.push_back(p.id);
        handler.set_known_ids(ids);
        if (!a->configure(r, 2, rate, block)) return false;
        ok = body({a->component, a->processor, a->controller});
        // close is called first, so it runs even when body failed.
        ok = a->close(r) && ok;
    }
    return s.module.close(r) && ok;
}

// Answers the first entry with the key, or null. The pointer points into o.expect and is valid as
// long as o is.
const std::string* expected(const Options& o, std::string_view key) {
    for (auto& [k, v] : o.expect)
        if (k == key) return &v;
    return nullptr;
}

// Passes are printed unless quiet; failures are always printed, with the reason when one is given.
// Each line is flushed, so everything reported so far is written before control returns to the
// plug-in.
bool Report::check(bool ok, std::string_view what, std::string_view why) {
    if (ok) {
        ++passed_;
        if (!quiet_) std::fprintf(out_, "  ok    %.*s\n", int(what.size()), what.data());
    } else {
        ++failed_;
        if (why.empty())
            std::fprintf(out_, "  FAIL  %.*s\n", int(what.size()), what.data());
        else
            std::fprintf(out_, "  FAIL  %.*s: %.*s\n", int(what.size()), what.data(), int(why.size()), why.data());
    }
    std::fflush(out_);
    return ok;
}

void Report::info(std::string_view text) {
    // Quiet mode hides info lines, as it hides passes.
    if (quiet_) return;
    std::fprintf(out_, "        %.*s\n", int(text.size()), text.data());
    std::fflush(out_);
}

std::span<const CheckName> checks() { return kChecks; }

std::optional<Check> check_by_name(std::string_view name) {
    for (auto& c : kChecks)
        if (c.name == name) return c.check;
    return std::nullopt;
}

std::string_view name_of(Check check) {
    for (auto& c : kChecks)
        if (c.check == check) return c.name;
    return "?";
}

// A check function may return true after some r.check failed, so success also needs the failure
// count to be unchanged.
bool run_check(Check check, const ModuleApi& api, const Options& options, Report& report, RenderFigures* figures) {
    uint32_t failed_before = report.failed();
    bool ok = false;
    switch (check) {
        case Check::Session: ok = session(api, options, report, figures); break;
        case Check::ProcessInactive: ok = process_inactive(api, options, report); break;
        case Check::UnknownParams: ok = unknown_params(api, options, report); break;
        case Check::BadValues: ok = bad_values(api, options, report); break;
        case Check::CorruptState: ok = corrupt_state(api, options, report); break;
        case Check::StateAfterEdit: ok = state_after_edit(api, options, report); break;
        case Check::ExitWithoutInstances: ok = exit_without_instances(api, options, report); break;
        case Check::ExitWithInstance: ok = exit_with_instance(api, options, report); break;
        case Check::Editor:
        case Check::HostEdits: {
            // The editor and host-edit checks come from the ModuleApi. Without one, the result is
            // a failure only when "editor" is expected to be "yes"; otherwise it is a pass with a
            // note.
            const auto& run = check == Check::Editor ? api.editor : api.host_edits;
            if (run) {
                ok = run(api, options, report);
                break;
            }
            const std::string* want = expected(options, "editor");
            if (want && *want == "yes") {
                ok = report.check(false, "the editor view", "this host has no window system");
            } else {
                report.info("this host has no window system: no editor check");
                ok = true;
            }
            break;
        }
        case Check::FirstBlock:
            // Without the first-block callback the check passes with a note.
            if (api.first_block) {
                ok = api.first_block(api, options, report);
            } else {
                report.info("this host cannot count the module's imports: no first-block check");
                ok = true;
            }
            break;
    }
    return ok && report.failed() == failed_before;
}

}  // namespace vst3host
