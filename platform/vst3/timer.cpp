#include "platform/vst3/timer.h"

#include <algorithm>

namespace vst3 {

void TimerHub::attach(Tickable* t) {
    items_.push_back(t);
    if (!running_) {
        running_ = true;
        driver_.start(kTickPeriodMs, *this);
    }
}

void TimerHub::detach(Tickable* t) {
    auto at = std::find(items_.begin(), items_.end(), t);
    if (at == items_.end()) return;
    if (ticking_)
        *at = nullptr;
    else
        items_.erase(at);
    if (attached() == 0 && running_) {
        running_ = false;
        driver_.stop();
    }
}

size_t TimerHub::attached() const {
    return size_t(std::count_if(items_.begin(), items_.end(), [](Tickable* t) { return t != nullptr; }));
}

void TimerHub::tick(uint64_t now_ms) {
    if (ticking_) return;  // a tick that nests inside a tick would reorder timers
    ticking_ = true;
    // Index loop: attaching during a tick appends, detaching leaves a hole.
    for (size_t i = 0; i < items_.size(); ++i)
        if (Tickable* t = items_[i]) t->on_tick(now_ms);
    ticking_ = false;
    std::erase(items_, nullptr);
}

clap_id PluginTimers::add(uint32_t period_ms, uint64_t now_ms) {
    clap_id id = next_id_++;
    if (next_id_ == CLAP_INVALID_ID) next_id_ = 1;
    timers_.push_back({id, std::max(period_ms, kMinTimerPeriodMs), now_ms});
    return id;
}

bool PluginTimers::remove(clap_id id) {
    return std::erase_if(timers_, [&](const Timer& t) { return t.id == id; }) > 0;
}

uint32_t PluginTimers::period_of(clap_id id) const {
    for (auto& t : timers_)
        if (t.id == id) return t.period_ms;
    return 0;
}

}  // namespace vst3
