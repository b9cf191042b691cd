#include "platform/vst3/module.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <string_view>

#include "platform/vst3/component.h"
#include "platform/vst3/debug_output.h"
#include "platform/vst3/strings.h"

namespace vst3 {

namespace factory_info {

namespace {

struct FeatureMap {
    std::string_view feature;
    std::string_view category;
};

// Kinds come first in the sub-category string.
constexpr FeatureMap kKinds[] = {
    {"instrument", "Instrument"},
    {"audio-effect", "Fx"},
    {"note-effect", "Fx"},
    {"analyzer", "Analyzer"},
};

// Channel layouts ("mono", "stereo") say nothing about what the plug-in does.
constexpr FeatureMap kStyles[] = {
    {"synthesizer", "Synth"},       {"sampler", "Sampler"},
    {"drum", "Drum"},               {"drum-machine", "Drum"},
    {"filter", "Filter"},           {"phaser", "Modulation"},
    {"flanger", "Modulation"},      {"chorus", "Modulation"},
    {"tremolo", "Modulation"},      {"equalizer", "EQ"},
    {"compressor", "Dynamics"},     {"expander", "Dynamics"},
    {"gate", "Dynamics"},           {"limiter", "Dynamics"},
    {"transient-shaper", "Dynamics"}, {"de-esser", "Dynamics"},
    {"distortion", "Distortion"},   {"delay", "Delay"},
    {"reverb", "Reverb"},           {"pitch-shifter", "Pitch Shift"},
    {"pitch-correction", "Pitch Shift"}, {"restoration", "Restoration"},
    {"mastering", "Mastering"},     {"utility", "Tools"},
    {"mixing", "Tools"},            {"surround", "Surround"},
    {"ambisonic", "Ambisonics"},
};

void add_once(std::vector<std::string_view>& out, std::string_view c) {
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
}

}  // namespace

std::string sub_categories(const char* const* features) {
    std::vector<std::string_view> kinds, styles;
    for (auto f = features; f && *f; ++f) {
        std::string_view name(*f);
        for (auto& k : kKinds)
            if (k.feature == name) add_once(kinds, k.category);
        for (auto& s : kStyles)
            if (s.feature == name) add_once(styles, s.category);
    }
    if (kinds.empty()) kinds.push_back("Fx");
    for (auto s : styles) add_once(kinds, s);
    std::string out;
    for (auto c : kinds) {
        if (!out.empty()) out += '|';
        out += c;
    }
    return out;
}

}  // namespace factory_info

namespace {

const char* or_empty(const char* s) { return s ? s : ""; }

// The fields the three class-info forms share; the name and the strings after
// it differ in encoding.
template <class Info>
void fill_class_head(Info* info, const ClassEntry& c) {
    *info = {};
    std::memcpy(info->cid, c.cid.data(), 16);
    info->cardinality = kManyInstances;
    utf8::copy(info->category, sizeof info->category, kVstAudioEffectClass);
}

}  // namespace

// --- PluginFactory --------------------------------------------------------------

tresult VST3_API PluginFactory::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (FUnknown::iid.matches(iid) || IPluginFactory::iid.matches(iid) ||
        IPluginFactory2::iid.matches(iid) || IPluginFactory3::iid.matches(iid)) {
        addRef();
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    return kNoInterface;
}

uint32 VST3_API PluginFactory::addRef() { return ++refs_; }

// The factory lives in the module; the last release only ends the host's hold.
uint32 VST3_API PluginFactory::release() {
    uint32 n = refs_.load();
    while (n > 0 && !refs_.compare_exchange_weak(n, n - 1)) {
    }
    return n > 0 ? n - 1 : 0;
}

tresult VST3_API PluginFactory::getFactoryInfo(PFactoryInfo* info) {
    if (!info) return kInvalidArgument;
    *info = {};
    auto classes = module_.classes();
    if (!classes.empty()) {
        utf8::copy(info->vendor, sizeof info->vendor, or_empty(classes[0].descriptor->vendor));
        utf8::copy(info->url, sizeof info->url, or_empty(classes[0].descriptor->url));
    }
    info->flags = PFactoryInfo::kUnicode;
    return kResultOk;
}

int32 VST3_API PluginFactory::countClasses() { return int32(module_.classes().size()); }

tresult VST3_API PluginFactory::getClassInfo(int32 index, PClassInfo* info) {
    auto classes = module_.classes();
    if (!info || index < 0 || size_t(index) >= classes.size()) return kInvalidArgument;
    const auto& c = classes[size_t(index)];
    fill_class_head(info, c);
    utf8::copy(info->name, sizeof info->name, or_empty(c.descriptor->name));
    return kResultOk;
}

tresult VST3_API PluginFactory::getClassInfo2(int32 index, PClassInfo2* info) {
    auto classes = module_.classes();
    if (!info || index < 0 || size_t(index) >= classes.size()) return kInvalidArgument;
    const auto& c = classes[size_t(index)];
    fill_class_head(info, c);
    utf8::copy(info->name, sizeof info->name, or_empty(c.descriptor->name));
    info->class_flags = 0;
    utf8::copy(info->sub_categories, sizeof info->sub_categories, c.sub_categories);
    utf8::copy(info->vendor, sizeof info->vendor, or_empty(c.descriptor->vendor));
    utf8::copy(info->version, sizeof info->version, or_empty(c.descriptor->version));
    utf8::copy(info->sdk_version, sizeof info->sdk_version, kVstVersionString);
    return kResultOk;
}

tresult VST3_API PluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
    auto classes = module_.classes();
    if (!info || index < 0 || size_t(index) >= classes.size()) return kInvalidArgument;
    const auto& c = classes[size_t(index)];
    fill_class_head(info, c);
    utf16::copy_utf8(info->name, PClassInfo::kNameSize, or_empty(c.descriptor->name));
    info->class_flags = 0;
    utf8::copy(info->sub_categories, sizeof info->sub_categories, c.sub_categories);
    utf16::copy_utf8(info->vendor, PClassInfoW::kVendorSize, or_empty(c.descriptor->vendor));
    utf16::copy_utf8(info->version, PClassInfoW::kVersionSize, or_empty(c.descriptor->version));
    utf16::copy_utf8(info->sdk_version, PClassInfoW::kVersionSize, kVstVersionString);
    return kResultOk;
}

