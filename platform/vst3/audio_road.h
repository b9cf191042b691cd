// Who may call the plug-in's audio-thread functions (process, start and stop
// processing, the parameter flush of an active plug-in) at this moment: the host's
// audio thread for one process or setProcessing call, or, while no block runs, the
// main thread standing in for it. Never both at once.
//
//   AudioRoad::Audio in(road);                 // [audio-thread] for the call
//   road.count_block();                        // process only
//   if (AudioRoad::StandIn s(road); s) ...     // [main-thread] only while no call runs
//
// Taking the road is one compare-and-exchange. Whoever finds it held sleeps on it in the
// kernel until the holder leaves (road_wait.h), the holder running meanwhile: a process call that meets a stand-in
// (one parameter flush long) or a setProcessing or deactivate (which take the road on
// whatever thread the host calls them, often the main thread, so that no block runs
// beside them) is held no longer than that call plus one wake-up. No side ever spins
// or yields.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/vst3/road_wait.h"
#include "platform/vst3/thread_id.h"

namespace vst3 {

class AudioRoad {
public:
    // [audio-thread] no allocation. A call nested inside one that already holds the
    // road (process starting the processing) takes nothing.
    class Audio {
    public:
        explicit Audio(AudioRoad& road) noexcept : road_(road) {
            const uint64_t self = current_thread();
            taken_ = !road_.held_by(self) && (road_.try_enter(self) || road_.enter(self));
        }
        ~Audio() {
            if (taken_) road_.leave();
        }
        Audio(const Audio&) = delete;
        Audio& operator=(const Audio&) = delete;

    private:
        AudioRoad& road_;
        bool taken_;
    };

    // [main-thread] The road while no audio call runs; empty otherwise. With a
    // patience, waits up to that long for the audio call running now to end.
    class StandIn {
    public:
        explicit StandIn(AudioRoad& road, std::chrono::milliseconds patience = std::chrono::milliseconds(0)) noexcept
            : road_(road) {
            const uint64_t self = current_thread();
            if (road_.held_by(self)) {
                nested_ = true;
                return;
            }
            taken_ = road_.try_enter(self);
            if (!taken_ && patience.count() > 0) taken_ = road_.enter_within(self, patience);
        }
        ~StandIn() {
            if (taken_) road_.leave();
        }
        StandIn(const StandIn&) = delete;
        StandIn& operator=(const StandIn&) = delete;
        // The caller may call audio-thread functions.
        explicit operator bool() const { return taken_ || nested_; }

    private:
        AudioRoad& road_;
        bool taken_ = false;
        bool nested_ = false;
    };

    // [thread-safe] Whether the calling thread holds the road (the plug-in's
    // is_audio_thread).
    bool held_by_caller() const noexcept { return held_by(current_thread()); }

    // [audio-thread, holding the road] A process call begins; its number (from 1).
    uint64_t count_block() noexcept {
        const uint64_t n = blocks_.load(std::memory_order_relaxed) + 1;
        blocks_.store(n, std::memory_order_release);
        return n;
    }
    // [thread-safe] Process calls begun so far.
    uint64_t blocks() const noexcept { return blocks_.load(std::memory_order_acquire); }

private:
    // Only the holder ever stores its own id, so no other thread can see it here.
    bool held_by(uint64_t self) const noexcept {
        return lock_.held() && holder_.load(std::memory_order_relaxed) == self;
    }
    bool try_enter(uint64_t self) noexcept {
        if (!lock_.try_lock()) return false;
        holder_.store(self, std::memory_order_relaxed);
        return true;
    }
    bool enter(uint64_t self) noexcept {
        lock_.lock();
        holder_.store(self, std::memory_order_relaxed);
        return true;
    }
    bool enter_within(uint64_t self, std::chrono::milliseconds patience) noexcept {
        if (!lock_.lock_for(patience)) return false;
        holder_.store(self, std::memory_order_relaxed);
        return true;
    }
    void leave() noexcept {
        holder_.store(0, std::memory_order_relaxed);
        lock_.unlock();
    }

    RoadLock lock_;
    std::atomic<uint64_t> holder_{0};  // the thread holding the road, 0 when free
    std::atomic<uint64_t> blocks_{0};
};

}  // namespace vst3
