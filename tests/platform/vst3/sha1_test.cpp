#include "platform/vst3/sha1.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string hex(const Sha1::Digest& d) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : d) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

struct Case {
    const char* name;
    std::string message;
    const char* digest;
};

// The FIPS 180 examples, then lengths on either side of the padding limits.
const Case kCases[] = {
    {"abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"896 bits",
     "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     "a49b2446a02c645bf419f995b67091253a04a259"},
    {"55 bytes: length fits the last block", std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
    {"56 bytes: length needs another block", std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
    {"64 bytes: exactly one block", std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
};

TEST(Sha1, KnownDigests) {
    for (const Case& c : kCases) EXPECT_EQ(hex(sha1::digest(c.message)), c.digest) << c.name;
}

TEST(Sha1, MillionAsInUnevenPieces) {
    Sha1 h;
    std::string chunk(997, 'a');
    size_t left = 1000000;
    while (left) {
        size_t n = std::min(left, chunk.size());
        h.update(chunk.data(), n);
        left -= n;
    }
    EXPECT_EQ(hex(h.finish()), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Sha1, PiecesGiveTheSameDigestAsOneUpdate) {
    std::string text = kCases[3].message;
    for (size_t split = 0; split <= text.size(); split += 7) {
        Sha1 h;
        h.update(text.substr(0, split));
        h.update(text.substr(split));
        EXPECT_EQ(hex(h.finish()), kCases[3].digest) << "split at " << split;
    }
}

}  // namespace
