#include "tools/vst3host/automation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace {

using automation::Param;
using automation::Point;

TEST(Automation, ScheduleCoversWritableVisibleParametersOnly) {
    const Param params[] = {
        {1, 0, true, false, false},  // continuous
        {2, 3, true, false, false},  // four steps
        {3, 0, true, true, false},   // hidden
        {4, 0, false, false, false}, // not automatable
        {5, 0, true, false, true},   // read-only
        {6, 1, true, false, false},  // toggle
    };
    const uint64_t frames = 192000;
    auto points = automation::schedule(params, frames);
    std::map<uint32_t, std::vector<Point>> by_id;
    for (auto& p : points) by_id[p.id].push_back(p);
    EXPECT_EQ(by_id.size(), 3u);
    for (uint32_t id : {1u, 2u, 6u}) EXPECT_EQ(by_id[id].size(), 4u) << id;

    EXPECT_TRUE(std::is_sorted(points.begin(), points.end(), [](auto& a, auto& b) { return a.frame < b.frame; }));
    EXPECT_LT(points.back().frame, frames);
    // The first point of every parameter shares one frame.
    EXPECT_EQ(by_id[1][0].frame, by_id[2][0].frame);
    EXPECT_EQ(by_id[1][0].frame, by_id[6][0].frame);
    for (auto& p : by_id[1]) {
        EXPECT_GE(p.normalized, 0.2);
        EXPECT_LE(p.normalized, 0.8);
    }
    // Stepped values sit mid-bucket and visit different steps.
    std::set<int> steps;
    for (auto& p : by_id[2]) {
        double bucket = p.normalized * 4;
        EXPECT_DOUBLE_EQ(bucket - std::floor(bucket), 0.5);
        steps.insert(int(bucket));
    }
    EXPECT_EQ(steps.size(), 4u);
}

TEST(Automation, ShortRendersStayInside) {
    const Param params[] = {{1, 0, true, false, false}, {2, 0, true, false, false}};
    for (uint64_t frames : {1ull, 7ull, 100ull}) {
        auto points = automation::schedule(params, frames);
        EXPECT_EQ(points.size(), 8u);
        for (auto& p : points) EXPECT_LT(p.frame, frames);
    }
    EXPECT_TRUE(automation::schedule(params, 0).empty());
}

TEST(Automation, EventsFileRoundTripsExactly) {
    automation::Events e{44100, 333, 1, 1000, {{0, 1, 0.1, -23.999999999999996}, {999, 38, 1.0 / 3.0, 2500.0000000001}}};
    auto back = automation::parse_events(automation::format_events(e));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->rate, 44100u);
    EXPECT_EQ(back->block, 333u);
    EXPECT_EQ(back->channels, 1u);
    EXPECT_EQ(back->frames, 1000u);
    EXPECT_EQ(back->points, e.points);
}

TEST(Automation, EventsFileErrorsNameTheLine) {
    const std::string head = "# vst3host automation 1\nrate,48000\nblock,512\nchannels,2\nframes,100\nframe,id,normalized,plain\n";
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"another file", "frame,id\n", "not a vst3host automation file"},
        {"no rows header", "# vst3host automation 1\nrate,48000\n", "the automation file has no event rows"},
        {"bad key", "# vst3host automation 1\nspeed,3\n", "automation file line 2: cannot read \"speed,3\""},
        {"bad row", head + "1,2,x,4\n", "automation file line 7: cannot read \"1,2,x,4\""},
        {"out of order", head + "5,1,0.5,0\n4,1,0.5,0\n", "automation event 2 is out of order or beyond the render"},
        {"beyond the render", head + "100,1,0.5,0\n", "automation event 1 is out of order or beyond the render"},
        {"no rate", "# vst3host automation 1\nblock,512\nchannels,2\nframe,id,normalized,plain\n",
         "the automation file lacks rate, block or channels"},
    };
    for (const Case& c : cases) {
        auto e = automation::parse_events(c.text);
        ASSERT_FALSE(e) << c.name;
        EXPECT_EQ(e.error(), c.error) << c.name;
    }
}

}  // namespace
