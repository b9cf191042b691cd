// An in-process CLAP host of our own, over our declarations: a host record with a
// log and a params extension that record what the plug-in says and asks, input
// event lists, output queues that copy what the plug-in pushes, streams that move
// bytes in small chunks and can fail, audio blocks, and a plug-in handle that
// goes through the module's entry and factory like a real host.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/clap/clap.h"
#include "tests/plugin/seen.h"

namespace testhost {

struct LogLine {
    clap_log_severity severity;
    std::string text;
    bool operator==(const LogLine&) const = default;
};
using LogLines = std::vector<LogLine>;

// What the glue logs when the host misuses the API.
inline LogLine misuse(std::string text) { return {CLAP_LOG_HOST_MISBEHAVING, std::move(text)}; }

class Host {
public:
    Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    const clap_host* clap() const { return &host_; }

    // What the host offers.
    bool offer_log = true;
    bool offer_params = true;
    bool offer_timer = true;
    bool refuse_timer = false;  // register_timer answers false
    bool offer_gui = true;
    bool accept_resize = true;  // request_resize answers this

    // What the plug-in did to the host.
    std::vector<LogLine> log;
    std::vector<uint32_t> rescans;  // flags of each params rescan
    int flush_requests = 0;

    // Timers the plug-in registered (period in ms, the id given) and gave back.
    struct TimerCall {
        uint32_t period_ms;
        clap_id id;
    };
    std::vector<TimerCall> timers_registered;
    std::vector<clap_id> timers_unregistered;
    std::vector<std::pair<uint32_t, uint32_t>> resize_requests;
    // The timers registered and not given back.
    std::vector<clap_id> live_timers() const;

    // Called from inside the log callback, after the line is recorded.
    std::function<void(const LogLine&)> on_log;
    // Called from inside request_resize, before it answers, whatever it answers (a host
    // calls set_size there).
    std::function<void(uint32_t, uint32_t)> on_resize_request;
    // Called once from inside register_timer, after the id is given and before it answers.
    std::function<void()> on_register_timer;

    // The texts logged at a severity.
    std::vector<std::string> texts(clap_log_severity severity) const;
    bool logged(const std::string& text) const;
    void clear() {
        log.clear();
        rescans.clear();
        flush_requests = 0;
        resize_requests.clear();
    }

private:
    static const void* CLAP_ABI get_extension(const clap_host* host, const char* id);
    static void CLAP_ABI log_line(const clap_host* host, clap_log_severity severity, const char* msg);
    static void CLAP_ABI rescan(const clap_host* host, clap_param_rescan_flags flags);
    static void CLAP_ABI clear_param(const clap_host*, clap_id, clap_param_clear_flags) {}
    static void CLAP_ABI request_flush(const clap_host* host);
    static void CLAP_ABI noop(const clap_host*) {}
    static bool CLAP_ABI register_timer(const clap_host* host, uint32_t period_ms, clap_id* id);
    static bool CLAP_ABI unregister_timer(const clap_host* host, clap_id id);
    static bool CLAP_ABI request_resize(const clap_host* host, uint32_t width, uint32_t height);
    static bool CLAP_ABI request_show(const clap_host*) { return false; }
    static void CLAP_ABI closed(const clap_host*, bool) {}
    static Host& self(const clap_host* host) { return *static_cast<Host*>(host->host_data); }

    clap_host host_;
    clap_host_log log_ext_;
    clap_host_params params_ext_;
    clap_host_timer_support timer_ext_;
    clap_host_gui gui_ext_;
    clap_id next_timer_ = 7;
};

// --- events -----------------------------------------------------------------

clap_event_param_value param_value(uint32_t time, clap_id id, double value);
clap_event_param_mod param_mod(uint32_t time, clap_id id, double amount);

// A host input list; events are copied in. An index in `missing` answers null.
class InputList {
public:
    InputList();
    template <class E>
    InputList& add(const E& event) {
        std::vector<uint8_t> bytes(sizeof(E));
        std::memcpy(bytes.data(), &event, sizeof(E));
        events_.push_back(std::move(bytes));
        return *this;
    }
    InputList& value(uint32_t time, clap_id id, double v) { return add(param_value(time, id, v)); }

    std::vector<uint32_t> missing;
    // The list's context is this object, also after a copy.
    const clap_input_events* clap() const {
        list_.ctx = const_cast<InputList*>(this);
        return &list_;
    }
    uint32_t size() const { return uint32_t(events_.size()); }

private:
    static uint32_t CLAP_ABI size_of(const clap_input_events* list);
    static const clap_event_header* CLAP_ABI get(const clap_input_events* list, uint32_t index);

