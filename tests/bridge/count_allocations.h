// Replaces the global allocation functions of one test executable with counting
// ones. Include from exactly one source file of the executable; then
//
//   AllocationCount count;   // starts counting on this thread
//   run_audio_side();
//   EXPECT_EQ(count.seen(), 0);
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

namespace alloc_count {
inline thread_local long counting = 0;  // > 0 while a counter is alive on this thread
inline thread_local long seen = 0;

inline void* take(std::size_t n) {
    if (counting > 0) ++seen;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
inline void* take_aligned(std::size_t n, std::align_val_t a) {
    if (counting > 0) ++seen;
    const std::size_t align = static_cast<std::size_t>(a);
#if defined(_WIN32)
    void* p = _aligned_malloc(n ? n : 1, align);
#else
    void* p = std::aligned_alloc(align, ((n ? n : 1) + align - 1) / align * align);
#endif
    if (!p) throw std::bad_alloc();
    return p;
}
inline void give_aligned(void* p) {
#if defined(_WIN32)
    _aligned_free(p);
#else
    std::free(p);
#endif
}
}  // namespace alloc_count

class AllocationCount {
public:
    AllocationCount() : start_(alloc_count::seen) { ++alloc_count::counting; }
    ~AllocationCount() { --alloc_count::counting; }
    AllocationCount(const AllocationCount&) = delete;
    AllocationCount& operator=(const AllocationCount&) = delete;
    long seen() const { return alloc_count::seen - start_; }

private:
    long start_;
};

void* operator new(std::size_t n) { return alloc_count::take(n); }
void* operator new[](std::size_t n) { return alloc_count::take(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try { return alloc_count::take(n); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try { return alloc_count::take(n); } catch (...) { return nullptr; }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

void* operator new(std::size_t n, std::align_val_t a) { return alloc_count::take_aligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return alloc_count::take_aligned(n, a); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    try { return alloc_count::take_aligned(n, a); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    try { return alloc_count::take_aligned(n, a); } catch (...) { return nullptr; }
}
void operator delete(void* p, std::align_val_t) noexcept { alloc_count::give_aligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { alloc_count::give_aligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { alloc_count::give_aligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { alloc_count::give_aligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    alloc_count::give_aligned(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    alloc_count::give_aligned(p);
}
