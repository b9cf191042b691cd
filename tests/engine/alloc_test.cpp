// Engine::process, set_param and reset allocate nothing: every global operator
// new in this executable is counted while they run. (Its own executable, and
// kept out of the sanitizer runs, whose runtimes replace operator new too.)
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "engine/engine.h"
#include "tests/engine/params.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* allocate(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(EngineAllocation, CountingSeesAnAllocation) {
    counting = true;
    auto p = std::make_unique<int>(3);
    counting = false;
    EXPECT_GE(allocations.exchange(0), 1);
}

TEST(EngineAllocation, ProcessingAllocatesNothing) {
    auto engine = std::make_unique<Engine>(48000.0f);
    params::load_defaults(*engine);
    std::vector<float> l(1024), r(1024), m(777), extra(1024);
    const std::span<float> stereo[2] = {l, r};
    const std::span<float> mono[1] = {m};
    const std::span<float> four[4] = {l, r, extra, extra};

    counting = true;
    for (int block = 0; block < 200; ++block) {
        for (size_t i = 0; i < l.size(); ++i) {
            l[i] = std::sin(0.01f * (block * 1024 + i));
            r[i] = std::cos(0.013f * (block * 1024 + i));
        }
        // Every parameter, across its range, every block: all modes and roads.
        for (uint32_t p = 0; p < PARAM_COUNT; ++p) {
            const params::Range range = params::range(p);
            const float v = range.min + (range.max - range.min) * static_cast<float>((block * 7 + p) % 11) / 10.0f;
            engine->set_param(p, range.stepped ? std::round(v) : v);
        }
        engine->process(std::span<const std::span<float>>(stereo, 2));
        engine->process(std::span<const std::span<float>>(mono, 1));
        engine->process(std::span<const std::span<float>>(four, 4));
        if (block % 50 == 0) engine->reset();
    }
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
}

}  // namespace
