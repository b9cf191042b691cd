// The audio end's reads and writes never allocate.
#include "tests/bridge/count_allocations.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/native.h"

TEST(BridgeAudioEndAllocations, DrainReloadPublishAndTelemetryAllocateNothing) {
    auto [editor, audio] = Bridge::make(std::vector<float>(38, 0.5f), Bridge::kRingCapacity, 0);
    std::vector<float> left(512, 0.25f), right(512, -0.5f);
    std::span<const float> chans[] = {left, right};
    std::vector<float> state(38, 1.0f);
    float engine[38] = {};

    for (int round = 0; round < 3; ++round) {
        for (uint32_t k = 0; k < 1100; ++k) editor.send(LinkMessage::value_of(k % 38, float(k)));
        editor.send(LinkMessage::marker());
        editor.push_values(state);

        AllocationCount count;
        long applied = 0;
        audio.reload_silently([&](uint32_t i, float v) { engine[i] = v; });
        audio.drain(
            [&](uint32_t i, std::optional<float> v, bool) {
                if (v) engine[i] = *v;
                ++applied;
            },
            [&](const LinkMessage& m) {
                if (m.kind == LinkKind::Value) engine[m.index] = m.value;
                ++applied;
            });
        for (uint32_t i = 0; i < 38; ++i) {
            audio.publish_value(i, audio.value(i) + 1.0f);
        }
        audio.telemetry().write_block(chans, 2);
        EXPECT_EQ(count.seen(), 0) << "round " << round;
        EXPECT_GT(applied, 0);
    }
}

std::vector<int>* volatile g_sink;

TEST(BridgeAudioEndAllocations, TheCounterSeesAllocations) {
    AllocationCount count;
    g_sink = new std::vector<int>(10);
    delete g_sink;
    EXPECT_GE(count.seen(), 1);
}
