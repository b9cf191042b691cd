// The VST 3 module around one statically bound CLAP entry: InitDll/ExitDll
// counting, the factory that GetPluginFactory hands out, and the components
// it creates (one CLAP plug-in instance each).
// Order: init_dll → get_plugin_factory (the first: entry init with the module
// path, then "clap.plugin-factory") → createInstance … → release … →
// exit_dll (the last: entry deinit, once the last component is gone).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clap/clap.h"
#include "platform/vst3/factory.h"
#include "platform/vst3/timer.h"
#include "platform/vst3/uuid.h"

namespace vst3 {

class Module;

namespace factory_info {
// VST 3 sub-categories from CLAP features: the kind first ("Fx", "Instrument",
// "Analyzer"), then the mapped styles, "|"-separated, without repeats;
// "Fx|Distortion" for "audio-effect", "distortion", "stereo".
std::string sub_categories(const char* const* features);
}  // namespace factory_info

// One VST 3 class per CLAP plug-in of the entry's factory.
struct ClassEntry {
    uuid::Bytes cid;  // GUID order
    const clap_plugin_descriptor_t* descriptor;
    std::string sub_categories;
};

class PluginFactory final : public IPluginFactory3 {
public:
    explicit PluginFactory(Module& module) : module_(module) {}

    // [main-thread]
    tresult VST3_API queryInterface(const TUID iid, void** obj) override;
    uint32 VST3_API addRef() override;
    uint32 VST3_API release() override;
    tresult VST3_API getFactoryInfo(PFactoryInfo* info) override;
    int32 VST3_API countClasses() override;
    tresult VST3_API getClassInfo(int32 index, PClassInfo* info) override;
    tresult VST3_API createInstance(FIDString cid, FIDString iid, void** obj) override;
    tresult VST3_API getClassInfo2(int32 index, PClassInfo2* info) override;
    tresult VST3_API getClassInfoUnicode(int32 index, PClassInfoW* info) override;
    tresult VST3_API setHostContext(FUnknown* context) override;

    uint32 references() const { return refs_.load(); }

private:
    Module& module_;
    std::atomic<uint32> refs_{0};
};

class Module {
public:
    using LogSink = std::function<void(std::string_view)>;

    // entry: borrowed, static. module_path: UTF-8, given to the entry's init.
    Module(const clap_plugin_entry_t* entry, std::string module_path, TimerDriver& driver);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // [main-thread] InitDll: true.
    bool init_dll();
    // [main-thread] ExitDll: false without a matching init_dll.
    bool exit_dll();
    // [main-thread] GetPluginFactory: the factory with one more reference,
    // or null when the entry refuses to start.
    IPluginFactory* get_plugin_factory();

    TimerHub& hub() { return hub_; }
    int32 live_components() const;
    bool entry_initialised() const;
    uint32 dll_refs() const;
    const std::string& module_path() const { return module_path_; }

    // [thread-safe] A line of the adapter's own report.
    void log(std::string_view line) const;
    // Tests read the report here instead of the debug output.
    void set_log_sink(LogSink sink);

    // --- for PluginFactory and Component ---
    std::vector<ClassEntry> classes() const;
    const clap_plugin_factory_t* clap_factory() const;
    void component_created();
    void component_destroyed();

private:
    void deinit_entry_locked();

    const clap_plugin_entry_t* entry_;
    std::string module_path_;
    TimerHub hub_;
    PluginFactory factory_;
    LogSink sink_;

    mutable std::mutex mutex_;
    bool entry_initialised_ = false;
    bool deinit_pending_ = false;
    uint32 dll_refs_ = 0;
    int32 live_ = 0;
    const clap_plugin_factory_t* clap_factory_ = nullptr;
    std::vector<ClassEntry> classes_;
};

}  // namespace vst3