tresult VST3_API PluginFactory::createInstance(FIDString cid, FIDString iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !iid) return kInvalidArgument;
    try {
        auto classes = module_.classes();
        auto at = std::find_if(classes.begin(), classes.end(),
                               [&](const ClassEntry& c) { return std::memcmp(c.cid.data(), cid, 16) == 0; });
        if (at == classes.end()) return kNoInterface;
        Component* c = Component::create(module_, module_.clap_factory(), at->descriptor);
        if (!c) {
            module_.log(fmt::format("{}: the plug-in could not be created", or_empty(at->descriptor->id)));
            return kResultFalse;
        }
        tresult r = c->queryInterface(iid, obj);
        c->release();
        return r;
    } catch (const std::exception& e) {
        module_.log(fmt::format("createInstance failed: {}", e.what()));
        return kInternalError;
    }
}

tresult VST3_API PluginFactory::setHostContext(FUnknown*) { return kResultOk; }

// --- Module ---------------------------------------------------------------------

Module::Module(const clap_plugin_entry_t* entry, std::string module_path, TimerDriver& driver)
    : entry_(entry), module_path_(std::move(module_path)), hub_(driver), factory_(*this) {}

Module::~Module() {
    // A host that never called the last ExitDll: still end the entry, unless
    // components it leaked might use it.
    std::lock_guard lock(mutex_);
    if (entry_initialised_ && live_ == 0) deinit_entry_locked();
}

bool Module::init_dll() {
    std::lock_guard lock(mutex_);
    ++dll_refs_;
    deinit_pending_ = false;
    return true;
}

bool Module::exit_dll() {
    std::unique_lock lock(mutex_);
    if (dll_refs_ == 0) {
        lock.unlock();
        log("ExitDll without a matching InitDll; nothing to end");
        return false;
    }
    if (--dll_refs_ > 0) return true;
    if (entry_initialised_) {
        if (live_ > 0) {
            // The entry outlives its instances: end it when the last one goes.
            deinit_pending_ = true;
            int32 live = live_;
            lock.unlock();
            log(fmt::format("ExitDll with {} instance(s) still alive; the plug-in ends with the last one", live));
        } else {
            deinit_entry_locked();
        }
    }
    return true;
}

IPluginFactory* Module::get_plugin_factory() {
    std::unique_lock lock(mutex_);
    if (!entry_ || !entry_->init || !entry_->get_factory) return nullptr;
    if (!entry_initialised_) {
        if (!clap_version_is_compatible(entry_->clap_version)) {
            lock.unlock();
            log(fmt::format("the plug-in speaks CLAP {}.{}.{}, which this adapter cannot load",
                            entry_->clap_version.major, entry_->clap_version.minor,
                            entry_->clap_version.revision));
            return nullptr;
        }
        if (!entry_->init(module_path_.c_str())) {
            lock.unlock();
            log("the plug-in's entry refused to start");
            return nullptr;
        }
        entry_initialised_ = true;
        clap_factory_ = static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
        if (!clap_factory_ || !clap_factory_->get_plugin_count || !clap_factory_->get_plugin_descriptor ||
            !clap_factory_->create_plugin) {
            deinit_entry_locked();
            lock.unlock();
            log("the plug-in's entry has no plug-in factory");
            return nullptr;
        }
        classes_.clear();
        uint32_t n = clap_factory_->get_plugin_count(clap_factory_);
        for (uint32_t i = 0; i < n; ++i) {
            const clap_plugin_descriptor_t* d = clap_factory_->get_plugin_descriptor(clap_factory_, i);
            if (!d || !d->id || !clap_version_is_compatible(d->clap_version)) continue;
            classes_.push_back({uuid::class_id_for(d->id), d, factory_info::sub_categories(d->features)});
        }
    }
    deinit_pending_ = false;
    factory_.addRef();
    return &factory_;
}

void Module::deinit_entry_locked() {
    classes_.clear();
    clap_factory_ = nullptr;
    entry_initialised_ = false;
    deinit_pending_ = false;
    entry_->deinit();
}

int32 Module::live_components() const {
    std::lock_guard lock(mutex_);
    return live_;
}

bool Module::entry_initialised() const {
    std::lock_guard lock(mutex_);
    return entry_initialised_;
}

uint32 Module::dll_refs() const {
    std::lock_guard lock(mutex_);
    return dll_refs_;
}

std::vector<ClassEntry> Module::classes() const {
    std::lock_guard lock(mutex_);
    return classes_;
}

const clap_plugin_factory_t* Module::clap_factory() const {
    std::lock_guard lock(mutex_);
    return clap_factory_;
}

void Module::component_created() {
    std::lock_guard lock(mutex_);
    ++live_;
}

void Module::component_destroyed() {
    std::lock_guard lock(mutex_);
    if (--live_ == 0 && deinit_pending_ && entry_initialised_) deinit_entry_locked();
}

void Module::log(std::string_view line) const {
    if (sink_)
        sink_(line);
    else
        debug_output(line);
}

void Module::set_log_sink(LogSink sink) { sink_ = std::move(sink); }

}  // namespace vst3
