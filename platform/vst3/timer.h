// The adapter's one periodic tick and the plug-in timers it serves.
// The platform's TimerDriver calls TimerHub::tick every 20 ms on the main
// thread while any component is attached; each component then fires the
// CLAP timers that are due. A timer fires no more often than its period,
// and no period is shorter than 30 ms.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/clap/abi.h"

namespace vst3 {

inline constexpr uint32_t kTickPeriodMs = 20;
inline constexpr uint32_t kMinTimerPeriodMs = 30;

// The platform's periodic timer and clock (Windows: a thread timer on the
// main thread; tests: driven by hand).
class TimerHub;

class TimerDriver {
public:
    // [main-thread] Call hub.tick() every period_ms until stop.
    virtual void start(uint32_t period_ms, TimerHub& hub) = 0;
    virtual void stop() = 0;
    // Monotonic milliseconds.
    virtual uint64_t now_ms() = 0;

protected:
    ~TimerDriver() = default;
};

class Tickable {
public:
    // [main-thread]
    virtual void on_tick(uint64_t now_ms) = 0;

protected:
    ~Tickable() = default;
};

class TimerHub {
public:
    explicit TimerHub(TimerDriver& driver) : driver_(driver) {}
    TimerHub(const TimerHub&) = delete;
    TimerHub& operator=(const TimerHub&) = delete;

    // [main-thread] The driver runs while anything is attached.
    void attach(Tickable* t);
    void detach(Tickable* t);
    // [main-thread] One tick for every attached object, in attach order.
    void tick() { tick(driver_.now_ms()); }
    void tick(uint64_t now_ms);

    uint64_t now_ms() { return driver_.now_ms(); }
    size_t attached() const;
    bool running() const { return running_; }

private:
    TimerDriver& driver_;
    std::vector<Tickable*> items_;  // null while detached during a tick
    bool ticking_ = false;
    bool running_ = false;
};

// The CLAP timers of one plug-in instance.
class PluginTimers {
public:
    // [main-thread] The new timer's id; its period is raised to 30 ms.
    clap_id add(uint32_t period_ms, uint64_t now_ms);
    bool remove(clap_id id);
    void clear() { timers_.clear(); }
    size_t size() const { return timers_.size(); }
    // The effective period of a timer, or 0 when there is none.
    uint32_t period_of(clap_id id) const;

    // [main-thread] Calls fire(id) for each timer whose period has passed
    // since it last fired (or was added). fire may add or remove timers.
    template <class F>
    void fire_due(uint64_t now_ms, F&& fire) {
        due_.clear();
        for (auto& t : timers_)
            if (now_ms - t.last_ms >= t.period_ms) {
                t.last_ms = now_ms;
                due_.push_back(t.id);
            }
        for (clap_id id : due_)
            if (period_of(id)) fire(id);
    }

private:
    struct Timer {
        clap_id id;
        uint32_t period_ms;
        uint64_t last_ms;
    };
    std::vector<Timer> timers_;
    std::vector<clap_id> due_;
    clap_id next_id_ = 1;
};

}  // namespace vst3
