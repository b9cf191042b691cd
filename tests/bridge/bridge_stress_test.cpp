// The editor and the audio side on two threads: the editor sends bursts (some
// overflow the ring), pushes states and polls; the audio side drains, reloads and
// publishes host values. Ring messages must arrive in send order, each once, with
// gaps only where an overflow or a reload permits; the final values must agree.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "bridge/native.h"

namespace {

constexpr uint32_t kParams = 38;
constexpr uint32_t kEditorParams = 30;  // 30..37 belong to the host side
constexpr int kBursts = 2000;

// Every value message carries its global send number as its value.
struct Outcome {
    std::vector<float> engine = std::vector<float>(kParams, 0.0f);
    uint64_t ring_messages = 0;
    uint64_t overflows = 0;
    uint64_t reloads = 0;
    bool ordered = true;
    bool gaps_explained = true;
    std::vector<float> last_published = std::vector<float>(kParams, 0.0f);
};

}  // namespace

TEST(BridgeStress, TwoThreadsAgreeAfterBurstsOverflowsAndReloads) {
    auto ends = Bridge::make(std::vector<float>(kParams, 0.0f), Bridge::kRingCapacity, 0);
    EditorLink& editor = ends.first;
    BridgeAudioEnd& audio = ends.second;
    std::atomic<bool> editor_done{false};
    std::atomic<uint64_t> steps{0};  // consumer steps, for pacing the editor like a timer
    std::atomic<bool> hold{false};    // a host that stops calling process for a while
    Outcome out;
    std::vector<float> polled(kParams, 0.0f);
    bool polled_monotonic = true;
    std::vector<float> sent(kParams, 0.0f);

    std::thread audio_thread([&] {
        uint64_t last_seq = 0;  // of the last ring value message
        bool gap_allowed = true;
        // A drop can show as a gap one step before its overflow flag is taken.
        bool gap_unexplained = false;
        uint32_t publish = 0;
        std::vector<LinkMessage> step;
        step.reserve(4096);
        std::vector<std::pair<uint32_t, float>> resent;
        resent.reserve(kParams);
        for (;;) {
            while (hold.load(std::memory_order_acquire)) std::this_thread::yield();
            const bool finished = editor_done.load(std::memory_order_acquire);
            const uint64_t reloads_before = out.reloads;
            if (audio.reload_silently([&](uint32_t i, float v) { out.engine[i] = v; })) {
                ++out.reloads;
                gap_allowed = true;
            }
            step.clear();
            resent.clear();
            const bool overflowed = audio.drain(
                [&](uint32_t i, std::optional<float> v, bool) {
                    if (v) resent.emplace_back(i, *v);
                },
                [&](const LinkMessage& m) { step.push_back(m); });
            if (gap_unexplained && !overflowed && out.reloads == reloads_before)
                out.gaps_explained = false;
            gap_unexplained = false;
            if (overflowed) {
                ++out.overflows;
                gap_allowed = true;
            }
            for (size_t k = 0; k < step.size(); ++k) {
                const LinkMessage& m = step[k];
                if (m.kind != LinkKind::Value) continue;
                ++out.ring_messages;
                const auto seq = static_cast<uint64_t>(m.value);
                if (seq <= last_seq) out.ordered = false;
                if (seq != last_seq + 1 && !gap_allowed) gap_unexplained = true;
                last_seq = seq;
                gap_allowed = false;
                out.engine[m.index] = m.value;
            }
            // The values an overflow lost, after what was still queued.
            for (const auto& [i, v] : resent) out.engine[i] = v;
            // Host automation on the host-owned parameters.
            const uint32_t i = kEditorParams + publish % (kParams - kEditorParams);
            const float v = float(++publish);
            audio.publish_value(i, v);
            out.last_published[i] = v;
            steps.fetch_add(1, std::memory_order_release);
            if (finished && audio.queued() == 0 && !audio.overflow_pending() && !audio.state_pending()) {
                if (gap_unexplained) out.gaps_explained = false;
                break;
            }
            if (publish % 8 == 0) std::this_thread::yield();
        }
    });

    std::mt19937 rng(12345);
    uint64_t seq = 0;
    auto poll = [&] {
        editor.poll([&](uint32_t i, float v) {
            if (i < kEditorParams || v < polled[i]) polled_monotonic = false;
            polled[i] = v;
        });
    };
    for (int b = 0; b < kBursts; ++b) {
        const bool big = b % 10 == 0;  // big ones may overflow the ring
        // Some bursts go out while the consumer is held: they overflow for certain
        // (one step can take at most a ring's worth before it stops).
        const bool held = b % 200 == 100;
        int burst = std::uniform_int_distribution<int>(big ? 900 : 1, big ? 4000 : 200)(rng);
        if (held) {
            hold.store(true, std::memory_order_release);
            burst = 4000;
        }
        const uint32_t p = std::uniform_int_distribution<uint32_t>(0, kEditorParams - 1)(rng);
        editor.send(LinkMessage::gesture_begin(p));
        for (int k = 0; k < burst; ++k) {
            const uint32_t i = (p + uint32_t(k)) % kEditorParams;
            sent[i] = float(++seq);
            editor.send(LinkMessage::value_of(i, sent[i]));
        }
        editor.send(LinkMessage::gesture_end(p));
        if (held) hold.store(false, std::memory_order_release);
        if (b % 37 == 0) {
            editor.push_values(std::span<const float>(sent).first(kEditorParams));
        }
        poll();
        // Most bursts wait for one consumer step, as an editor tick waits for the
        // next block; every seventh runs ahead.
        if (b % 7 != 0) {
            const uint64_t seen = steps.load(std::memory_order_acquire);
            while (steps.load(std::memory_order_acquire) == seen) std::this_thread::yield();
        }
    }
    editor_done.store(true, std::memory_order_release);
    audio_thread.join();
    poll();

    ASSERT_LT(seq, uint64_t{1} << 24) << "send numbers must stay exact in f32";
    EXPECT_TRUE(out.ordered) << "a ring message arrived out of order or twice";
    EXPECT_TRUE(out.gaps_explained) << "a message was lost without an overflow or reload";
    EXPECT_TRUE(polled_monotonic) << "poll went back in time or reported an editor parameter";
    EXPECT_GT(out.ring_messages, 0u);
    EXPECT_GE(out.overflows, 1u) << "held bursts must overflow";
    for (uint32_t i = 0; i < kEditorParams; ++i) {
        EXPECT_EQ(out.engine[i], sent[i]) << "engine " << i;
        EXPECT_EQ(audio.value(i), sent[i]) << "audio copy " << i;
    }
    for (uint32_t i = kEditorParams; i < kParams; ++i) {
        EXPECT_EQ(polled[i], out.last_published[i]) << "polled " << i;
    }
    std::printf("ring messages %llu, overflow reloads %llu, state reloads %llu, dropped %llu\n",
                (unsigned long long)out.ring_messages, (unsigned long long)out.overflows,
                (unsigned long long)out.reloads, (unsigned long long)editor.dropped());
}
