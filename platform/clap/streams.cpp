#include "platform/clap/streams.h"

#include <algorithm>
#include <string>

namespace clapbind {
namespace {

// Requests stay within what a signed 64-bit answer can report.
constexpr uint64_t kMaxRequest = uint64_t(std::numeric_limits<int64_t>::max());
constexpr size_t kChunk = 64 * 1024;

}  // namespace

Result<std::vector<std::byte>> read_to_end(const clap_istream* stream, size_t max_bytes) {
    if (!stream) return Error{"null stream"};
    std::vector<std::byte> bytes;
    if (!stream->read) return bytes;
    // One scratch chunk for every read: hosts may hand out a few bytes per call.
    std::vector<std::byte> chunk;
    while (bytes.size() <= max_bytes) {
        // Up to one byte beyond the limit, so an over-long stream is noticed.
        size_t room = max_bytes - bytes.size();
        size_t want = std::min(kChunk, room == std::numeric_limits<size_t>::max() ? room : room + 1);
        if (chunk.size() < want) chunk.resize(want);
        int64_t got = stream->read(stream, chunk.data(), want);
        if (got < 0) return Error{"stream read failed"};
        if (uint64_t(got) > want) return Error{"stream read more than asked"};
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    }
    return bytes;
}

Status write_all(const clap_ostream* stream, std::span<const std::byte> bytes) {
    if (!stream || !stream->write) return Error{"stream has no write function"};
    size_t done = 0;
    while (done < bytes.size()) {
        uint64_t offer = std::min<uint64_t>(bytes.size() - done, kMaxRequest);
        int64_t took = stream->write(stream, bytes.data() + done, offer);
        if (took < 0) return Error{"stream write failed"};
        if (took == 0) return Error{"stream accepted no bytes"};
        if (uint64_t(took) > offer) return Error{"stream accepted more than offered"};
        done += size_t(took);
    }
    return {};
}

}  // namespace clapbind
