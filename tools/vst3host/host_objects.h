// The host's side of VST 3 in the test host: its application object (which
// also makes messages and attribute lists), a memory stream, parameter change
// queues and event lists of fixed capacity (nothing allocates while the plug-in
// processes) and a component handler that checks the edits it receives.
// The application, handler and streams live on the caller's stack; their
// reference counts are kept so the host can check that the plug-in gave every
// reference back. Messages are heap objects freed by their last release.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/vst3/vst3.h"

namespace vst3host {

using namespace vst3;

// The plug-in's interface I on obj (a reference the caller releases), or null.
template <class I>
I* query(FUnknown* obj) {
    void* p = nullptr;
    if (obj && obj->queryInterface(I::iid.tuid(), &p) == kResultOk && p) return static_cast<I*>(p);
    return nullptr;
}

// FUnknown for one interface on an object the host owns.
template <class I>
class HostObject : public I {
public:
    tresult VST3_API queryInterface(const TUID iid, void** obj) override {
        if (!obj) return kInvalidArgument;
        if (FUnknown::iid.matches(iid) || I::iid.matches(iid)) {
            addRef();
            *obj = static_cast<I*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 VST3_API addRef() override { return ++refs_; }
    uint32 VST3_API release() override { return --refs_; }
    // 1 while only the host holds the object.
    uint32 references() const { return refs_.load(); }

private:
    std::atomic<uint32> refs_{1};
};

class HostApplication final : public HostObject<IHostApplication> {
public:
    // [main-thread]
    tresult VST3_API getName(String128 name) override;
    // [main-thread] IMessage and IAttributeList (class id = interface id, as VST 3 hosts do).
    tresult VST3_API createInstance(TUID cid, TUID iid, void** obj) override;
};

class MemoryStream final : public HostObject<IBStream> {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}

    // [main-thread]
    tresult VST3_API read(void* buffer, int32 num_bytes, int32* num_bytes_read) override;
    tresult VST3_API write(void* buffer, int32 num_bytes, int32* num_bytes_written) override;
    tresult VST3_API seek(int64 pos, int32 mode, int64* result) override;
    tresult VST3_API tell(int64* pos) override;

    const std::vector<uint8_t>& bytes() const { return bytes_; }
    void rewind() { pos_ = 0; }
    // Every read fails, as a broken file or network share would.
    void fail_reads() { fail_reads_ = true; }

private:
    std::vector<uint8_t> bytes_;
    size_t pos_ = 0;
    bool fail_reads_ = false;
};

// One parameter's points in one block, sorted by offset.
class ParamValueQueue final : public HostObject<IParamValueQueue> {
public:
    static constexpr int32 kCapacity = 64;

    // [audio-thread] no allocation, no lock
    ParamID VST3_API getParameterId() override { return id_; }
    int32 VST3_API getPointCount() override { return count_; }
    tresult VST3_API getPoint(int32 index, int32& sample_offset, ParamValue& value) override;
    // kResultFalse when full.
    tresult VST3_API addPoint(int32 sample_offset, ParamValue value, int32& index) override;

    void reset(ParamID id) {
        id_ = id;
        count_ = 0;
    }

private:
    struct PointRec {
        int32 offset;
        ParamValue value;
    };
    ParamID id_ = 0;
    int32 count_ = 0;
    PointRec points_[kCapacity]{};
};

class ParameterChanges final : public HostObject<IParameterChanges> {
public:
    static constexpr int32 kCapacity = 256;

    // [audio-thread] no allocation, no lock
    int32 VST3_API getParameterCount() override { return count_; }
    IParamValueQueue* VST3_API getParameterData(int32 index) override;
    IParamValueQueue* VST3_API addParameterData(const ParamID& id, int32& index) override;

    void clear() { count_ = 0; }
    // The host's own use: one point, queued by id. False when full.
    bool add(ParamID id, int32 offset, ParamValue value);
    ParamValueQueue* queue(int32 index) { return index >= 0 && index < count_ ? &queues_[index] : nullptr; }

private:
    ParamValueQueue queues_[kCapacity];
    int32 count_ = 0;
};

class EventList final : public HostObject<IEventList> {
public:
    static constexpr int32 kCapacity = 512;

    // [audio-thread] no allocation, no lock
    int32 VST3_API getEventCount() override { return count_; }
    tresult VST3_API getEvent(int32 index, Event& e) override;
    tresult VST3_API addEvent(Event& e) override;
    void clear() { count_ = 0; }

private:
    Event events_[kCapacity]{};
    int32 count_ = 0;
};

// Edits from the controller: checks that each arrives inside begin/end for a
// known id with a value in 0..1, and keeps the last value of each id.
class ComponentHandler final : public IComponentHandler, public IComponentHandler2 {
public:
    tresult VST3_API queryInterface(const TUID iid, void** obj) override;
    uint32 VST3_API addRef() override { return ++refs_; }
    uint32 VST3_API release() override { return --refs_; }

    // [main-thread] (any thread is safe: the record is locked)
    tresult VST3_API beginEdit(ParamID id) override;
    tresult VST3_API performEdit(ParamID id, ParamValue value_normalized) override;
    tresult VST3_API endEdit(ParamID id) override;
    tresult VST3_API restartComponent(int32 flags) override;
    tresult VST3_API setDirty(TBool state) override;
    tresult VST3_API requestOpenEditor(FIDString name) override;
    tresult VST3_API startGroupEdit() override;
    tresult VST3_API finishGroupEdit() override;

    void set_known_ids(std::vector<ParamID> ids);
    uint32 references() const { return refs_.load(); }

    // Every call in order: 'b' begin, 'p' perform (with its value), 'e' end.
    struct Edit {
        char kind;
        ParamID id;
        ParamValue value;
    };
    std::vector<Edit> edits() const;
    // The performed values not yet taken: what a host sends the processor in its next
    // process call.
    std::vector<Edit> take_performed();

    struct Summary {
        uint32 edits = 0;     // performEdit calls
        uint32 restarts = 0;  // restartComponent calls
        int32 restart_flags = 0;
        std::vector<std::string> problems;  // edits outside a gesture, unknown ids, bad values
        std::vector<ParamID> open;          // gestures still open
    };
    Summary summary() const;

private:
    mutable std::mutex mutex_;
    std::atomic<uint32> refs_{1};
    std::vector<ParamID> known_;
    std::vector<ParamID> open_;
    Summary seen_;
    std::vector<Edit> log_;
    std::vector<Edit> performed_;
};

}  // namespace vst3host
