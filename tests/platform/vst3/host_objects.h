// The host's side of VST 3 for the adapter's tests: an in-memory stream,
// parameter change queues, a component handler that records edits, a host
// application object and a timer driver moved by hand. Objects live on the
// test's stack; their reference counts are kept only to be checked.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/vst3/timer.h"
#include "platform/vst3/vst3.h"

namespace testhost {

using namespace vst3;

template <class I>
class Object : public I {
public:
    tresult VST3_API queryInterface(const TUID iid, void** obj) override {
        if (FUnknown::iid.matches(iid) || I::iid.matches(iid)) {
            ++refs;
            *obj = static_cast<I*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 VST3_API addRef() override { return uint32(++refs); }
    uint32 VST3_API release() override { return uint32(--refs); }
    int refs = 1;
};

class MemoryStream final : public Object<IBStream> {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> b) : bytes(std::move(b)) {}

    tresult VST3_API read(void* buffer, int32 n, int32* got) override {
        if (fail_reads) return kInternalError;
        int32 k = std::max(0, std::min<int32>(n, int32(bytes.size() - pos)));
        k = std::min(k, max_chunk);
        if (k > 0) std::memcpy(buffer, bytes.data() + pos, size_t(k));  // an empty stream has no data pointer
        pos += size_t(k);
        if (got) *got = k;
        return kResultOk;
    }
    tresult VST3_API write(void* buffer, int32 n, int32* put) override {
        if (fail_writes) return kInternalError;
        int32 k = std::min(n, max_chunk);
        auto* p = static_cast<uint8_t*>(buffer);
        bytes.insert(bytes.begin() + long(pos), p, p + k);
        pos += size_t(k);
        if (put) *put = k;
        return kResultOk;
    }
    tresult VST3_API seek(int64 to, int32 mode, int64* result) override {
        int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? int64(pos) : int64(bytes.size());
        pos = size_t(std::clamp<int64>(base + to, 0, int64(bytes.size())));
        if (result) *result = int64(pos);
        return kResultOk;
    }
    tresult VST3_API tell(int64* at) override {
        if (at) *at = int64(pos);
        return kResultOk;
    }
    void rewind() { pos = 0; }

    std::vector<uint8_t> bytes;
    size_t pos = 0;
    int32 max_chunk = 1 << 30;  // smaller values make reads and writes come in pieces
    bool fail_reads = false;
    bool fail_writes = false;
};

class ValueQueue final : public Object<IParamValueQueue> {
public:
    explicit ValueQueue(ParamID id) : id(id) {}
    ParamID VST3_API getParameterId() override { return id; }
    int32 VST3_API getPointCount() override { return claimed >= 0 ? claimed : int32(points.size()); }
    tresult VST3_API getPoint(int32 i, int32& offset, ParamValue& value) override {
        ++reads;
        if (i < 0 || size_t(i) >= points.size()) return kInvalidArgument;
        offset = points[size_t(i)].first;
        value = points[size_t(i)].second;
        return kResultOk;
    }
    tresult VST3_API addPoint(int32 offset, ParamValue value, int32& index) override {
        index = int32(points.size());
        points.push_back({offset, value});
        return kResultOk;
    }
    ParamID id;
    std::vector<std::pair<int32, ParamValue>> points;
    int32 claimed = -1;  // when not negative, the count getPointCount claims (hosts that lie)
    int reads = 0;       // getPoint calls
};

class ParamChanges final : public Object<IParameterChanges> {
public:
    int32 VST3_API getParameterCount() override { return claimed >= 0 ? claimed : int32(queues.size()); }
    IParamValueQueue* VST3_API getParameterData(int32 i) override {
        ++reads;
        return i >= 0 && size_t(i) < queues.size() ? &queues[size_t(i)] : nullptr;
    }
    IParamValueQueue* VST3_API addParameterData(const ParamID& id, int32& index) override {
        for (size_t i = 0; i < queues.size(); ++i)
            if (queues[i].id == id) {
                index = int32(i);
                return &queues[i];
            }
        if (queues.size() == queues.capacity()) return nullptr;  // keeps queue addresses stable
        index = int32(queues.size());
        queues.emplace_back(id);
        return &queues.back();
    }
    ParamChanges() { queues.reserve(64); }
    void add(ParamID id, int32 offset, ParamValue value) {
        int32 index;
        int32 point;
        addParameterData(id, index)->addPoint(offset, value, point);
    }
    const ValueQueue* find(ParamID id) const {
        for (auto& q : queues)
            if (q.id == id) return &q;
        return nullptr;
    }
    std::vector<ValueQueue> queues;
    int32 claimed = -1;  // when not negative, the queue count getParameterCount claims
    int reads = 0;       // getParameterData calls
};

// Records every call as text: "begin 1", "perform 1 0.5", "end 1", "restart 4", "dirty".
class Handler final : public IComponentHandler, public IComponentHandler2 {
public:
    tresult VST3_API queryInterface(const TUID iid, void** obj) override {
        if (FUnknown::iid.matches(iid) || IComponentHandler::iid.matches(iid)) {
            *obj = static_cast<IComponentHandler*>(this);
        } else if (IComponentHandler2::iid.matches(iid)) {
            *obj = static_cast<IComponentHandler2*>(this);
        } else {
            *obj = nullptr;
            return kNoInterface;
        }
        ++refs;
        return kResultOk;
    }
    uint32 VST3_API addRef() override { return uint32(++refs); }
    uint32 VST3_API release() override { return uint32(--refs); }

