// A wait-free single-producer single-consumer ring of trivially copyable items.
// ring::make<T>(capacity) allocates once and returns the two ends; each end may
// live on its own thread (and may be moved to another while the other side is
// idle). A push into a full ring fails at once; pops return items in push order.
//
//   auto [tx, rx] = ring::make<Message>(1024);
//   tx.try_push(m);              // producer thread: false when full
//   while (auto m = rx.try_pop()) use(*m);   // consumer thread
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/fault.h"

namespace ring {

namespace detail {

inline constexpr size_t kLine = 64;

// Counters run freely and wrap; slot = counter & mask. The storage is the capacity
// rounded up to a power of two, so a wrap of the counters never skips a slot.
template <class T>
struct Block {
    explicit Block(size_t capacity)
        : capacity(capacity), mask(std::bit_ceil(capacity) - 1), slots(new T[mask + 1]) {}

    const size_t capacity;
    const size_t mask;
    const std::unique_ptr<T[]> slots;
    alignas(kLine) std::atomic<size_t> tail{0};  // next slot to write; producer stores
    alignas(kLine) std::atomic<size_t> head{0};  // next slot to read; consumer stores
    char pad[kLine - sizeof(std::atomic<size_t>)];
};

}  // namespace detail

template <class T>
class Producer {
public:
    Producer() = default;
    explicit Producer(std::shared_ptr<detail::Block<T>> b) : b_(std::move(b)) {}
    // One end per side: movable, never copied.
    Producer(Producer&&) noexcept = default;
    Producer& operator=(Producer&&) noexcept = default;
    Producer(const Producer&) = delete;
    Producer& operator=(const Producer&) = delete;

    // [producer thread] no allocation, no lock. False (the item dropped) when full.
    bool try_push(const T& item) {
        const size_t tail = b_->tail.load(std::memory_order_relaxed);
        if (tail - head_cache_ >= b_->capacity) {
            head_cache_ = b_->head.load(std::memory_order_acquire);
            if (tail - head_cache_ >= b_->capacity) return false;
        }
        b_->slots[tail & b_->mask] = item;
        b_->tail.store(tail + 1, std::memory_order_release);
        return true;
    }

    size_t capacity() const { return b_->capacity; }
    explicit operator bool() const { return b_ != nullptr; }

private:
    std::shared_ptr<detail::Block<T>> b_;
    size_t head_cache_ = 0;  // a head the producer has seen; never ahead of the real one
};

template <class T>
class Consumer {
public:
    Consumer() = default;
    explicit Consumer(std::shared_ptr<detail::Block<T>> b) : b_(std::move(b)) {}
    // One end per side: movable, never copied.
    Consumer(Consumer&&) noexcept = default;
    Consumer& operator=(Consumer&&) noexcept = default;
    Consumer(const Consumer&) = delete;
    Consumer& operator=(const Consumer&) = delete;

    // [consumer thread] no allocation, no lock. The oldest item, or none when empty.
    std::optional<T> try_pop() {
        const size_t head = b_->head.load(std::memory_order_relaxed);
        if (head == tail_cache_) {
            tail_cache_ = b_->tail.load(std::memory_order_acquire);
            if (head == tail_cache_) return std::nullopt;
        }
        T item = b_->slots[head & b_->mask];
        b_->head.store(head + 1, std::memory_order_release);
        return item;
    }

    // [consumer thread] Items waiting at this moment (the producer may add more).
    size_t size() const {
        return b_->tail.load(std::memory_order_acquire) - b_->head.load(std::memory_order_relaxed);
    }
    bool empty() const { return size() == 0; }
    size_t capacity() const { return b_->capacity; }
    explicit operator bool() const { return b_ != nullptr; }

private:
    std::shared_ptr<detail::Block<T>> b_;
    size_t tail_cache_ = 0;  // a tail the consumer has seen; never ahead of the real one
};

// [main-thread] Allocates the ring; Fault for a capacity of 0.
template <class T>
std::pair<Producer<T>, Consumer<T>> make(size_t capacity) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_default_constructible_v<T>,
                  "ring items are copied bytewise between threads");
    if (capacity == 0) fault("a ring needs a capacity of at least 1");
    if (capacity > (size_t{1} << (8 * sizeof(size_t) - 2))) fault("ring capacity too large");
    auto block = std::make_shared<detail::Block<T>>(capacity);
    return {Producer<T>(block), Consumer<T>(std::move(block))};
}

}  // namespace ring
