// What the adapter knows of one parameter's value, written by every road and read by
// every answer: the host's set (setParamNormalized), a block's value, the plug-in's own
// change and a loaded state or rescan. The latest wins, and "latest" is a stamp from the
// record's one counter, never a flag: whatever thread writes, a read answers the value
// set last, which is also what the plug-in plays next.
//
//   records.reset(count, values);                       // [main-thread] after the parameters are read
//   records[i].set(ValueSource::Host, normalized);      // [any thread] each change, from its road
//   records[i].latest().normalized                      // [any thread] getParamNormalized, a state
//   if (auto v = records[i].pending_host()) ...         // [road holder] a host value the plug-in lacks
//   records[i].host_taken(*v);                          //   ... given to the plug-in (host_dropped: an echo)
//   records[i].delivered();                             // [road holder] the call that gave it returned
//   records[i].host_ahead()                             // [any thread] a host value the plug-in lacks, for a state
//
// Lock-free and allocation-free after reset: a write is a fetch-add, three stores and a
// compare-and-exchange loop that ends once no newer value has come; a read retries only
// while at least eight writes of that one parameter run at once.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace vst3 {

enum class ValueSource : uint32_t {
    Loaded = 0,  // read from the plug-in: at start, after a state load or a values rescan
    Host = 1,    // setParamNormalized
    Block = 2,   // a value a process call carried
    Plugin = 3,  // the plug-in's own change (its output events)
};

struct RecordedValue {
    double normalized = 0;
    ValueSource source = ValueSource::Loaded;
    uint64_t stamp = 0;  // 0 for none; larger is later
};

class ParamRecord {
public:
    // [any thread] no allocation, no lock. The new latest value; its stamp.
    uint64_t set(ValueSource source, double normalized) noexcept {
        const uint64_t stamp = next_.fetch_add(1, std::memory_order_relaxed) + 1;
        Cell& c = cells_[stamp % kCells];
        // A seqlock without fences: each store is a release, so the 0 is seen first.
        c.stamp.store(0, std::memory_order_relaxed);
        c.bits.store(std::bit_cast<uint64_t>(normalized), std::memory_order_release);
        c.source.store(uint32_t(source), std::memory_order_release);
        c.stamp.store(stamp, std::memory_order_release);
        uint64_t seen = latest_.load(std::memory_order_relaxed);
        while (seen < stamp && !latest_.compare_exchange_weak(seen, stamp, std::memory_order_release,
                                                              std::memory_order_relaxed)) {
        }
        if (source != ValueSource::Host) played_.store(std::bit_cast<uint64_t>(normalized), std::memory_order_relaxed);
        return stamp;
    }

