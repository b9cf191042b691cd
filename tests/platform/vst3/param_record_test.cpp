// The parameter record: the latest change wins whichever road made it, a host value
// waits for the plug-in until it is given, superseded or dropped as an echo, and
// writers on several threads never leave a read with a value nobody wrote.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/vst3/param_record.h"

namespace {

using vst3::ParamRecord;
using vst3::ParamRecords;
using vst3::ValueSource;

TEST(ParamRecord, TheLatestChangeWinsWhateverItsRoad) {
    struct Step {
        ValueSource source;
        double value;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        double read;
        bool host_waits;
    };
    const Case cases[] = {
        {"the host's set reads back at once", {{ValueSource::Host, 0.9}}, 0.9, true},
        {"automation after a host set", {{ValueSource::Host, 0.9}, {ValueSource::Block, 0.2}}, 0.2, false},
        {"a host set after automation", {{ValueSource::Block, 0.8}, {ValueSource::Host, 0.2}}, 0.2, true},
        {"the plug-in's own edit", {{ValueSource::Host, 0.9}, {ValueSource::Plugin, 0.4}}, 0.4, false},
        {"a state load", {{ValueSource::Host, 0.9}, {ValueSource::Loaded, 0.3}}, 0.3, false},
        {"a host set after a load", {{ValueSource::Loaded, 0.3}, {ValueSource::Host, 0.7}}, 0.7, true},
    };
    for (const Case& c : cases) {
        ParamRecord r;
        r.reset(0.5);
        for (const Step& s : c.steps) r.set(s.source, s.value);
        EXPECT_DOUBLE_EQ(r.latest().normalized, c.read) << c.name;
        EXPECT_EQ(r.host_waiting(), c.host_waits) << c.name;
    }
}

TEST(ParamRecord, AHostValueWaitsUntilGivenOrDropped) {
    ParamRecord r;
    r.reset(0.5);
    r.set(ValueSource::Host, 0.7);
    auto v = r.pending_host();
    ASSERT_TRUE(v);
    r.host_taken(*v);
    EXPECT_FALSE(r.pending_host());
    EXPECT_DOUBLE_EQ(r.played(), 0.7);
    EXPECT_DOUBLE_EQ(r.latest().normalized, 0.7);

    // An echo of an older value of the plug-in's: never given, and not read back.
    r.set(ValueSource::Plugin, 0.8);
    r.set(ValueSource::Host, 0.75);
    v = r.pending_host();
    ASSERT_TRUE(v);
    r.host_dropped(*v);
    EXPECT_FALSE(r.pending_host());
    EXPECT_DOUBLE_EQ(r.latest().normalized, 0.8);
    // A newer host value after it waits again.
    r.set(ValueSource::Host, 0.1);
    ASSERT_TRUE(r.pending_host());
    EXPECT_DOUBLE_EQ(r.latest().normalized, 0.1);
}

// What a state read holds for the plug-in: the host's latest value from when it is set
// until the call that gave it returns, and nothing once a newer change or an echo's drop
// leaves the plug-in's own value the latest.
TEST(ParamRecord, AHostValueIsAheadOfThePluginUntilDelivered) {
    ParamRecord r;
    r.reset(0.5);
    EXPECT_FALSE(r.host_ahead());
    r.set(ValueSource::Host, 0.7);
    ASSERT_TRUE(r.host_ahead());
    EXPECT_DOUBLE_EQ(r.host_ahead()->normalized, 0.7);
    r.host_taken(*r.pending_host());
    EXPECT_TRUE(r.host_ahead()) << "given to a call still running";
    r.delivered();
    EXPECT_FALSE(r.host_ahead());

    struct Case {
        const char* name;
        ValueSource after;  // the change after a host value of 0.1
    };
    for (const Case c : {Case{"a block's value", ValueSource::Block}, Case{"the plug-in's own", ValueSource::Plugin},
                         Case{"a load", ValueSource::Loaded}}) {
        r.set(ValueSource::Host, 0.1);
        r.set(c.after, 0.2);
        EXPECT_FALSE(r.host_ahead()) << c.name << " overtakes it";
    }
    r.set(ValueSource::Host, 0.3);
    r.host_dropped(*r.pending_host());
    EXPECT_FALSE(r.host_ahead()) << "an echo dropped";
    r.delivered();
    r.set(ValueSource::Host, 0.4);
    EXPECT_TRUE(r.host_ahead()) << "a newer one after a delivery";
}

TEST(ParamRecords, ResetTakesTheLoadedValues) {
    ParamRecords records;
    const double values[] = {0.1, 0.2, 0.3};
    records.reset(3, values);
    ASSERT_EQ(records.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(records[i].latest().normalized, values[i]);
        EXPECT_EQ(records[i].latest().source, ValueSource::Loaded);
        EXPECT_FALSE(records[i].host_waiting());
    }
}

// Three writers and a reader on one record: each read is a value some writer wrote,
// and once all have stopped the read is the last write by stamp.
TEST(ParamRecord, WritersOnManyThreadsLeaveNoTornValue) {
    ParamRecord r;
    r.reset(0.0);
    constexpr int kWrites = 20000;
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const double v = r.latest().normalized;
            // Writer w writes w / 4 + k / (4 * kWrites): always within [0, 1).
            if (!(v >= 0.0 && v < 1.0)) bad.fetch_add(1);
        }
    });
    std::vector<std::thread> writers;
    std::atomic<uint64_t> last_stamp[3] = {};
    for (int w = 0; w < 3; ++w)
        writers.emplace_back([&, w] {
            const auto source = ValueSource(uint32_t(w + 1));
            for (int k = 0; k < kWrites; ++k)
                last_stamp[w].store(r.set(source, w / 4.0 + k / (4.0 * kWrites)));
        });
    for (auto& t : writers) t.join();
    stop.store(true);
    reader.join();
    EXPECT_EQ(bad.load(), 0);
    int newest = 0;
    for (int w = 1; w < 3; ++w)
        if (last_stamp[w].load() > last_stamp[newest].load()) newest = w;
    EXPECT_DOUBLE_EQ(r.latest().normalized, newest / 4.0 + (kWrites - 1) / (4.0 * kWrites));
}

}  // namespace
