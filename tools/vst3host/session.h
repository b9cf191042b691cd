// The test host's checks: each loads the module through ModuleApi (InitDll,
// GetPluginFactory, ... ExitDll), drives it as a VST 3 host does and reports
// every step to a Report. "session" is the whole life of a plug-in in a host:
// scan, instantiate, set up, render with automation, round-trip the state
// into a second instance, unload. The others are misuse a host may commit.
// Portable: the Windows program supplies the module's functions and the
// main thread's message pump.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/vst3/vst3.h"
#include "tools/vst3host/wav.h"

namespace vst3host {

struct Options;
class Report;
class ComponentHandler;

struct ModuleApi {
    std::function<bool()> init_dll;  // empty when the module has no InitDll
    std::function<bool()> exit_dll;  // likewise
    std::function<vst3::IPluginFactory*()> get_factory;
    // [main-thread] Serve the main thread's messages (timers) for up to ms.
    std::function<void(uint32_t ms)> idle;
    // The "editor" check, where the host has a window system (Windows); empty elsewhere.
    std::function<bool(const ModuleApi&, const Options&, Report&)> editor;
    // Likewise "host-edits" (the editor and the host's parameter calls in each state of
    // the host) and "first-block" (the first process on a new thread, its imports
    // counted; needs the module).
    std::function<bool(const ModuleApi&, const Options&, Report&)> host_edits;
    std::function<bool(const ModuleApi&, const Options&, Report&)> first_block;
    void* module = nullptr;  // the loaded module (HMODULE), where the host has one
};

enum class Check {
    Session,
    ProcessInactive,
    UnknownParams,
    BadValues,
    CorruptState,
    StateAfterEdit,
    ExitWithoutInstances,
    ExitWithInstance,
    Editor,
    HostEdits,
    FirstBlock,
};

struct CheckName {
    Check check;
    std::string_view name;
    std::string_view what;
};
// In the order "all" runs them.
std::span<const CheckName> checks();
std::optional<Check> check_by_name(std::string_view name);
std::string_view name_of(Check check);

struct Options {
    std::string module_name;                     // the bundle's name, for moduleinfo.json
    std::optional<std::string> moduleinfo_json;  // the bundle's Contents/Resources/moduleinfo.json
    std::optional<wav::Audio> input;             // else the built-in test signal
    double seconds = 4.0;                        // of the built-in signal
    uint32_t rate = 48000;                       // of the built-in signal
    uint32_t channels = 2;                       // of the built-in signal
    uint32_t block = 512;
    std::filesystem::path output;       // the session's render; empty: not written
    std::filesystem::path write_input;  // the signal rendered; empty: not written
    std::filesystem::path events;       // the automation sent; empty: not written
    bool audio_thread = true;           // process on a thread of its own, as hosts do
    std::filesystem::path window_png;     // the editor check's picture of its window; empty: none
    std::filesystem::path window_values;  // the parameter values it shows ("id:N=plain" lines)
    uint32_t editor_cycles = 200;         // times the editor is opened and closed for the leak count
    float content_scale = 0;              // the editor's content scale from the host; 0: none given
    bool dpi_aware = false;               // the host declares itself DPI-aware (SetProcessDPIAware)
    // Required facts: name, vendor, version, sdk, category, subcategories, cid, params;
    // editor=yes: the plug-in must offer an editor view; audio-road=quiet: its process
    // allocates nothing (the first-block check).
    std::vector<std::pair<std::string, std::string>> expect;
};

// The value the options require for a fact (the first --expect of the key), if any.
const std::string* expected(const Options& o, std::string_view key);

// Lines of "  ok    what" / "  FAIL  what: why" / "        text"; quiet
// prints only the failures.
class Report {
public:
    explicit Report(std::FILE* out, bool quiet = false) : out_(out), quiet_(quiet) {}
    bool check(bool ok, std::string_view what, std::string_view why = {});
    void info(std::string_view text);
    uint32_t passed() const { return passed_; }
    uint32_t failed() const { return failed_; }

private:
    std::FILE* out_;
    bool quiet_;
    uint32_t passed_ = 0;
    uint32_t failed_ = 0;
};

// What the session's render measured.
struct RenderFigures {
    double audio_seconds = 0;
    double process_seconds = 0;  // inside the module's process calls
    uint32_t rate = 0;
    uint32_t channels = 0;
    double realtime_factor() const { return process_seconds > 0 ? audio_seconds / process_seconds : 0; }
};

// The interfaces of one active instance, for checks that live outside this file.
struct Opened {
    vst3::IComponent* component;
    vst3::IAudioProcessor* processor;
    vst3::IEditController* controller;
};

// Opens the module and an instance of its audio effect (stereo buses at `rate` in
// blocks of `block`, `handler` knowing its parameters), runs `body` with it and
// closes both again, checking that every reference came back. False when a step or
// `body` fails.
bool with_instance(const ModuleApi& api, const Options& o, Report& r, ComponentHandler& handler, double rate,
                   uint32_t block, const std::function<bool(const Opened&)>& body);

// Runs one check and reports each step; true when every step passed.
bool run_check(Check check, const ModuleApi& api, const Options& options, Report& report,
               RenderFigures* figures = nullptr);

}  // namespace vst3host
