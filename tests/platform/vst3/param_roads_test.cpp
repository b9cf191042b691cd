// The parameter roads alone, over a small parameter list: when a host value reaches the
// plug-in, what supersedes it, which host values are echoes, and what each road records.
#include <gtest/gtest.h>

#include <vector>

#include "platform/clap/event_list.h"
#include "platform/vst3/param_roads.h"

namespace {

using namespace vst3;

const clap_param_info_t kInfos[] = {
    {1, CLAP_PARAM_IS_AUTOMATABLE, nullptr, "Gain", "", -24, 24, 0},
    {7, CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED, nullptr, "Mode", "", 0, 3, 1},
};
uint32_t CLAP_ABI count(const clap_plugin_t*) { return 2; }
bool CLAP_ABI info(const clap_plugin_t*, uint32_t i, clap_param_info_t* out) {
    if (i >= 2) return false;
    *out = kInfos[i];
    return true;
}
const clap_plugin_params_t kParams = {count, info, nullptr, nullptr, nullptr, nullptr};

struct Roads {
    Roads() {
        params = ParamList::read(&plugin, &kParams);
        roads.reset(params, {0.5, 1.0 / 3.0});
        roads.activate(64, 1000);
    }
    // The host values a block (or, with block 0, a flush) gives the plug-in: (id, plain).
    std::vector<std::pair<clap_id, double>> given(uint64_t block) {
        clap_event_param_value_t out[4];
        const size_t n = roads.take_host_values(out, 4, block);
        std::vector<std::pair<clap_id, double>> r;
        for (size_t k = 0; k < n; ++k) r.emplace_back(out[k].param_id, out[k].value);
        return r;
    }
    double read(size_t i) const { return roads.record(i).latest().normalized; }
    clap_plugin_t plugin{};
    ParamList params;
    ParamRoads roads;
};

using Given = std::vector<std::pair<clap_id, double>>;

TEST(ParamRoads, AHostValueReachesThePluginOnceUnlessSuperseded) {
    {
        Roads r;  // no blocks: the flush gives it at once
        ASSERT_TRUE(r.roads.host_set(0, 0.75, true, 0));
        EXPECT_EQ(r.given(0), (Given{{1, 12}}));
        EXPECT_EQ(r.given(0), Given{});
        EXPECT_DOUBLE_EQ(r.read(0), 0.75);
    }
    {
        Roads r;  // blocks: the second block after it
        ASSERT_TRUE(r.roads.host_set(0, 0.75, false, 0));
        EXPECT_EQ(r.given(1), Given{}) << "the plug-in's own change may still come out of this block";
        EXPECT_EQ(r.given(2), (Given{{1, 12}}));
        EXPECT_EQ(r.given(3), Given{});
    }
    {
        Roads r;  // the plug-in's own change in between
        ASSERT_TRUE(r.roads.host_set(0, 0.75, false, 0));
        EXPECT_EQ(r.given(1), Given{});
        r.roads.plugin_value(0, 0.25);
        EXPECT_EQ(r.given(2), Given{});
        EXPECT_DOUBLE_EQ(r.read(0), 0.25);
    }
    {
        Roads r;  // a block carrying the parameter
        ASSERT_TRUE(r.roads.host_set(0, 0.75, false, 0));
        auto e = clapbind::make_param_value(1, -6.0);
        std::vector<clap_event_param_value_t> events{e};
        EXPECT_EQ(r.roads.block(events, 1).size(), 1u);
        EXPECT_EQ(r.given(1), Given{});
        EXPECT_EQ(r.given(2), Given{});
        EXPECT_DOUBLE_EQ(r.read(0), 0.375);
    }
    {
        Roads r;  // a state load
        ASSERT_TRUE(r.roads.host_set(0, 0.75, true, 0));
        r.roads.loaded(0, 0.5);
        EXPECT_EQ(r.given(0), Given{});
        EXPECT_DOUBLE_EQ(r.read(0), 0.5);
    }
}

TEST(ParamRoads, EchoesOfThePluginsValuesAreNotPlayed) {
    Roads r;
    r.roads.plugin_gesture(0, true);
    r.roads.plugin_value(0, 0.6);
    r.roads.plugin_value(0, 0.7);
    // Through a block: the older value of the drag in progress is dropped, twice.
    std::vector<clap_event_param_value_t> events{clapbind::make_param_value(1, 0.6 * 48 - 24),
                                                 clapbind::make_param_value(1, 0.6 * 48 - 24)};
    EXPECT_EQ(r.roads.block(events, 1).size(), 0u);
    EXPECT_DOUBLE_EQ(r.read(0), 0.7);
    // Through the controller on another thread: recorded, then never given.
    ASSERT_TRUE(r.roads.host_set(0, 0.6, false, 0));
    EXPECT_EQ(r.given(2), Given{});
    EXPECT_EQ(r.given(3), Given{});
    EXPECT_DOUBLE_EQ(r.read(0), 0.7) << "the host reads what the plug-in plays";
    // performEdit's echo on the main thread is not even recorded.
    r.roads.performing(0, true);
    r.roads.performed(0, 0.7, 10);
    EXPECT_FALSE(r.roads.host_set(0, 0.7, true, 11));
}

// What a state read holds in place of the plug-in's own values: the host's values from
// when they are set until the call given them returns, and never one the plug-in does
// not get (an echo, one a block's value or its own change overtook), so a late echo of
// a drag made before a state load never brings the drag back into a saved state.
TEST(ParamRoads, AStateHoldsTheHostValuesThePluginGetsAndNoOther) {
    Roads r;
    std::vector<clap_state_now_value_t> ahead;
    const auto ahead_now = [&] {
        r.roads.host_values_ahead(ahead);
        std::vector<std::pair<clap_id, double>> out;
        for (const auto& v : ahead) out.emplace_back(v.id, v.value);
        return out;
    };
    ASSERT_TRUE(r.roads.host_set(1, 0.30, false, 0));
    EXPECT_EQ(ahead_now(), (Given{{7, 1}})) << "as the plug-in will hold it: its step";
    EXPECT_EQ(r.given(0), (Given{{7, 1}}));
    EXPECT_EQ(ahead_now(), (Given{{7, 1}})) << "given to a flush still running";
    r.roads.delivered();
    EXPECT_EQ(ahead_now(), Given{});

    // An echo of the drag in progress, set off the main thread.
    r.roads.plugin_gesture(0, true);
    r.roads.plugin_value(0, 0.6);
    r.roads.plugin_value(0, 0.7);
    ASSERT_TRUE(r.roads.host_set(0, 0.6, false, 0));
    EXPECT_EQ(r.given(2), Given{});
    EXPECT_EQ(r.given(3), Given{});
    EXPECT_EQ(ahead_now(), Given{});
    r.roads.plugin_gesture(0, false);
    // Set while a block carrying the parameter runs: the block's value is played.
    std::vector<clap_event_param_value_t> events{clapbind::make_param_value(1, -6.0)};
    r.roads.block(events, 4);
    ASSERT_TRUE(r.roads.host_set(0, 0.25, false, 0));
    EXPECT_EQ(ahead_now(), (Given{{1, 0.25 * 48 - 24}}));
    EXPECT_EQ(r.given(4), Given{});
    EXPECT_EQ(ahead_now(), Given{});
    EXPECT_DOUBLE_EQ(r.read(0), 0.375);
    // Overtaken by the plug-in's own change before it was given.
    ASSERT_TRUE(r.roads.host_set(0, 0.4, false, 0));
    EXPECT_EQ(ahead_now(), (Given{{1, 0.4 * 48 - 24}}));
    r.roads.plugin_value(0, 0.9);
    EXPECT_EQ(ahead_now(), Given{});
    EXPECT_EQ(r.given(5), Given{});
    EXPECT_EQ(r.given(6), Given{});
    EXPECT_DOUBLE_EQ(r.read(0), 0.9);
}

TEST(ParamRoads, AStepReadsBackAsTheStep) {
    Roads r;
    ASSERT_TRUE(r.roads.host_set(1, 0.30, true, 0));
    EXPECT_DOUBLE_EQ(r.read(1), 1.0 / 3.0);
    EXPECT_EQ(r.given(0), (Given{{7, 1}}));
}

// What the plug-in answers on the main thread: a value it neither had from the host nor
// answered before is its own change, newer than the host value still waiting for it.
TEST(ParamRoads, ThePluginsOwnAnswerIsNewerThanAWaitingHostValue) {
    Roads r;
    r.roads.answered(0, 0.5);
    ASSERT_TRUE(r.roads.host_set(0, 0.2, true, 0));
    r.roads.answered(0, 0.5);
    EXPECT_DOUBLE_EQ(r.read(0), 0.2) << "the plug-in has not changed since the host set";
    r.roads.answered(0, 0.8);  // its editor, after the host value
    EXPECT_DOUBLE_EQ(r.read(0), 0.8);
    EXPECT_EQ(r.given(1), Given{});
    EXPECT_EQ(r.given(2), Given{}) << "the superseded host value never reaches the plug-in";
    // A value a block gave it, answered rounded to a float, is not a change of its own.
    std::vector<clap_event_param_value_t> events{clapbind::make_param_value(1, 0.3 * 48 - 24)};
    r.roads.block(events, 3);
    ASSERT_TRUE(r.roads.host_set(0, 0.9, false, 0));
    r.roads.answered(0, double(float(0.3)));
    EXPECT_DOUBLE_EQ(r.read(0), 0.9);
}

}  // namespace
