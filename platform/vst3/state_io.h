// Moving plug-in state between the host's IBStream and the CLAP state
// streams: the whole state is read into memory first (so a failed read
// changes nothing) and written out only once the plug-in has saved it all.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.h"
#include "platform/clap/stream.h"
#include "platform/vst3/funknown.h"

namespace vst3 {

// Larger states are refused rather than read without end from a broken stream;
// real ones are a few hundred bytes and a few strings.
inline constexpr size_t kMaxStateBytes = size_t(1) << 20;

namespace state_io {

// [main-thread] Everything up to the stream's end. Errors: "no state stream",
// "could not read the state stream", "state stream is larger than 1 MiB" (as
// soon as one byte more than that has arrived).
Result<std::vector<uint8_t>> read_all(IBStream* stream);
// [main-thread] Errors: "no state stream", "could not write the state stream".
Status write_all(IBStream* stream, const std::vector<uint8_t>& bytes);

}  // namespace state_io

// A clap_istream over bytes the caller keeps alive.
class MemoryIStream {
public:
    MemoryIStream(const uint8_t* data, size_t size);
    const clap_istream_t* clap() const { return &stream_; }

private:
    static int64_t CLAP_ABI read(const clap_istream_t* s, void* buffer, uint64_t size);
    clap_istream_t stream_;
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// A clap_ostream that collects bytes.
class MemoryOStream {
public:
    MemoryOStream();
    const clap_ostream_t* clap() const { return &stream_; }
    std::vector<uint8_t>& bytes() { return bytes_; }
    bool overflowed() const { return overflowed_; }

private:
    static int64_t CLAP_ABI write(const clap_ostream_t* s, const void* buffer, uint64_t size);
    clap_ostream_t stream_;
    std::vector<uint8_t> bytes_;
    bool overflowed_ = false;
};

}  // namespace vst3
