#include "bridge/native.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "base/fault.h"

namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

std::vector<float> ramp(size_t n) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = float(i) * 0.5f;
    return v;
}

struct Channel {
    explicit Channel(size_t n = 38) : ends(Bridge::make(ramp(n), Bridge::kRingCapacity, 0)) {}
    std::pair<EditorLink, BridgeAudioEnd> ends;
    EditorLink& editor = ends.first;
    BridgeAudioEnd& audio = ends.second;
    HostLink& host = editor;

    // The values an overflow resends come as value messages.
    std::vector<LinkMessage> drain(bool* overflowed = nullptr) {
        std::vector<LinkMessage> out;
        bool o = audio.drain(
            [&](uint32_t i, std::optional<float> v, bool) {
                if (v) out.push_back(LinkMessage::value_of(i, *v));
            },
            [&](const LinkMessage& m) { out.push_back(m); });
        if (overflowed) *overflowed = o;
        return out;
    }
    std::vector<std::pair<uint32_t, float>> poll() {
        std::vector<std::pair<uint32_t, float>> out;
        host.poll([&](uint32_t i, float v) { out.emplace_back(i, v); });
        return out;
    }
};

bool same(const LinkMessage& a, const LinkMessage& b) {
    return a.kind == b.kind && a.index == b.index && (a.kind != LinkKind::Value || a.value == b.value);
}

}  // namespace

TEST(Bridge, StartsFromTheGivenValues) {
    Channel c;
    EXPECT_EQ(c.audio.count(), 38u);
    EXPECT_EQ(c.editor.count(), 38u);
    for (uint32_t i = 0; i < 38; ++i) EXPECT_EQ(c.audio.value(i), float(i) * 0.5f);
    EXPECT_EQ(c.audio.queued(), 0u);
    EXPECT_FALSE(c.audio.overflow_pending());
    EXPECT_FALSE(c.audio.state_pending());
    EXPECT_TRUE(c.poll().empty());
}

TEST(Bridge, MessagesArriveInSendOrderWithValuesKept) {
    Channel c;
    const LinkMessage sent[] = {LinkMessage::gesture_begin(4), LinkMessage::value_of(4, 1.5f),
                                LinkMessage::page_selection(2, 3), LinkMessage::preset_load(),
                                LinkMessage::value_of(4, 2.5f), LinkMessage::gesture_end(4)};
    for (auto& m : sent) c.host.send(m);
    bool overflowed = true;
    auto got = c.drain(&overflowed);
    EXPECT_FALSE(overflowed);
    ASSERT_EQ(got.size(), std::size(sent));
    for (size_t k = 0; k < got.size(); ++k) EXPECT_TRUE(same(got[k], sent[k])) << k;
    EXPECT_EQ(got[2].group, 2u);
    EXPECT_EQ(got[2].index, 3u);
    EXPECT_EQ(c.audio.value(4), 2.5f) << "the copy follows drained values";
}

TEST(Bridge, FullRingDropsTheMessageAndSetsOverflow) {
    Channel c;
    for (uint32_t k = 0; k < 1025; ++k) c.host.send(LinkMessage::value_of(k % 38, float(k)));
    EXPECT_EQ(c.audio.queued(), 1024u);
    EXPECT_TRUE(c.audio.overflow_pending());
    EXPECT_EQ(c.editor.dropped(), 1u);

    bool overflowed = false;
    auto got = c.drain(&overflowed);
    EXPECT_TRUE(overflowed);
    // The queue is discarded; one value per parameter, the latest sent, dropped one included.
    ASSERT_EQ(got.size(), 38u);
    for (uint32_t i = 0; i < 38; ++i) {
        uint32_t last = 1024 - ((1024 - i) % 38);  // the last k <= 1024 with k % 38 == i
        EXPECT_EQ(got[i].kind, LinkKind::Value);
        EXPECT_EQ(got[i].index, i);
        EXPECT_EQ(got[i].value, float(last)) << i;
        EXPECT_EQ(c.audio.value(i), float(last));
    }
    EXPECT_EQ(got[1024 % 38].value, 1024.0f) << "the dropped message's value survives";
    EXPECT_FALSE(c.audio.overflow_pending());
    EXPECT_TRUE(c.drain().empty());
}

TEST(Bridge, MessagesSentAfterAnOverflowReloadArriveNormally) {
    Channel c;
    for (int k = 0; k < 1030; ++k) c.host.send(LinkMessage::gesture_begin(1));
    (void)c.drain();
    c.host.send(LinkMessage::value_of(2, 9.0f));
    bool overflowed = true;
    auto got = c.drain(&overflowed);
    EXPECT_FALSE(overflowed);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value, 9.0f);
}

TEST(Bridge, DrainStopsAfterAMarker) {
    Channel c;
    c.host.send(LinkMessage::value_of(0, 1.0f));
    c.host.send(LinkMessage::marker());
    c.host.send(LinkMessage::value_of(0, 2.0f));
    auto first = c.drain();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[1].kind, LinkKind::Marker);
    EXPECT_EQ(c.audio.value(0), 1.0f);
    auto second = c.drain();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].value, 2.0f);
}

