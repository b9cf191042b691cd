#include "bridge/words.h"

#include <string>

#include "base/fault.h"

static_assert(std::atomic<uint32_t>::is_always_lock_free);

WordBank::WordBank(size_t n) : words_(new std::atomic<uint32_t>[n]), n_(n) {
    for (size_t i = 0; i < n; ++i) words_[i].store(0, std::memory_order_relaxed);
}

std::atomic<uint32_t>& WordBank::at(size_t i) const {
    if (i >= n_) fault("word " + std::to_string(i) + " is outside a bank of " + std::to_string(n_));
    return words_[i];
}

uint32_t WordBank::load(size_t i) const { return at(i).load(std::memory_order_acquire); }

void WordBank::store(size_t i, uint32_t v) const { at(i).store(v, std::memory_order_release); }

// Written so that first + count cannot wrap around.
void WordBank::check_range(size_t first, size_t count) const {
    if (first > n_ || count > n_ - first) {
        fault("words " + std::to_string(first) + " + " + std::to_string(count) +
              " are outside a bank of " + std::to_string(n_));
    }
}

void WordBank::store_run(size_t first, std::span<const uint32_t> values) const {
    if (values.empty()) return;
    check_range(first, values.size());
    std::atomic<uint32_t>* w = words_.get() + first;
    for (size_t i = 0; i < values.size(); ++i) w[i].store(values[i], std::memory_order_relaxed);
}

uint32_t WordBank::swap(size_t i, uint32_t v) const { return at(i).exchange(v); }

uint32_t WordBank::fetch_or(size_t i, uint32_t v) const { return at(i).fetch_or(v); }

uint32_t WordBank::fetch_add(size_t i, uint32_t v) const { return at(i).fetch_add(v); }

WordExchange WordBank::compare_exchange(size_t i, uint32_t expected, uint32_t desired) const {
    uint32_t found = expected;
    bool ok = at(i).compare_exchange_strong(found, desired);
    return {ok, found};
}

uint32_t WordBank::fetch_max(size_t i, uint32_t v) const {
    auto& w = at(i);
    uint32_t old = w.load();
    while (old < v && !w.compare_exchange_weak(old, v)) {
    }
    return old;
}

void WordBank::copy_range(size_t first, std::span<uint32_t> destination, size_t count) const {
    if (count > destination.size())
        fault("copy of " + std::to_string(count) + " words into room for " +
              std::to_string(destination.size()));
    check_range(first, count);
    for (size_t k = 0; k < count; ++k)
        destination[k] = words_[first + k].load(std::memory_order_acquire);
}
