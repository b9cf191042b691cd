/*
 * Implements the host-side objects a plug-in is handed: reference-counted messages and attribute
 * lists made through HostApplication::createInstance, a growable in-memory stream for state, and
 * fixed-capacity parameter-change and event lists for process calls. A component handler records
 * every beginEdit, performEdit and endEdit. It keeps a full log, a separate list of performed
 * values for the host to drain, the open edits and the problems seen, all under one mutex, so the
 * audio and main threads can both call it. Its known ids must be set before edits are judged,
 * since an unknown id is reported as a problem.
 */
#include "tools/vst3host/host_objects.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "platform/vst3/strings.h"

namespace vst3host {

namespace {

// Heap objects, freed by their last release.
template <class I>
class RefCounted : public I {
public:
    // Answers only FUnknown and the one interface I, adding a reference on success; any other id
    // gets null and kNoInterface.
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
    // The count starts at 1 for the creator; the release that brings it to 0 deletes the object,
    // so nothing may touch it after that.
    uint32 VST3_API addRef() override { return ++refs_; }
    uint32 VST3_API release() override {
        uint32 n = --refs_;
        if (n == 0) delete this;
        return n;
    }

protected:
    virtual ~RefCounted() = default;

private:
    std::atomic<uint32> refs_{1};
};

class AttributeList final : public RefCounted<IAttributeList> {
public:
    // Each kind of value has its own map, so an int and a float under the same id do not collide;
    // a null id is refused on set and simply not found on get.
    tresult VST3_API setInt(AttrID id, int64 value) override {
        if (!id) return kInvalidArgument;
        ints_[id] = value;
        return kResultOk;
    }
    tresult VST3_API getInt(AttrID id, int64& value) override {
        auto at = id ? ints_.find(id) : ints_.end();
        if (at == ints_.end()) return kResultFalse;
        value = at->second;
        return kResultOk;
    }
    tresult VST3_API setFloat(AttrID id, double value) override {
        if (!id) return kInvalidArgument;
        floats_[id] = value;
        return kResultOk;
    }
    tresult VST3_API getFloat(AttrID id, double& value) override {
        auto at = id ? floats_.find(id) : floats_.end();
        if (at == floats_.end()) return kResultFalse;
        value = at->second;
        return kResultOk;
    }
    tresult VST3_API setString(AttrID id, const TChar* string) override {
        if (!id || !string) return kInvalidArgument;
        strings_[id] = std::u16string(utf16::view(string));
        return kResultOk;
    }
    tresult VST3_API getString(AttrID id, TChar* string, uint32 size_in_bytes) override {
        auto at = id ? strings_.find(id) : strings_.end();
        // Fewer than two bytes cannot hold even the terminator; the byte size is halved to a count
        // of 16-bit characters.
        if (at == strings_.end() || !string || size_in_bytes < 2) return kResultFalse;
        utf16::copy(string, size_in_bytes / 2, at->second);
        return kResultOk;
    }
    tresult VST3_API setBinary(AttrID id, const void* data, uint32 size_in_bytes) override {
        if (!id || (!data && size_in_bytes)) return kInvalidArgument;
        auto* p = static_cast<const uint8_t*>(data);
        binaries_[id].assign(p, p + size_in_bytes);
        return kResultOk;
    }
    // data points into the list's own storage, valid until that id is set again or the list is
    // freed.
    tresult VST3_API getBinary(AttrID id, const void*& data, uint32& size_in_bytes) override {
        auto at = id ? binaries_.find(id) : binaries_.end();
        if (at == binaries_.end()) return kResultFalse;
        data = at->second.data();
        size_in_bytes = uint32(at->second.size());
        return kResultOk;
    }

private:
    std::map<std::string, int64> ints_;
    std::map<std::string, double> floats_;
    std::map<std::string, std::u16string> strings_;
    std::map<std::string, std::vector<uint8_t>> binaries_;
};

class Message final : public RefCounted<IMessage> {
public:
    // The message holds the attribute list's first reference and releases it in its destructor;
    // getAttributes hands out the pointer without adding one.
    Message() : attributes_(new AttributeList) {}
    FIDString VST3_API getMessageID() override { return id_.c_str(); }
    void VST3_API setMessageID(FIDString id) override { id_ = id ? id : ""; }
    IAttributeList* VST3_API getAttributes() override { return attributes_; }

private:
    // Private, so a message is freed only through release.
    ~Message() override { attributes_->release(); }
    std::string id_;
    IAttributeList* attributes_;
};

}  // namespace

// --- HostApplication -------------------------------------------------------------

tresult VST3_API HostApplication::getName(String128 name) {
    if (!name) return kInvalidArgument;
    utf16::copy_utf8(name, 128, "Morvex VST3 test host");
    return kResultOk;
}

// A made object starts with one reference, queryInterface adds the caller's, and release drops the
// creator's: 1 → 2 → 1 on success, or 1 → 1 → 0 and deleted when the iid is not offered.
tresult VST3_API HostApplication::createInstance(TUID cid, TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !iid) return kInvalidArgument;
    FUnknown* made = nullptr;
    if (IMessage::iid.matches(cid))
        made = new Message;
    else if (IAttributeList::iid.matches(cid))
        made = new AttributeList;
    else
        return kNoInterface;
    tresult r = made->queryInterface(iid, obj);
    made->release();
    return r;
}

