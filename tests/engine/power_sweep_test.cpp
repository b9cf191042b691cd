// power::decimal against the library's std::pow(10.0f, x) for every float |x| <= 2, the
// range where the Windows build takes the engine's own power instead of MinGW-w64's
// powf. The toolchain comes from the system's packages, so a new powf is checked as soon
// as it arrives. About four minutes of one core under Wine: the sweep is cut into parts
// that ctest runs side by side (CMakeLists.txt). Elsewhere decimal is the library's
// std::pow itself, so there is nothing to compare.
#include "engine/power.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

namespace {

constexpr uint32_t kParts = MORVEX_SWEEP_PARTS;
constexpr uint32_t kLast = 0x40000000u;  // 2.0f: |x| <= 2 by bit pattern

class DecimalSweep : public testing::TestWithParam<uint32_t> {};

TEST_P(DecimalSweep, IsTheLibrarysPowerForEveryExponent) {
    const uint32_t size = kLast / kParts;
    const uint32_t from = GetParam() * size;
    const uint32_t to = GetParam() + 1 == kParts ? kLast : from + size - 1;  // inclusive
    uint64_t differing = 0;
    for (uint32_t b = from;; ++b) {
        for (const uint32_t sign : {0u, 0x80000000u}) {
            const float x = std::bit_cast<float>(b | sign);
            const float ours = power::decimal(x), library = std::pow(10.0f, x);
            if (std::bit_cast<uint32_t>(ours) != std::bit_cast<uint32_t>(library) && ++differing <= 10)
                ADD_FAILURE() << "10^" << x << ": " << ours << ", the library " << library;
        }
        if (b == to) break;
    }
    EXPECT_EQ(differing, 0u);
}

INSTANTIATE_TEST_SUITE_P(Power, DecimalSweep, testing::Range(0u, kParts));

}  // namespace
