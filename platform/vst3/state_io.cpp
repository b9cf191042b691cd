#include "platform/vst3/state_io.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace vst3 {
namespace state_io {

Result<std::vector<uint8_t>> read_all(IBStream* stream) {
    if (!stream) return Error{"no state stream"};
    std::vector<uint8_t> bytes;
    // One chunk for every read, appended to a buffer that grows geometrically:
    // hosts' streams may hand out a byte at a time.
    constexpr size_t kChunk = 64 * 1024;
    std::vector<uint8_t> chunk(kChunk);
    while (bytes.size() <= kMaxStateBytes) {
        // Up to one byte past the bound, so an over-long stream is noticed.
        auto want = int32(std::min(kChunk, kMaxStateBytes + 1 - bytes.size()));
        int32 got = 0;
        tresult r = stream->read(chunk.data(), want, &got);
        // Negative results are COM errors; kResultFalse with nothing read is
        // how some hosts' streams say "end".
        if (r < 0) return Error{"could not read the state stream"};
        got = std::clamp(got, 0, want);
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
        if (got == 0 || r != kResultOk) return bytes;
    }
    return Error{"state stream is larger than 1 MiB"};
}

Status write_all(IBStream* stream, const std::vector<uint8_t>& bytes) {
    if (!stream) return Error{"no state stream"};
    size_t at = 0;
    while (at < bytes.size()) {
        auto want = int32(std::min<size_t>(bytes.size() - at, INT32_MAX));
        int32 put = 0;
        tresult r = stream->write(const_cast<uint8_t*>(bytes.data() + at), want, &put);
        if (r != kResultOk || put <= 0) return Error{"could not write the state stream"};
        at += size_t(std::min(put, want));
    }
    return {};
}

}  // namespace state_io

MemoryIStream::MemoryIStream(const uint8_t* data, size_t size) : data_(data), size_(size) {
    stream_.ctx = this;
    stream_.read = &MemoryIStream::read;
}

int64_t CLAP_ABI MemoryIStream::read(const clap_istream_t* s, void* buffer, uint64_t size) {
    auto* self = static_cast<MemoryIStream*>(s->ctx);
    if (!buffer && size) return -1;
    size_t n = size_t(std::min<uint64_t>(size, self->size_ - self->pos_));
    if (n) std::memcpy(buffer, self->data_ + self->pos_, n);
    self->pos_ += n;
    return int64_t(n);
}

MemoryOStream::MemoryOStream() {
    stream_.ctx = this;
    stream_.write = &MemoryOStream::write;
}

int64_t CLAP_ABI MemoryOStream::write(const clap_ostream_t* s, const void* buffer, uint64_t size) {
    auto* self = static_cast<MemoryOStream*>(s->ctx);
    if (!buffer && size) return -1;
    if (size > kMaxStateBytes - self->bytes_.size()) {
        self->overflowed_ = true;
        return -1;
    }
    auto p = static_cast<const uint8_t*>(buffer);
    self->bytes_.insert(self->bytes_.end(), p, p + size);
    return int64_t(size);
}

}  // namespace vst3