// --- MemoryStream ------------------------------------------------------------------

tresult VST3_API MemoryStream::read(void* buffer, int32 num_bytes, int32* num_bytes_read) {
    // Zeroed first so every failure reports 0 bytes; reading at or past the end succeeds with 0
    // bytes.
    if (num_bytes_read) *num_bytes_read = 0;
    if (fail_reads_) return kInternalError;
    if (num_bytes < 0 || (!buffer && num_bytes > 0)) return kInvalidArgument;
    // pos_ may sit past the end after a seek, hence the guard. Example: 10 bytes, position 8,
    // asking for 5 reads 2.
    size_t left = pos_ < bytes_.size() ? bytes_.size() - pos_ : 0;
    size_t n = std::min(size_t(num_bytes), left);
    if (n) std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    if (num_bytes_read) *num_bytes_read = int32(n);
    return kResultOk;
}

tresult VST3_API MemoryStream::write(void* buffer, int32 num_bytes, int32* num_bytes_written) {
    if (num_bytes_written) *num_bytes_written = 0;
    if (num_bytes < 0 || (!buffer && num_bytes > 0)) return kInvalidArgument;
    auto* p = static_cast<const uint8_t*>(buffer);
    size_t n = size_t(num_bytes);
    // A write past the end grows the buffer; vector resize value-initializes, so a gap left by
    // seek reads back as zeros.
    if (pos_ + n > bytes_.size()) bytes_.resize(pos_ + n);
    if (n) std::memcpy(bytes_.data() + pos_, p, n);
    pos_ += n;
    if (num_bytes_written) *num_bytes_written = num_bytes;
    return kResultOk;
}

tresult VST3_API MemoryStream::seek(int64 pos, int32 mode, int64* result) {
    // An unknown mode gives -1 and is refused. Example: with 10 bytes, kIBSeekEnd with -4 lands on
    // 6; kIBSeekCur with -20 from 6 gives -14, which returns kResultFalse and leaves the position
    // alone.
    int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? int64(pos_) : mode == kIBSeekEnd ? int64(bytes_.size()) : -1;
    if (base < 0) return kInvalidArgument;
    int64 to = base + pos;
    if (to < 0) return kResultFalse;
    // Seeking past the end is allowed; a later write fills the gap with zeros.
    pos_ = size_t(to);
    if (result) *result = to;
    return kResultOk;
}

tresult VST3_API MemoryStream::tell(int64* pos) {
    if (!pos) return kInvalidArgument;
    *pos = int64(pos_);
    return kResultOk;
}

// --- parameter changes -------------------------------------------------------------------

tresult VST3_API ParamValueQueue::getPoint(int32 index, int32& sample_offset, ParamValue& value) {
    if (index < 0 || index >= count_) return kInvalidArgument;
    sample_offset = points_[index].offset;
    value = points_[index].value;
    return kResultOk;
}

tresult VST3_API ParamValueQueue::addPoint(int32 sample_offset, ParamValue value, int32& index) {
    // Points stay sorted; one at an offset already queued replaces it.
    int32 at = 0;
    while (at < count_ && points_[at].offset < sample_offset) ++at;
    if (at < count_ && points_[at].offset == sample_offset) {
        points_[at].value = value;
        index = at;
        return kResultOk;
    }
    // Capacity is checked only after the replace path, so a full queue still takes a new value at
    // an offset it already holds. Example: with offsets 0 and 256 queued, adding 128 gives at = 1;
    // 256 shifts to slot 2 and index is 1.
    if (count_ == kCapacity) return kResultFalse;
    for (int32 i = count_; i > at; --i) points_[i] = points_[i - 1];
    points_[at] = {sample_offset, value};
    ++count_;
    index = at;
    return kResultOk;
}

IParamValueQueue* VST3_API ParameterChanges::getParameterData(int32 index) {
    return index >= 0 && index < count_ ? &queues_[index] : nullptr;
}

// One queue per id: asking again for an id returns its existing queue and index; reset readies a
// reused slot for the new id.
IParamValueQueue* VST3_API ParameterChanges::addParameterData(const ParamID& id, int32& index) {
    for (int32 i = 0; i < count_; ++i)
        if (queues_[i].getParameterId() == id) {
            index = i;
            return &queues_[i];
        }
    if (count_ == kCapacity) return nullptr;
    queues_[count_].reset(id);
    index = count_;
    return &queues_[count_++];
}