    std::vector<std::vector<uint8_t>> events_;
    mutable clap_input_events list_;
};

// Takes up to `room` events without allocating (the storage is reserved up front),
// then refuses, as a host's fixed queue does.
class OutputQueue {
public:
    explicit OutputQueue(size_t room = 8192);
    OutputQueue(const OutputQueue&) = delete;
    OutputQueue& operator=(const OutputQueue&) = delete;
    const clap_output_events* clap() const { return &list_; }

    std::vector<Seen> seen;
    bool refuse = false;

    std::vector<uint16_t> types() const { return types_of(seen); }
    void clear() { seen.clear(); }

private:
    static bool CLAP_ABI try_push(const clap_output_events* list, const clap_event_header* event);
    size_t room_;
    clap_output_events list_;
};


// --- streams ---------------------------------------------------------------

// Accepts at most `chunk` bytes per write; with fail_after set, the write after
// that many bytes answers -1; with stall, a write answers 0.
class OutStream {
public:
    explicit OutStream(size_t chunk = 7);
    OutStream(const OutStream&) = delete;
    OutStream& operator=(const OutStream&) = delete;
    const clap_ostream* clap() const;

    std::vector<uint8_t> bytes;
    std::optional<size_t> fail_after;
    bool stall = false;
    int calls = 0;
    bool no_function = false;

private:
    static int64_t CLAP_ABI write(const clap_ostream* stream, const void* buffer, uint64_t size);
    size_t chunk_;
    mutable clap_ostream stream_;
};

// Gives at most `chunk` bytes per read, then 0; with fail_after set, the read
// after that many bytes answers -1.
class InStream {
public:
    explicit InStream(std::vector<uint8_t> bytes, size_t chunk = 5);
    InStream(const InStream&) = delete;
    InStream& operator=(const InStream&) = delete;
    const clap_istream* clap() const;

    std::optional<size_t> fail_after;
    bool no_function = false;
    // The bytes handed out so far.
    size_t taken() const { return at_; }

private:
    static int64_t CLAP_ABI read(const clap_istream* stream, void* buffer, uint64_t size);
    std::vector<uint8_t> bytes_;
    size_t at_ = 0;
    size_t chunk_;
    mutable clap_istream stream_;
};

// --- audio ------------------------------------------------------------------

// A block with one input and one output port of float channels.
class AudioBlock {
public:
    AudioBlock(uint32_t inputs, uint32_t outputs, uint32_t frames);
    // Moves keep the channel buffers (and so the pointers into them); copies would not.
    AudioBlock(AudioBlock&&) = default;
    AudioBlock(const AudioBlock&) = delete;

    std::vector<std::vector<float>> in, out;
    // The process record for the block, pointing at this block's buffers.
    clap_process& process(const InputList& events, const OutputQueue& queue);
    // Output channel k shares input channel k's buffer.
    void share(uint32_t k);
    void fill_input(uint32_t k, float start, float step);

    clap_audio_buffer in_port{}, out_port{};

private:
    std::vector<float*> in_ptrs_, out_ptrs_;
    clap_process process_{};
};

// --- the plug-in ----------------------------------------------------------------

// A plug-in made through the module's entry and factory; init'ed unless asked
// otherwise; destroyed (and the entry released) with the handle.
class Plugin {
public:
    explicit Plugin(Host& host, bool init = true);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    const clap_plugin* operator->() const { return plugin_; }
    const clap_plugin* get() const { return plugin_; }
    // Destroys now; the handle then holds nothing.
    void destroy();

    const clap_plugin_params& params() const;
    const clap_plugin_state& state() const;
    const clap_plugin_audio_ports& audio_ports() const;
    const clap_plugin_note_ports& note_ports() const;
    const clap_plugin_latency& latency() const;
    const clap_plugin_gui& gui() const;
    const clap_plugin_timer_support& timer() const;

    // Conveniences over the params extension.
    double value(clap_id id) const;
    std::vector<uint8_t> save() const;
    bool load(const std::vector<uint8_t>& bytes) const;

private:
    template <class T>
    const T& ext(const char* id) const;
    const clap_plugin* plugin_ = nullptr;
};

// The editor as its window drives it: one gesture over the values on a
// parameter, as an editor edit of the instance's Model, then the journal flush
// to the HostLink.
void editor_drag(const clap_plugin* plugin, uint32_t index, std::initializer_list<float> values);

}  // namespace testhost
