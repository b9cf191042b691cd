#include "platform/clap/buffers.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using namespace clapbind;

// Two channels' worth of sample memory in both widths, and the channel
// pointer arrays a host would build over them.
struct Port {
    float f[2][4] = {};
    double d[2][4] = {};
    float* p32[2] = {f[0], f[1]};
    double* p64[2] = {d[0], d[1]};
    clap_audio_buffer buffer{};

    // "32", "64", "both", "none", or "32/64" (channel 0 only 32-bit, channel 1 only 64-bit).
    Port(const std::string& kind, uint32_t channels = 2) {
        buffer.channel_count = channels;
        if (kind == "32" || kind == "both") buffer.data32 = p32;
        if (kind == "64" || kind == "both") buffer.data64 = p64;
        if (kind == "32/64") {
            p32[1] = nullptr;
            p64[0] = nullptr;
            buffer.data32 = p32;
            buffer.data64 = p64;
        }
    }
};

TEST(PairPorts, SampleTypeOfEachCombination) {
    struct Case {
        const char* in;
        const char* out;
        const char* error;  // null: paired
        SampleType type;
    };
    const Case cases[] = {
        {"32", "32", nullptr, SampleType::F32},
        {"both", "32", nullptr, SampleType::F32},
        {"both", "both", nullptr, SampleType::F32},
        {"64", "64", nullptr, SampleType::F64},
        {"both", "64", nullptr, SampleType::F64},
        {"32", "64", kMixedSampleTypes, SampleType::F32},
        {"64", "32", kMixedSampleTypes, SampleType::F32},
        {"32/64", "both", kMixedSampleTypes, SampleType::F32},
        {"none", "32", kNoChannelData, SampleType::F32},
        {"32", "none", kNoChannelData, SampleType::F32},
    };
    for (const Case& c : cases) {
        Port in(c.in), out(c.out);
        auto r = pair_ports(&in.buffer, &out.buffer);
        std::string name = std::string(c.in) + " with " + c.out;
        if (c.error) {
            EXPECT_EQ(r.error(), c.error) << name;
            continue;
        }
        ASSERT_TRUE(r) << name;
        EXPECT_EQ(r->type(), c.type) << name;
    }
}

TEST(PairPorts, OnlySixtyFourBitIsNotF32) {
    Port in("64"), out("64");
    EXPECT_EQ(pair_f32(&in.buffer, &out.buffer).error(), "expected f32 audio");
    auto wide = pair_ports(&in.buffer, &out.buffer);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->output_f32(0), nullptr);  // wrong width answers null, not garbage
    Port both("both");
    auto r = pair_f32(&both.buffer, &both.buffer);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->output_f32(0), both.f[0]);
    // The binding's own refusal comes first.
    Port bad_in("none"), out64("64");
    EXPECT_EQ(pair_f32(&bad_in.buffer, &out64.buffer).error(), kNoChannelData);
}

TEST(PairPorts, ChannelsBeyondASideAreNull) {
    Port in("32", 1), out("32", 2);
    auto r = pair_f32(&in.buffer, &out.buffer);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->input_channels(), 1u);
    EXPECT_EQ(r->output_channels(), 2u);
    EXPECT_EQ(r->input_f32(0), in.f[0]);
    EXPECT_EQ(r->input_f32(1), nullptr);
    EXPECT_EQ(r->output_f32(1), out.f[1]);
    EXPECT_EQ(r->output_f32(2), nullptr);
}

TEST(PairPorts, MissingPortsAndEmptyPorts) {
    Port out("32");
    auto only_out = pair_f32(nullptr, &out.buffer);
    ASSERT_TRUE(only_out);
    EXPECT_EQ(only_out->input_channels(), 0u);
    EXPECT_EQ(only_out->input_f32(0), nullptr);
    EXPECT_EQ(only_out->output_f32(0), out.f[0]);

    auto none = pair_f32(nullptr, nullptr);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->output_channels(), 0u);

    // Zero channels need no data pointers at all.
    Port empty("none", 0);
    auto r = pair_f32(&empty.buffer, &out.buffer);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->input_channels(), 0u);
}

TEST(PairPorts, InPlaceBuffersKeepTheirPointers) {
    Port io("32");
    auto r = pair_f32(&io.buffer, &io.buffer);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->input_f32(1), r->output_f32(1));
}

}  // namespace
