// Reading and writing the host's state streams. Host streams may move fewer
// bytes than asked per call; these loop until done and fail cleanly on a
// stream error, a missing function, a stalled writer or a reply larger than
// the request. [main-thread]
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "base/result.h"
#include "platform/clap/stream.h"

namespace clapbind {

// Everything up to the end of the stream (a read answering 0), but never more
// than max_bytes + 1 bytes: a result longer than max_bytes means the stream
// holds more, and the rest is left unread. A stream without a read function
// reads as empty. Fails with "stream read failed", "stream read more than
// asked" or "null stream".
Result<std::vector<std::byte>> read_to_end(const clap_istream* stream,
                                           size_t max_bytes = std::numeric_limits<size_t>::max());

// Writes every byte. Fails with "stream write failed" on a negative result,
// "stream accepted no bytes" on a write of 0, "stream accepted more than
// offered", and "stream has no write function" (also for a null stream).
Status write_all(const clap_ostream* stream, std::span<const std::byte> bytes);

}  // namespace clapbind