// What followed the marker is kept; the values lost (skipped, or dropped by the full
// ring) come after it, so each parameter ends at the editor's newest value.
TEST(Bridge, OverflowReloadDiscardsOnlyUpToTheMarker) {
    Channel c;
    for (int k = 0; k < 10; ++k) c.host.send(LinkMessage::value_of(0, 1.0f));
    c.host.send(LinkMessage::marker());
    c.host.send(LinkMessage::gesture_begin(5));
    for (int k = 0; k < 1100; ++k) c.host.send(LinkMessage::value_of(6, float(k)));
    auto got = c.drain();
    ASSERT_GE(got.size(), 3u);
    EXPECT_TRUE(same(got[0], LinkMessage::gesture_begin(5))) << "kept: it followed the marker";
    EXPECT_TRUE(same(got[got.size() - 2], LinkMessage::value_of(0, 1.0f)));
    EXPECT_TRUE(same(got[got.size() - 1], LinkMessage::value_of(6, 1099.0f)));
    EXPECT_EQ(c.audio.value(6), 1099.0f);
    for (size_t k = 1; k + 2 < got.size(); ++k) EXPECT_EQ(got[k].index, 6u) << "nothing else is resent";
}

TEST(Bridge, PollReportsEachPublishedIndexOnceWithItsLatestValue) {
    Channel c(128);
    c.audio.publish_value(3, 1.0f);
    c.audio.publish_value(70, 2.0f);
    c.audio.publish_value(3, 4.0f);
    EXPECT_THAT(c.poll(), ElementsAre(Pair(3u, 4.0f), Pair(70u, 2.0f)));
    EXPECT_TRUE(c.poll().empty());
    EXPECT_EQ(c.audio.value(70), 2.0f) << "the audio copy follows published values";
}

TEST(Bridge, PollCoversTheLastBitOfAPartialWord) {
    Channel c(65);
    c.audio.publish_value(64, 1.0f);
    c.audio.publish_value(63, 2.0f);
    c.audio.publish_value(0, 3.0f);
    EXPECT_THAT(c.poll(), ElementsAre(Pair(0u, 3.0f), Pair(63u, 2.0f), Pair(64u, 1.0f)));
}

TEST(Bridge, EditorValuesAreNotPublishedBack) {
    Channel c;
    c.host.send(LinkMessage::value_of(1, 3.0f));
    (void)c.drain();
    EXPECT_TRUE(c.poll().empty());
}

TEST(Bridge, PushValuesCopiesAtMostTheBridgeCount) {
    struct Case {
        const char* name;
        size_t pushed;
        size_t changed;
    };
    constexpr Case kCases[] = {{"more than the bridge holds", 40, 38},
                               {"fewer leave the rest", 10, 10},
                               {"none only sets the flag", 0, 0}};
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.name);
        Channel c;
        std::vector<float> pushed(k.pushed);
        for (size_t i = 0; i < k.pushed; ++i) pushed[i] = 100.0f + float(i);
        c.host.push_values(pushed);
        EXPECT_TRUE(c.audio.state_pending());
        for (uint32_t i = 0; i < 38; ++i)
            EXPECT_EQ(c.audio.value(i), i < k.changed ? 100.0f + float(i) : float(i) * 0.5f) << i;
    }
}

TEST(Bridge, ValueGivesThePushedStateUntilAReloadTakesIt) {
    Channel c;
    std::vector<float> pushed(38, 7.0f);
    c.host.push_values(pushed);
    EXPECT_EQ(c.audio.value(0), 7.0f);
    EXPECT_EQ(c.audio.value(0), 7.0f) << "reading does not take the flag";

    std::vector<std::pair<uint32_t, float>> set;
    EXPECT_TRUE(c.audio.reload_silently([&](uint32_t i, float v) { set.emplace_back(i, v); }));
    ASSERT_EQ(set.size(), 38u);
    for (uint32_t i = 0; i < 38; ++i) EXPECT_EQ(set[i], std::make_pair(i, 7.0f));
    EXPECT_FALSE(c.audio.state_pending());
    EXPECT_EQ(c.audio.value(0), 7.0f) << "now from the copy";
    EXPECT_FALSE(c.audio.reload_silently([](uint32_t, float) { FAIL(); }));
}

TEST(Bridge, ReloadDiscardsQueuedMessagesThroughTheMarker) {
    Channel c;
    c.host.send(LinkMessage::value_of(0, 1.0f));
    c.host.send(LinkMessage::marker());
    c.host.send(LinkMessage::value_of(1, 2.0f));
    c.host.push_values(std::vector<float>(38, 5.0f));
    c.host.send(LinkMessage::value_of(2, 3.0f));
    EXPECT_TRUE(c.audio.reload_silently([](uint32_t, float) {}));
    auto rest = c.drain();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_TRUE(same(rest[0], LinkMessage::value_of(2, 3.0f)));
}

