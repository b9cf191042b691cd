// WordBank: a fixed bank of shared 32-bit atomic words, the transport under the
// telemetry block. Build it once with WordBank(n); copies share the same words
// (atomically counted), so the audio side and the editor each keep one.
//
// Every index is checked; an index at or above len() is a Fault. Read-modify-write
// operations are sequentially consistent; loads acquire and stores release.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

// Outcome of WordBank::compare_exchange: on success `word` is the old word, on
// failure the word that was found instead.
struct WordExchange {
    bool success;
    uint32_t word;
};

class WordBank {
public:
    // [main-thread] n zeroed words; allocates once.
    explicit WordBank(size_t n);

    // [audio-thread] no allocation, no lock (all operations below)
    size_t len() const { return n_; }
    uint32_t load(size_t i) const;
    void store(size_t i, uint32_t v) const;
    uint32_t swap(size_t i, uint32_t v) const;
    uint32_t fetch_or(size_t i, uint32_t v) const;
    uint32_t fetch_add(size_t i, uint32_t v) const;  // wraps
    WordExchange compare_exchange(size_t i, uint32_t expected, uint32_t desired) const;
    bool is_empty() const { return n_ == 0; }
    uint32_t fetch_max(size_t i, uint32_t v) const;  // unsigned maximum
    // Loads words first .. first + count - 1 into destination[0 .. count).
    void copy_range(size_t first, std::span<uint32_t> destination, size_t count) const;

    // Stores values into words first .. first + size - 1 with one bounds check.
    // Relaxed: a later release store (a count or sequence word) publishes them.
    void store_run(size_t first, std::span<const uint32_t> values) const;

    // Two banks are the same when they share their words.
    bool same_bank(const WordBank& o) const { return words_ == o.words_; }

private:
    std::atomic<uint32_t>& at(size_t i) const;
    void check_range(size_t first, size_t count) const;  // faults outside the bank

    std::shared_ptr<std::atomic<uint32_t>[]> words_;
    size_t n_ = 0;
};

namespace words {
// The writer's direct store: the same bounds check, release ordering.
// [audio-thread] no allocation, no lock
inline void store(const WordBank& bank, size_t i, uint32_t v) { bank.store(i, v); }
}  // namespace words
