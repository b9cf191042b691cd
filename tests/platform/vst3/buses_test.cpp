// The bus map alone, over ports a table describes: which arrangements each port takes,
// what a mixed main pair becomes, and what the host reads of each bus.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "platform/vst3/buses.h"
#include "platform/vst3/strings.h"

namespace {

using namespace vst3;

// One row of the port table: its direction, its channel count, and whether it carries
// CLAP_AUDIO_PORT_IS_MAIN.
struct Port {
    bool input;
    uint32_t channels;
    bool main;
};
// Held in a global because the two callbacks below get no context beyond an unused plugin pointer.
// map_of replaces it before each read.
std::vector<Port> g_ports;

// Counts only ports of the asked direction, so inputs and outputs each have their own index space.
uint32_t CLAP_ABI ports_count(const clap_plugin_t*, bool is_input) {
    uint32_t n = 0;
    for (const Port& p : g_ports) n += p.input == is_input;
    return n;
}
bool CLAP_ABI ports_get(const clap_plugin_t*, uint32_t index, bool is_input, clap_audio_port_info_t* info) {
    for (const Port& p : g_ports) {
        // index counts down only on ports of the asked direction. With {in, in, out}, output index
        // 0 skips both inputs untouched and matches the output.
        if (p.input != is_input || index-- != 0) continue;
        *info = {};
        info->id = is_input ? 10 : 20;
        info->channel_count = p.channels;
        info->flags = p.main ? uint32_t(CLAP_AUDIO_PORT_IS_MAIN) : 0u;
        info->in_place_pair = CLAP_INVALID_ID;
        std::snprintf(info->name, sizeof info->name, "%s", p.main ? "Main" : "Side");
        return true;
    }
    return false;
}
const clap_plugin_audio_ports_t kPorts = {ports_count, ports_get};

// The plugin pointer is null because ports_count and ports_get ignore it.
BusMap map_of(std::vector<Port> ports) {
    g_ports = std::move(ports);
    BusMap m;
    m.read(nullptr, &kPorts);
    return m;
}

TEST(BusMap, ArrangementsEachPortTakes) {
    using namespace speaker;
    struct Case {
        const char* name;
        std::vector<Port> ports;
        std::vector<SpeakerArrangement> ins, outs;
        tresult want;
        // The arrangement input bus 0 reports after arrange, whether the request was accepted or
        // refused.
        SpeakerArrangement in0_after;
    };
    const SpeakerArrangement quad = default_arrangement(4);
    const Case cases[] = {
        {"stereo both ways", {{true, 2, true}, {false, 2, true}}, {kStereo}, {kStereo}, kResultOk, kStereo},
        {"mono both ways on stereo ports", {{true, 2, true}, {false, 2, true}}, {kMono}, {kMono}, kResultOk, kMono},
        {"mono in, stereo out: adapted to the output", {{true, 2, true}, {false, 2, true}}, {kMono}, {kStereo},
         kResultFalse, kStereo},
        {"stereo on a mono port", {{true, 1, true}, {false, 1, true}}, {kStereo}, {kStereo}, kResultFalse, kMono},
        {"a wider port keeps its layout", {{true, 4, true}, {false, 4, true}}, {quad}, {quad}, kResultOk, quad},
        {"a wider port refuses stereo", {{true, 4, true}, {false, 4, true}}, {kStereo}, {kStereo}, kResultFalse, quad},
        {"more buses than ports", {{true, 2, true}, {false, 2, true}}, {kStereo, kStereo}, {kStereo}, kResultFalse,
         kStereo},
    };
    // Builds a fresh map for each case, so an arrangement taken in one case cannot carry into the
    // next.
    for (const Case& c : cases) {
        BusMap m = map_of(c.ports);
        EXPECT_EQ(m.arrange(c.ins.data(), int32(c.ins.size()), c.outs.data(), int32(c.outs.size())), c.want) << c.name;
        SpeakerArrangement a = 0;
        ASSERT_EQ(m.arrangement(kInput, 0, a), kResultOk) << c.name;
        EXPECT_EQ(a, c.in0_after) << c.name;
    }
}

TEST(BusMap, WhatTheHostReadsOfEachBus) {
    // Two inputs (a stereo main and a mono side) and one stereo main output, so the input side has
    // an aux bus to read.
    BusMap m = map_of({{true, 2, true}, {true, 1, false}, {false, 2, true}});
    EXPECT_EQ(m.count(kAudio, kInput), 2);
    EXPECT_EQ(m.count(kAudio, kOutput), 1);
    EXPECT_EQ(m.count(kEvent, kInput), 0);
    BusInfo info{};
    ASSERT_EQ(m.info(kAudio, kInput, 1, info), kResultOk);
    EXPECT_EQ(info.bus_type, kAux);
    EXPECT_EQ(info.flags, 0u) << "an aux bus starts inactive";
    EXPECT_EQ(info.channel_count, 1);
    EXPECT_EQ(utf16::to_utf8(utf16::view(info.name, 128)), "Side");
    ASSERT_EQ(m.info(kAudio, kOutput, 0, info), kResultOk);
    EXPECT_EQ(info.flags, uint32(BusInfo::kDefaultActive));
    // Index 1 is one past the single output bus.
    EXPECT_EQ(m.info(kAudio, kOutput, 1, info), kInvalidArgument);
    EXPECT_EQ(m.info(kAudio, kInput, -1, info), kInvalidArgument);
    EXPECT_FALSE(m.inputs()[1].active);
    EXPECT_EQ(m.activate(kAudio, kInput, 1, 1), kResultOk);
    EXPECT_TRUE(m.inputs()[1].active);
    EXPECT_EQ(m.activate(kEvent, kInput, 0, 1), kInvalidArgument);
    // An empty table gives a map with no audio buses.
    EXPECT_EQ(map_of({}).count(kAudio, kInput), 0);
}

}  // namespace