    // [any thread] no allocation, no lock. The latest value; a host value dropped as an
    // echo answers what the plug-in plays instead.
    RecordedValue latest() const noexcept {
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            const uint64_t stamp = latest_.load(std::memory_order_acquire);
            const Cell& c = cells_[stamp % kCells];
            if (c.stamp.load(std::memory_order_acquire) != stamp) continue;
            const uint64_t bits = c.bits.load(std::memory_order_acquire);
            const auto source = ValueSource(c.source.load(std::memory_order_acquire));
            if (c.stamp.load(std::memory_order_relaxed) != stamp) continue;
            if (source == ValueSource::Host && dropped_.load(std::memory_order_acquire) >= stamp)
                return {played(), ValueSource::Plugin, stamp};
            return {std::bit_cast<double>(bits), source, stamp};
        }
        // Only while eight or more writes of this parameter overlap: what the plug-in plays.
        return {played(), ValueSource::Plugin, latest_.load(std::memory_order_acquire)};
    }

    // [any thread] What the plug-in was last given or changed itself (host values not yet
    // given to it are not in here).
    double played() const noexcept { return std::bit_cast<double>(played_.load(std::memory_order_relaxed)); }

    // [road holder] The host's value when it is the latest and the plug-in has not had it.
    std::optional<RecordedValue> pending_host() const noexcept {
        const RecordedValue v = latest();
        if (v.source != ValueSource::Host || v.stamp <= taken_.load(std::memory_order_acquire)) return std::nullopt;
        return v;
    }
    // [road holder] The host value of `stamp` reached the plug-in.
    void host_taken(const RecordedValue& v) noexcept {
        played_.store(std::bit_cast<uint64_t>(v.normalized), std::memory_order_relaxed);
        raise(taken_, v.stamp);
    }
    // [road holder] The host value of `stamp` was an echo of the plug-in's own: it is not
    // given to it, and reads answer what the plug-in plays.
    void host_dropped(const RecordedValue& v) noexcept {
        raise(dropped_, v.stamp);
        raise(taken_, v.stamp);
    }
    // [road holder] The plug-in call that was given the values taken so far has
    // returned: the plug-in's own state holds them now.
    void delivered() noexcept { raise(delivered_, taken_.load(std::memory_order_relaxed)); }
    // [any thread] no allocation, no lock. The latest value when it is the host's and the
    // plug-in does not hold it yet (waiting, or given to a call still running): a state
    // read now holds it in place of the plug-in's own.
    std::optional<RecordedValue> host_ahead() const noexcept {
        const RecordedValue v = latest();
        if (v.source != ValueSource::Host || v.stamp <= delivered_.load(std::memory_order_acquire)) return std::nullopt;
        return v;
    }
    // [any thread] Whether any host value waits for the plug-in.
    bool host_waiting() const noexcept { return pending_host().has_value(); }

    // [main-thread] Before anyone else reaches it.
    void reset(double normalized) noexcept {
        next_.store(0, std::memory_order_relaxed);
        latest_.store(0, std::memory_order_relaxed);
        taken_.store(0, std::memory_order_relaxed);
        dropped_.store(0, std::memory_order_relaxed);
        delivered_.store(0, std::memory_order_relaxed);
        for (Cell& c : cells_) c.stamp.store(~uint64_t(0), std::memory_order_relaxed);
        set(ValueSource::Loaded, normalized);
    }

private:
    static constexpr size_t kCells = 8;
    static constexpr int kAttempts = 64;

    struct Cell {
        std::atomic<uint64_t> stamp{~uint64_t(0)};  // 0 while being written
        std::atomic<uint64_t> bits{0};
        std::atomic<uint32_t> source{0};
    };

    static void raise(std::atomic<uint64_t>& a, uint64_t to) noexcept {
        uint64_t seen = a.load(std::memory_order_relaxed);
        while (seen < to && !a.compare_exchange_weak(seen, to, std::memory_order_release, std::memory_order_relaxed)) {
        }
    }

    std::atomic<uint64_t> next_{0};
    std::atomic<uint64_t> latest_{0};
    std::atomic<uint64_t> taken_{0};    // the newest host value given to the plug-in (or dropped)
    std::atomic<uint64_t> dropped_{0};  // the newest host value dropped as an echo
    std::atomic<uint64_t> delivered_{0};  // the newest host value the plug-in holds (or dropped)
    std::atomic<uint64_t> played_{0};   // bits of the value the plug-in has
    std::array<Cell, kCells> cells_{};
};

// One record per parameter, by the index of the parameter list.
class ParamRecords {
public:
    // [main-thread] `count` records at `values` (normalized), while no other thread reaches them.
    template <class Values>
    void reset(size_t count, const Values& values) {
        if (count != count_) {
            records_ = std::make_unique<ParamRecord[]>(count);
            count_ = count;
        }
        for (size_t i = 0; i < count; ++i) records_[i].reset(values[i]);
    }
    size_t size() const noexcept { return count_; }
    ParamRecord& operator[](size_t index) noexcept { return records_[index]; }
    const ParamRecord& operator[](size_t index) const noexcept { return records_[index]; }

private:
    std::unique_ptr<ParamRecord[]> records_;
    size_t count_ = 0;
};

}  // namespace vst3
