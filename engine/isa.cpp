#include "engine/isa.h"

#if ENGINE_HAS_AVX2_ROAD
#include <cpuid.h>
#endif

namespace {

// AVX2 needs the processor's support (CPUID leaf 7) and the operating
// system's: it must save the YMM registers on a context switch (OSXSAVE, and
// XCR0 with the SSE and AVX state bits).
bool probe_avx2() {
#if ENGINE_HAS_AVX2_ROAD
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const bool osxsave = (c & (1u << 27)) != 0;
    const bool avx = (c & (1u << 28)) != 0;
    if (!osxsave || !avx) return false;
    unsigned xcr0_low = 0, xcr0_high = 0;
    __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    if ((xcr0_low & 0x6u) != 0x6u) return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return (b & (1u << 5)) != 0;
#else
    return false;
#endif
}

}  // namespace

Isa best_isa() {
    static const Isa best = probe_avx2() ? Isa::Avx2 : Isa::Sse2;
    return best;
}

bool isa_available(Isa isa) { return isa == Isa::Sse2 || best_isa() == Isa::Avx2; }