// What the editor sends after a state load is newer than the state: a reload keeps
// it, however the steps fall, and drops what came before the latest load.
TEST(Bridge, MessagesSentAfterAStateLoadOutliveItsReload) {
    using Step = std::function<void(Channel&)>;
    const auto push = [](float v) { return Step([v](Channel& c) { c.host.push_values(std::vector<float>(38, v)); }); };
    const auto send = [](uint32_t i, float v) { return Step([i, v](Channel& c) { c.host.send(LinkMessage::value_of(i, v)); }); };
    const Step drain = [](Channel& c) { (void)c.drain(); };
    struct Case {
        const char* name;
        std::vector<Step> before;  // then a reload, then a drain
        std::vector<std::pair<uint32_t, float>> kept;
        float reloaded;  // parameter 0 after the reload
    };
    const Case cases[] = {
        {"one load", {send(0, 1.0f), push(5.0f), send(1, 2.0f), send(2, 3.0f)}, {{1, 2.0f}, {2, 3.0f}}, 5.0f},
        {"two loads: the edits between them go", {push(5.0f), send(1, 2.0f), push(6.0f), send(2, 3.0f)}, {{2, 3.0f}}, 6.0f},
        {"a drain met the load's marker first", {send(0, 1.0f), push(5.0f), drain, send(1, 2.0f)}, {{1, 2.0f}}, 5.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Channel c;
        for (const Step& s : k.before) s(c);
        std::vector<float> engine(38, -1.0f);
        EXPECT_TRUE(c.audio.reload_silently([&](uint32_t i, float v) { engine[i] = v; }));
        EXPECT_EQ(engine[0], k.reloaded);
        std::vector<std::pair<uint32_t, float>> kept;
        for (const LinkMessage& m : c.drain())
            if (m.kind == LinkKind::Value) kept.emplace_back(m.index, m.value);
        EXPECT_EQ(kept, k.kept);
    }
}

// A block that ran before the reload published a host value the loaded state replaces.
TEST(Bridge, HostValuesPublishedBeforeAReloadDoNotOutliveIt) {
    Channel c;
    c.host.push_values(std::vector<float>(38, 5.0f));
    c.audio.publish_value(3, 9.0f);
    EXPECT_TRUE(c.poll().empty()) << "the state is not taken yet";
    EXPECT_TRUE(c.audio.reload_silently([](uint32_t, float) {}));
    EXPECT_TRUE(c.poll().empty());
    c.audio.publish_value(3, 11.0f);
    EXPECT_THAT(c.poll(), ElementsAre(Pair(3u, 11.0f))) << "later host values go through";
}

TEST(Bridge, ReloadWithoutAMarkerEmptiesTheRing) {
    Channel c;
    for (int k = 0; k < 5; ++k) c.host.send(LinkMessage::gesture_begin(k));
    c.host.push_values(std::vector<float>(38, 5.0f));
    EXPECT_TRUE(c.audio.reload_silently([](uint32_t, float) {}));
    EXPECT_EQ(c.audio.queued(), 0u);
}

TEST(Bridge, IndicesOutsideTheBridgeAreFatal) {
    Channel c;
    EXPECT_THROW(c.host.send(LinkMessage::value_of(38, 1.0f)), Fault);
    EXPECT_THROW(c.host.send(LinkMessage::gesture_begin(38)), Fault);
    EXPECT_THROW(c.host.send(LinkMessage::gesture_end(1000)), Fault);
    EXPECT_EQ(c.audio.queued(), 0u) << "nothing was queued";
    c.host.send(LinkMessage::page_selection(0, 900));  // a page, not a parameter
    EXPECT_EQ(c.audio.queued(), 1u);
    EXPECT_THROW(c.audio.value(38), Fault);
    EXPECT_THROW(c.audio.publish_value(38, 0.0f), Fault);
}

TEST(Bridge, TelemetryConnectsTheTwoEnds) {
    Channel c;
    TelemetryReader* reader = c.host.telemetry();
    ASSERT_NE(reader, nullptr);
    std::vector<float> s{0.5f};
    std::span<const float> chans[] = {s};
    c.audio.telemetry().write_block(chans, 1);
    auto ch = reader->channel_words();
    EXPECT_EQ(ch.count, 1u);
    EXPECT_EQ(std::bit_cast<float>(ch.peaks[0]), 0.5f);
    EXPECT_EQ(reader->frame_capacity(), 0u);
}

TEST(Bridge, EndsOutliveEachOther) {
    auto [editor, audio] = Bridge::make(ramp(4), 8, 0);
    auto host = std::make_unique<EditorLink>(std::move(editor));
    {
        BridgeAudioEnd gone = std::move(audio);
        gone.publish_value(1, 9.0f);
    }
    std::vector<std::pair<uint32_t, float>> got;
    host->poll([&](uint32_t i, float v) { got.emplace_back(i, v); });
    EXPECT_THAT(got, ElementsAre(Pair(1u, 9.0f)));
    host->send(LinkMessage::value_of(0, 1.0f));  // no consumer left: queued, never read
}
