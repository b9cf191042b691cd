#include "platform/clap/streams.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace clapbind;

std::vector<std::byte> bytes_of(size_t n) {
    std::vector<std::byte> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = std::byte(i * 7 + 1);
    return v;
}

// A host input stream that hands out at most `step` bytes per call, and after
// `fail_after` calls answers -1 (or lies about its count with `overclaim`).
struct FakeIn {
    clap_istream stream{};
    std::vector<std::byte> data;
    size_t pos = 0;
    size_t step = SIZE_MAX;
    int fail_after = -1;
    bool overclaim = false;
    int calls = 0;

    explicit FakeIn(std::vector<std::byte> d) : data(std::move(d)) {
        stream.ctx = this;
        stream.read = [](const clap_istream* s, void* buf, uint64_t size) -> int64_t {
            auto* self = static_cast<FakeIn*>(s->ctx);
            if (self->fail_after >= 0 && self->calls >= self->fail_after) return -1;
            ++self->calls;
            size_t n = std::min<size_t>({size_t(size), self->step, self->data.size() - self->pos});
            if (n) std::memcpy(buf, self->data.data() + self->pos, n);
            self->pos += n;
            return self->overclaim ? int64_t(size) + 1 : int64_t(n);
        };
    }
};

struct FakeOut {
    clap_ostream stream{};
    std::vector<std::byte> data;
    size_t step = SIZE_MAX;
    int fail_after = -1;
    bool stall = false;
    int calls = 0;

    FakeOut() {
        stream.ctx = this;
        stream.write = [](const clap_ostream* s, const void* buf, uint64_t size) -> int64_t {
            auto* self = static_cast<FakeOut*>(s->ctx);
            if (self->fail_after >= 0 && self->calls >= self->fail_after) return -1;
            ++self->calls;
            if (self->stall) return 0;
            size_t n = std::min<size_t>(size_t(size), self->step);
            auto* p = static_cast<const std::byte*>(buf);
            self->data.insert(self->data.end(), p, p + n);
            return int64_t(n);
        };
    }
};

TEST(ReadToEnd, ReadsPastTheChunkSizeInShortPieces) {
    FakeIn in(bytes_of(200000));
    in.step = 999;
    auto r = read_to_end(&in.stream);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, in.data);
}

TEST(ReadToEnd, EmptyAndMissingFunctionReadAsEmpty) {
    FakeIn in({});
    auto r = read_to_end(&in.stream);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());
    clap_istream no_read{};
    auto r2 = read_to_end(&no_read);
    ASSERT_TRUE(r2);
    EXPECT_TRUE(r2->empty());
    EXPECT_EQ(read_to_end(nullptr).error(), "null stream");
}

TEST(ReadToEnd, ErrorMidwayLosesNothingButFails) {
    FakeIn in(bytes_of(50));
    in.step = 10;
    in.fail_after = 3;
    EXPECT_EQ(read_to_end(&in.stream).error(), "stream read failed");
    FakeIn liar(bytes_of(50));
    liar.overclaim = true;
    EXPECT_EQ(read_to_end(&liar.stream).error(), "stream read more than asked");
}

TEST(ReadToEnd, LimitIsExactAndTheNextByteEndsTheRead) {
    FakeIn fits(bytes_of(64));
    fits.step = 5;
    auto r = read_to_end(&fits.stream, 64);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->size(), 64u);
    // One byte past the limit tells the caller the stream is larger; the rest stays unread.
    for (size_t size : {65, 100000}) {
        FakeIn over(bytes_of(size));
        auto o = read_to_end(&over.stream, 64);
        ASSERT_TRUE(o) << o.error();
        EXPECT_EQ(*o, std::vector<std::byte>(over.data.begin(), over.data.begin() + 65)) << size;
    }
}

TEST(WriteAll, PushesThroughPartialWrites) {
    FakeOut out;
    out.step = 3;
    auto data = bytes_of(100);
    ASSERT_TRUE(write_all(&out.stream, data));
    EXPECT_EQ(out.data, data);
    EXPECT_EQ(out.calls, 34);
}

TEST(WriteAll, Failures) {
    auto data = bytes_of(20);
    {
        FakeOut out;
        out.step = 8;
        out.fail_after = 1;
        EXPECT_EQ(write_all(&out.stream, data).error(), "stream write failed");
        EXPECT_EQ(out.data.size(), 8u);
    }
    {
        FakeOut out;
        out.stall = true;
        EXPECT_EQ(write_all(&out.stream, data).error(), "stream accepted no bytes");
        EXPECT_EQ(out.calls, 1);
    }
    {
        clap_ostream liar{};
        liar.write = [](const clap_ostream*, const void*, uint64_t size) -> int64_t { return int64_t(size) + 5; };
        EXPECT_EQ(write_all(&liar, data).error(), "stream accepted more than offered");
    }
    clap_ostream no_write{};
    EXPECT_EQ(write_all(&no_write, data).error(), "stream has no write function");
    EXPECT_EQ(write_all(nullptr, data).error(), "stream has no write function");
}

}  // namespace
