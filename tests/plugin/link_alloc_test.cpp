// The audio side of the link never allocates: not in a step, not in a flush.
#include "tests/bridge/count_allocations.h"

#include <gtest/gtest.h>

#include <vector>

#include "plugin/link.h"
#include "product/params.h"

namespace {
// Takes events without allocating, as a host's preallocated queue would.
class FixedQueue {
public:
    // The converted list points at list_, whose ctx is this object, so push finds the queue
    // through it; the FixedQueue must stay at one address while any list made from it is in use,
    // which holding it in a unique_ptr ensures.
    operator clapbind::OutputEventList() const { return clapbind::OutputEventList(&list_); }
    size_t count() const { return count_; }
    void clear() { count_ = 0; }

private:
    // Each push stores only the event's type in the fixed array and returns false once kRoom types
    // are held, so taking events never grows memory inside a counted scope.
    static bool CLAP_ABI push(const clap_output_events* list, const clap_event_header* h) {
        auto* self = static_cast<FixedQueue*>(list->ctx);
        if (self->count_ == kRoom) return false;
        self->types_[self->count_++] = h->type;
        return true;
    }
    clap_output_events list_{this, &FixedQueue::push};
    static constexpr size_t kRoom = 4096;
    uint16_t types_[kRoom] = {};
    size_t count_ = 0;
};
}  // namespace

TEST(AudioLinkAllocations, StepsAndFlushesAllocateNothing) {
    const ParamTable table = morvex::param_table();
    auto ends = Bridge::make(default_values(table), Bridge::kRingCapacity, 0);
    EditorLink& editor = ends.first;
    AudioLink link(std::move(ends.second));
    Engine engine(44100.0f);
    // The queue is built before any AllocationCount scope, so its own allocation is not counted.
    auto queue = std::make_unique<FixedQueue>();
    std::vector<float> state = default_values(table);

    for (int round = 0; round < 4; ++round) {
        // A drag, an overflow with a gesture open, and a state push.
        editor.send(LinkMessage::gesture_begin(3));
        for (int k = 0; k < 40; ++k) editor.send(LinkMessage::value_of(3, 1.0f + float(k % 15)));
        editor.send(LinkMessage::page_selection(0, 1));
        editor.send(LinkMessage::preset_load());
        {
            AllocationCount count;
            link.process_step(table, morvex::kParamCount, *queue, engine);
            EXPECT_EQ(count.seen(), 0) << "drag, round " << round;
        }
        // 1100 values is more than the ring holds (1025 already overflow it in the link tests), so
        // this step also has an overflow to recover from, with a state reload pushed on top of it.
        for (int k = 0; k < 1100; ++k) editor.send(LinkMessage::value_of(5, 0.0f));
        editor.push_values(state);
        queue->clear();
        {
            AllocationCount count;
            // Even rounds recover through process_step with the Engine and odd rounds through
            // flush_to_host without one, so over four rounds each path is measured twice.
            if (round % 2 == 0) link.process_step(table, morvex::kParamCount, *queue, engine);
            else link.flush_to_host(table, morvex::kParamCount, *queue);
            EXPECT_EQ(count.seen(), 0) << "reloads, round " << round;
        }
        // Something always reaches the host here, for example the end of the gesture on index 3
        // that the drag step left open.
        EXPECT_GE(queue->count(), 1u) << "the reloads told the host";
        queue->clear();
    }
}