    tresult VST3_API beginEdit(ParamID id) override { return note("begin " + std::to_string(id)); }
    tresult VST3_API performEdit(ParamID id, ParamValue v) override {
        if (echo_to) echo_to->setParamNormalized(id, v);
        char text[64];
        std::snprintf(text, sizeof text, "perform %u %.4f", id, v);
        return note(text);
    }
    tresult VST3_API endEdit(ParamID id) override { return note("end " + std::to_string(id)); }
    tresult VST3_API restartComponent(int32 flags) override { return note("restart " + std::to_string(flags)); }
    tresult VST3_API setDirty(TBool state) override { return note(state ? "dirty" : "clean"); }
    tresult VST3_API requestOpenEditor(FIDString) override { return kResultFalse; }
    tresult VST3_API startGroupEdit() override { return kResultOk; }
    tresult VST3_API finishGroupEdit() override { return kResultOk; }

    tresult note(std::string s) {
        calls.push_back(std::move(s));
        return kResultOk;
    }
    std::vector<std::string> calls;
    int refs = 1;
    IEditController* echo_to = nullptr;  // hosts that tell the controller what it just sent
};

class HostApp final : public Object<IHostApplication> {
public:
    tresult VST3_API getName(String128 name) override {
        const char16_t text[] = u"Test Host";
        std::memcpy(name, text, sizeof text);
        return kResultOk;
    }
    tresult VST3_API createInstance(TUID, TUID, void** obj) override {
        *obj = nullptr;
        return kNotImplemented;
    }
};

// A clock and timer moved by the test.
class ManualDriver final : public TimerDriver {
public:
    void start(uint32_t period_ms, TimerHub& h) override {
        ++starts;
        period = period_ms;
        hub = &h;
    }
    void stop() override {
        ++stops;
        hub = nullptr;
    }
    uint64_t now_ms() override { return now; }

    // Advances the clock in timer periods, ticking the hub at each.
    void run_for(uint64_t ms) {
        for (uint64_t t = 0; t + period <= ms; t += period) {
            now += period;
            if (hub) hub->tick();
        }
    }

    int starts = 0;
    int stops = 0;
    uint32_t period = 0;
    uint64_t now = 1000;
    TimerHub* hub = nullptr;
};

}  // namespace testhost
