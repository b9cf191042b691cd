// Moving state between the host's IBStream and memory: the whole stream up to
// its end, however the host's stream hands it out, within the state bound.
#include "platform/vst3/state_io.h"

#include <gtest/gtest.h>

#include <vector>

#include "host_objects.h"

namespace {

using namespace vst3;

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 7 + i / 251);
    return b;
}

TEST(StateIo, ReadsTheWholeStreamHoweverItIsHandedOut) {
    struct Case {
        const char* name;
        size_t size;
        int32 chunk;
    };
    const Case cases[] = {
        {"empty", 0, 1 << 30},
        {"one byte a call", 64 * 1024, 1},
        {"odd pieces", 200000, 999},
        {"exactly the bound", kMaxStateBytes, 1 << 30},
    };
    for (const Case& c : cases) {
        testhost::MemoryStream stream(pattern(c.size));
        stream.max_chunk = c.chunk;
        auto bytes = state_io::read_all(&stream);
        ASSERT_TRUE(bytes) << c.name << ": " << bytes.error();
        EXPECT_EQ(*bytes, stream.bytes) << c.name;
    }
}

// A stream beyond any state is refused once it runs past the bound, not read to its end.
TEST(StateIo, StreamsPastTheBoundAreRefusedEarly) {
    EXPECT_EQ(kMaxStateBytes, size_t(1) << 20);
    for (size_t size : {kMaxStateBytes + 1, 4 * kMaxStateBytes}) {
        testhost::MemoryStream stream(std::vector<uint8_t>(size, 0x5A));
        auto bytes = state_io::read_all(&stream);
        EXPECT_EQ(bytes.error(), "state stream is larger than 1 MiB") << size;
        EXPECT_EQ(stream.pos, kMaxStateBytes + 1) << size;
    }
    testhost::MemoryStream broken(pattern(100));
    broken.fail_reads = true;
    EXPECT_EQ(state_io::read_all(&broken).error(), "could not read the state stream");
    EXPECT_EQ(state_io::read_all(nullptr).error(), "no state stream");
}

TEST(StateIo, WritesThroughSmallPieces) {
    testhost::MemoryStream stream;
    stream.max_chunk = 7;
    const auto bytes = pattern(1000);
    ASSERT_TRUE(state_io::write_all(&stream, bytes));
    EXPECT_EQ(stream.bytes, bytes);
    stream.fail_writes = true;
    EXPECT_EQ(state_io::write_all(&stream, bytes).error(), "could not write the state stream");
}

}  // namespace
