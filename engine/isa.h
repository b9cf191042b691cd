// Which vector road the engine's hot loops take: SSE2, which every x86-64
// processor has, or AVX2 (eight float lanes), when the processor and the
// operating system support it. Both roads do the same single-precision
// operations in the same order (no FMA, no contraction), so they give the same
// bits; AVX2 only does more of them at once.
//
//   Isa isa = best_isa();          // probed once per process
//   ENGINE_AVX2 void f(...);       // a function compiled for the AVX2 road
#pragma once

#include <cstdint>

enum class Isa : uint8_t { Sse2, Avx2 };

// [any-thread] The widest road this processor runs; CPUID is read once.
Isa best_isa();

// [any-thread] Whether the processor runs this road.
bool isa_available(Isa isa);

// A road's root function: compiled for AVX2 (without FMA) and with everything
// it calls inlined into it, so no AVX2 code exists outside such roots and a
// plain x86-64 processor never meets any. A root takes no vector arguments.
#if defined(__x86_64__) || defined(_M_X64)
#define ENGINE_AVX2 [[gnu::target("avx2"), gnu::flatten]]
#define ENGINE_HAS_AVX2_ROAD 1
#else
#define ENGINE_AVX2 [[gnu::flatten]]
#define ENGINE_HAS_AVX2_ROAD 0
#endif
// The SSE2 road's root: everything inlined likewise.
#define ENGINE_SSE2 [[gnu::flatten]]