// False when no queue is left for a new id, or the queue is full at a new offset.
bool ParameterChanges::add(ParamID id, int32 offset, ParamValue value) {
    int32 index = 0;
    IParamValueQueue* q = addParameterData(id, index);
    int32 point = 0;
    return q && q->addPoint(offset, value, point) == kResultOk;
}

// --- events -------------------------------------------------------------------------------

tresult VST3_API EventList::getEvent(int32 index, Event& e) {
    if (index < 0 || index >= count_) return kInvalidArgument;
    e = events_[index];
    return kResultOk;
}

tresult VST3_API EventList::addEvent(Event& e) {
    if (count_ == kCapacity) return kResultFalse;
    events_[count_++] = e;
    return kResultOk;
}

// --- ComponentHandler ----------------------------------------------------------------------

tresult VST3_API ComponentHandler::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    // Also answers IComponentHandler2, cast to that base so the caller gets the matching
    // sub-object, and adds one reference for any match.
    if (FUnknown::iid.matches(iid) || IComponentHandler::iid.matches(iid)) {
        *obj = static_cast<IComponentHandler*>(this);
    } else if (IComponentHandler2::iid.matches(iid)) {
        *obj = static_cast<IComponentHandler2*>(this);
    } else {
        *obj = nullptr;
        return kNoInterface;
    }
    addRef();
    return kResultOk;
}

void ComponentHandler::set_known_ids(std::vector<ParamID> ids) {
    std::lock_guard lock(mutex_);
    known_ = std::move(ids);
    // Sorted so the edit calls can test ids with binary_search.
    std::sort(known_.begin(), known_.end());
}

tresult VST3_API ComponentHandler::beginEdit(ParamID id) {
    std::lock_guard lock(mutex_);
    // Every call is logged before it is judged, so edits() shows refused calls too; an unknown id,
    // or a second begin of an open id, is reported and refused without opening anything.
    log_.push_back({'b', id, 0});
    if (!std::binary_search(known_.begin(), known_.end(), id)) {
        seen_.problems.push_back(fmt::format("beginEdit for unknown id {}", id));
        return kInvalidArgument;
    }
    if (std::find(open_.begin(), open_.end(), id) != open_.end()) {
        seen_.problems.push_back(fmt::format("beginEdit for id {} while its edit is open", id));
        return kResultFalse;
    }
    open_.push_back(id);
    return kResultOk;
}

tresult VST3_API ComponentHandler::performEdit(ParamID id, ParamValue value) {
    std::lock_guard lock(mutex_);
    ++seen_.edits;
    // The value goes to both the log and performed_ even when the id is unknown; the negated range
    // test also flags NaN. An edit outside a gesture or out of range is reported but still
    // answered kResultOk.
    log_.push_back({'p', id, value});
    performed_.push_back({'p', id, value});
    if (!std::binary_search(known_.begin(), known_.end(), id)) {
        seen_.problems.push_back(fmt::format("performEdit for unknown id {}", id));
        return kInvalidArgument;
    }
    if (std::find(open_.begin(), open_.end(), id) == open_.end())
        seen_.problems.push_back(fmt::format("performEdit for id {} outside beginEdit/endEdit", id));
    if (!(value >= 0.0 && value <= 1.0))
        seen_.problems.push_back(fmt::format("performEdit for id {} with value {} outside 0..1", id, value));
    return kResultOk;
}

tresult VST3_API ComponentHandler::endEdit(ParamID id) {
    std::lock_guard lock(mutex_);
    log_.push_back({'e', id, 0});
    // Closes one open edit of the id.
    auto at = std::find(open_.begin(), open_.end(), id);
    if (at == open_.end()) {
        seen_.problems.push_back(fmt::format("endEdit for id {} without beginEdit", id));
        return kResultFalse;
    }
    open_.erase(at);
    return kResultOk;
}

tresult VST3_API ComponentHandler::restartComponent(int32 flags) {
    std::lock_guard lock(mutex_);
    ++seen_.restarts;
    // Flags from all restart requests are merged with OR, alongside the count.
    seen_.restart_flags |= flags;
    return kResultOk;
}

// These are accepted and ignored, except that a request to open an editor is declined.
tresult VST3_API ComponentHandler::setDirty(TBool) { return kResultOk; }
tresult VST3_API ComponentHandler::requestOpenEditor(FIDString) { return kResultFalse; }
tresult VST3_API ComponentHandler::startGroupEdit() { return kResultOk; }
tresult VST3_API ComponentHandler::finishGroupEdit() { return kResultOk; }

std::vector<ComponentHandler::Edit> ComponentHandler::edits() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<ComponentHandler::Edit> ComponentHandler::take_performed() {
    std::lock_guard lock(mutex_);
    // Empties the list in the same locked step, so each performed edit is handed out once.
    return std::exchange(performed_, {});
}

ComponentHandler::Summary ComponentHandler::summary() const {
    std::lock_guard lock(mutex_);
    Summary s = seen_;
    // The copy includes the edits still open, so the caller can tell a gesture that never ended.
    s.open = open_;
    return s;
}

}  // namespace vst3host
