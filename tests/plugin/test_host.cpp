/*
 * Stands in for a CLAP host in tests: a Host whose callbacks record every log line, rescan, flush
 * request, timer and resize request. It also provides event lists and streams with knobs for chunk
 * size, failure and missing functions, an audio block wired into a clap_process, and a Plugin
 * wrapper. Every C callback gets its object back from a context pointer (host_data or ctx), so
 * these objects must stay at one address while the plug-in holds their CLAP structs. Plugin
 * initialises the entry and creates one instance through its factory. It destroys that instance
 * before deinitialising the entry.
 */
#include "tests/plugin/test_host.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "plugin/entry.h"
#include "plugin/plugin.h"
#include "product/params.h"

namespace testhost {

// --- Host -------------------------------------------------------------------

Host::Host() {
    host_ = clap_host{};
    host_.clap_version = CLAP_VERSION;
    // Static callbacks recover this Host through host_data, so the Host must not move once handed
    // to a plug-in.
    host_.host_data = this;
    host_.name = "test host";
    host_.vendor = "tests";
    host_.url = "";
    host_.version = "1";
    host_.get_extension = &Host::get_extension;
    host_.request_restart = &Host::noop;
    host_.request_process = &Host::noop;
    host_.request_callback = &Host::noop;
    log_ext_.log = &Host::log_line;
    params_ext_ = clap_host_params{&Host::rescan, &Host::clear_param, &Host::request_flush};
    timer_ext_ = clap_host_timer_support{&Host::register_timer, &Host::unregister_timer};
    // request_show fills both the show slot and the hide slot that follows it.
    gui_ext_ = clap_host_gui{&Host::noop, &Host::request_resize, &Host::request_show, &Host::request_show,
                             &Host::closed};
}

const void* Host::get_extension(const clap_host* host, const char* id) {
    Host& h = self(host);
    // Each offer_ flag lets a test withhold one extension, so the plug-in sees a host without it.
    if (h.offer_log && std::strcmp(id, CLAP_EXT_LOG) == 0) return &h.log_ext_;
    if (h.offer_params && std::strcmp(id, CLAP_EXT_PARAMS) == 0) return &h.params_ext_;
    if (h.offer_timer && std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &h.timer_ext_;
    if (h.offer_gui && std::strcmp(id, CLAP_EXT_GUI) == 0) return &h.gui_ext_;
    return nullptr;
}

bool Host::register_timer(const clap_host* host, uint32_t period_ms, clap_id* id) {
    Host& h = self(host);
    // A refused or null-id request registers nothing and consumes no id.
    if (h.refuse_timer || !id) return false;
    *id = h.next_timer_++;
    h.timers_registered.push_back({period_ms, *id});
    // The hook is cleared before it runs, so it fires for one registration only, even if it
    // registers another timer itself.
    if (auto hook = std::exchange(h.on_register_timer, nullptr)) hook();
    return true;
}

bool Host::unregister_timer(const clap_host* host, clap_id id) {
    self(host).timers_unregistered.push_back(id);
    return true;
}

bool Host::request_resize(const clap_host* host, uint32_t width, uint32_t height) {
    Host& h = self(host);
    h.resize_requests.emplace_back(width, height);
    if (h.on_resize_request) h.on_resize_request(width, height);
    // Every request is recorded, and the answer comes from accept_resize.
    return h.accept_resize;
}

std::vector<clap_id> Host::live_timers() const {
    std::vector<clap_id> out;
    for (const TimerCall& t : timers_registered)
        if (std::count(timers_unregistered.begin(), timers_unregistered.end(), t.id) == 0) out.push_back(t.id);
    return out;
}

void Host::log_line(const clap_host* host, clap_log_severity severity, const char* msg) {
    Host& h = self(host);
    // The hook sees the stored line after it is appended.
    h.log.push_back({severity, msg});
    if (h.on_log) h.on_log(h.log.back());
}

void Host::rescan(const clap_host* host, clap_param_rescan_flags flags) { self(host).rescans.push_back(flags); }

void Host::request_flush(const clap_host* host) { ++self(host).flush_requests; }

std::vector<std::string> Host::texts(clap_log_severity severity) const {
    std::vector<std::string> out;
    for (const LogLine& l : log)
        if (l.severity == severity) out.push_back(l.text);
    return out;
}

bool Host::logged(const std::string& text) const {
    return std::any_of(log.begin(), log.end(), [&](const LogLine& l) { return l.text == text; });
}

// --- events -----------------------------------------------------------------

clap_event_param_value param_value(uint32_t time, clap_id id, double value) {
    clap_event_param_value e{};
    // The header's size is the whole event struct, with flags zero, on the core event space.
    e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = id;
    // Note id, port, channel and key set to -1, which CLAP reads as not tied to any note.
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    return e;
}

clap_event_param_mod param_mod(uint32_t time, clap_id id, double amount) {
    clap_event_param_mod e{};
    e.header = {sizeof e, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 0};
    e.param_id = id;
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.amount = amount;
    return e;
}

InputList::InputList() { list_ = clap_input_events{this, &InputList::size_of, &InputList::get}; }

uint32_t InputList::size_of(const clap_input_events* list) {
    return static_cast<const InputList*>(list->ctx)->size();
}

const clap_event_header* InputList::get(const clap_input_events* list, uint32_t index) {
    auto* self = static_cast<const InputList*>(list->ctx);
    if (index >= self->events_.size()) return nullptr;
    // Indices listed in missing return null, as if the host had no event at that position.
    if (std::find(self->missing.begin(), self->missing.end(), index) != self->missing.end()) return nullptr;
    // Each stored entry begins with a clap_event_header, so its bytes are returned as one.
    return reinterpret_cast<const clap_event_header*>(self->events_[index].data());
}

OutputQueue::OutputQueue(size_t room) : room_(room) {
    // Reserving room up front keeps seen from reallocating while events are pushed.
    seen.reserve(room);
    list_ = clap_output_events{this, &OutputQueue::try_push};
}

bool OutputQueue::try_push(const clap_output_events* list, const clap_event_header* h) {
    auto* self = static_cast<OutputQueue*>(list->ctx);
    // A refusing queue, or one that has reached room events, rejects the push so the plug-in must
    // handle a full output list.
    if (self->refuse || self->seen.size() >= self->room_) return false;
    self->seen.push_back(Seen::of(h));
    return true;
}

// --- streams ---------------------------------------------------------------

OutStream::OutStream(size_t chunk) : chunk_(chunk) { stream_ = clap_ostream{this, &OutStream::write}; }

const clap_ostream* OutStream::clap() const {
    // Set on every call, so no_function can be changed after construction.
    stream_.write = no_function ? nullptr : &OutStream::write;
    return &stream_;
}

int64_t OutStream::write(const clap_ostream* stream, const void* buffer, uint64_t size) {
    auto* self = static_cast<OutStream*>(stream->ctx);
    ++self->calls;
    if (self->stall) return 0;
    // Fails only once fail_after bytes are already stored, so a write that begins below the limit
    // is still taken.
    if (self->fail_after && self->bytes.size() >= *self->fail_after) return -1;
    // Takes at most chunk_ bytes per call; the writer must loop on the returned count.
    const size_t n = std::min<uint64_t>(size, self->chunk_);
    const auto* b = static_cast<const uint8_t*>(buffer);
    self->bytes.insert(self->bytes.end(), b, b + n);
    return int64_t(n);
}

InStream::InStream(std::vector<uint8_t> bytes, size_t chunk) : bytes_(std::move(bytes)), chunk_(chunk) {
    stream_ = clap_istream{this, &InStream::read};
}

const clap_istream* InStream::clap() const {
    stream_.read = no_function ? nullptr : &InStream::read;
    return &stream_;
}

int64_t InStream::read(const clap_istream* stream, void* buffer, uint64_t size) {
    auto* self = static_cast<InStream*>(stream->ctx);
    if (self->fail_after && self->at_ >= *self->fail_after) return -1;
    // At most the request, the chunk size and what remains. At the end this is 0, which the reader
    // takes as end of stream.
    const size_t n = std::min<uint64_t>({size, uint64_t(self->chunk_), uint64_t(self->bytes_.size() - self->at_)});
    if (n) std::memcpy(buffer, self->bytes_.data() + self->at_, n);
    // at_ advances by what was copied, so a later read resumes there.
    self->at_ += n;
    return int64_t(n);
}

// --- audio ------------------------------------------------------------------

AudioBlock::AudioBlock(uint32_t inputs, uint32_t outputs, uint32_t frames)
    : in(inputs, std::vector<float>(frames, 0.0f)), out(outputs, std::vector<float>(frames, 0.0f)) {
    // An empty block still has channels for a host to point at.
    static float nothing[1];
    // Pointers refer into in and out, which are never resized after this, so they stay valid.
    for (auto& c : in) in_ptrs_.push_back(frames ? c.data() : nothing);
    for (auto& c : out) out_ptrs_.push_back(frames ? c.data() : nothing);
    in_port = clap_audio_buffer{in_ptrs_.data(), nullptr, inputs, 0, 0};
    out_port = clap_audio_buffer{out_ptrs_.data(), nullptr, outputs, 0, 0};
    // CLAP uses -1 for a steady time that is not available.
    process_.steady_time = -1;
    process_.frames_count = frames;
}

// Output channel k writes into input channel k's buffer, for testing in-place processing.
void AudioBlock::share(uint32_t k) { out_ptrs_.at(k) = in_ptrs_.at(k); }

void AudioBlock::fill_input(uint32_t k, float start, float step) {
    for (size_t i = 0; i < in.at(k).size(); ++i) in[k][i] = start + step * float(i);
}

// Wires ports and event lists on each call, so one block can be reused with different lists and
// queues.
clap_process& AudioBlock::process(const InputList& events, const OutputQueue& queue) {
    process_.audio_inputs = &in_port;
    process_.audio_outputs = &out_port;
    process_.audio_inputs_count = 1;
    process_.audio_outputs_count = 1;
    process_.in_events = events.clap();
    process_.out_events = queue.clap();
    return process_;
}

// --- the plug-in ----------------------------------------------------------------

Plugin::Plugin(Host& host, bool init) {
    // The entry must be initialised before its factory is asked for.
    clap_entry.init("/test/Morvex.vst3");
    auto* factory = static_cast<const clap_plugin_factory*>(clap_entry.get_factory(CLAP_PLUGIN_FACTORY_ID));
    plugin_ = factory->create_plugin(factory, host.clap(), morvex::kPluginId);
    if (!plugin_) throw std::runtime_error("create_plugin failed");
    // With init false the instance is left created but uninitialised.
    if (init && !plugin_->init(plugin_)) throw std::runtime_error("init failed");
}

Plugin::~Plugin() {
    // The instance is destroyed before the entry is deinitialised.
    destroy();
    clap_entry.deinit();
}

void Plugin::destroy() {
    if (plugin_) plugin_->destroy(plugin_);
    // Nulling makes a second destroy, by a test and then by the destructor, do nothing.
    plugin_ = nullptr;
}

template <class T>
const T& Plugin::ext(const char* id) const {
    const void* e = plugin_->get_extension(plugin_, id);
    // A missing extension throws, so a test fails at the lookup rather than on a null dereference.
    if (!e) throw std::runtime_error(std::string("no extension ") + id);
    return *static_cast<const T*>(e);
}

const clap_plugin_params& Plugin::params() const { return ext<clap_plugin_params>(CLAP_EXT_PARAMS); }
const clap_plugin_state& Plugin::state() const { return ext<clap_plugin_state>(CLAP_EXT_STATE); }
const clap_plugin_audio_ports& Plugin::audio_ports() const {
    return ext<clap_plugin_audio_ports>(CLAP_EXT_AUDIO_PORTS);
}
const clap_plugin_note_ports& Plugin::note_ports() const { return ext<clap_plugin_note_ports>(CLAP_EXT_NOTE_PORTS); }
const clap_plugin_latency& Plugin::latency() const { return ext<clap_plugin_latency>(CLAP_EXT_LATENCY); }
const clap_plugin_gui& Plugin::gui() const { return ext<clap_plugin_gui>(CLAP_EXT_GUI); }
const clap_plugin_timer_support& Plugin::timer() const {
    return ext<clap_plugin_timer_support>(CLAP_EXT_TIMER_SUPPORT);
}

double Plugin::value(clap_id id) const {
    // A sentinel, so a getter that reports success without writing would show as a wrong value.
    double v = -12345.0;
    if (!params().get_value(plugin_, id, &v)) throw std::runtime_error("get_value failed");
    return v;
}

std::vector<uint8_t> Plugin::save() const {
    OutStream out;
    // Default stream settings; a failed save throws instead of returning partial bytes.
    if (!state().save(plugin_, out.clap())) throw std::runtime_error("save failed");
    return out.bytes;
}

bool Plugin::load(const std::vector<uint8_t>& bytes) const {
    InStream in(bytes);
    return state().load(plugin_, in.clap());
}

void editor_drag(const clap_plugin* plugin, uint32_t index, std::initializer_list<float> values) {
    auto s = instance_of(plugin)->plugin->main.editor.borrow_mut();
    // One edit context covers the whole drag: begin, each value in order, then end. Only after
    // that does flush_edits publish them.
    auto ctx = s->model.edit(EditSource::Editor);
    ctx.begin_gesture(index);
    for (float v : values) ctx.set_value(index, v);
    ctx.end_gesture(index);
    s->flush_edits();
}

}  // namespace testhost
