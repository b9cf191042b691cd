#include "tools/vst3host/wav.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A WAV file built by hand: header, fmt body, optional extra chunks, data.
struct Builder {
    std::vector<uint8_t> bytes;
    void tag(const char* t) { bytes.insert(bytes.end(), t, t + 4); }
    void u16(uint32_t v) {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
    }
    void u32(uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void raw(std::vector<uint8_t> b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
};

std::vector<uint8_t> wav_file(uint16_t tag, uint16_t channels, uint16_t bits, std::vector<uint8_t> data,
                              bool extensible = false, std::vector<uint8_t> extra_chunk = {}) {
    Builder b;
    b.tag("RIFF");
    b.u32(0);  // readers ignore the RIFF size
    b.tag("WAVE");
    b.tag("fmt ");
    b.u32(extensible ? 40 : 16);
    b.u16(extensible ? 0xFFFE : tag);
    b.u16(channels);
    b.u32(44100);
    b.u32(44100u * channels * bits / 8);
    b.u16(channels * bits / 8);
    b.u16(bits);
    if (extensible) {
        b.u16(22);
        b.u16(bits);
        b.u32(0);
        b.u16(tag);
        b.raw(std::vector<uint8_t>(14, 0));
    }
    b.raw(extra_chunk);
    b.tag("data");
    b.u32(uint32_t(data.size()));
    b.raw(data);
    return b.bytes;
}

TEST(Wav, ReadsEachSampleFormat) {
    struct Case {
        const char* name;
        uint16_t tag, bits;
        bool extensible;
        std::vector<uint8_t> data;
        std::vector<float> want;
    };
    const Case cases[] = {
        {"pcm 16", 1, 16, false, {0x00, 0x80, 0xFF, 0x7F, 0x00, 0x40}, {-1.0f, 32767.0f / 32768.0f, 0.5f}},
        {"pcm 24", 1, 24, false, {0x00, 0x00, 0x80, 0x00, 0x00, 0xC0, 0xFF, 0xFF, 0x7F}, {-1.0f, -0.5f, 8388607.0f / 8388608.0f}},
        {"pcm 32", 1, 32, false, {0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x40}, {-1.0f, 0.5f}},
        {"float 32", 3, 32, false, {0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0xBF}, {0.5f, -1.0f}},
        {"float 64", 3, 64, false, {0, 0, 0, 0, 0, 0, 0xE0, 0x3F}, {0.5f}},
        {"extensible pcm 24", 1, 24, true, {0x00, 0x00, 0x40}, {0.5f}},
        {"extensible float", 3, 32, true, {0x00, 0x00, 0x80, 0x3E}, {0.25f}},
    };
    for (const Case& c : cases) {
        auto audio = wav::parse(wav_file(c.tag, 1, c.bits, c.data, c.extensible));
        ASSERT_TRUE(audio) << c.name << ": " << audio.error();
        EXPECT_EQ(audio->rate, 44100u) << c.name;
        ASSERT_EQ(audio->channels.size(), 1u) << c.name;
        EXPECT_EQ(audio->channels[0], c.want) << c.name;
    }
}

TEST(Wav, InterleavedChannelsAndPaddedChunks) {
    // A LIST chunk of odd size comes with a pad byte before the data chunk.
    std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    auto audio = wav::parse(wav_file(1, 2, 16, {0x00, 0x40, 0x00, 0xC0, 0x00, 0x20, 0x00, 0xE0}, false, list));
    ASSERT_TRUE(audio) << audio.error();
    ASSERT_EQ(audio->channels.size(), 2u);
    EXPECT_EQ(audio->channels[0], (std::vector<float>{0.5f, 0.25f}));
    EXPECT_EQ(audio->channels[1], (std::vector<float>{-0.5f, -0.25f}));
}

TEST(Wav, RefusesBrokenFilesWithAReason) {
    auto good = wav_file(1, 1, 16, {1, 0, 2, 0});
    auto truncated = good;
    truncated.pop_back();
    auto no_data = good;
    no_data.resize(good.size() - 12);
    auto partial = wav_file(1, 2, 16, {1, 0, 2, 0, 3, 0});
    auto misaligned = good;
    misaligned[32] = 3;  // block align
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    const Case cases[] = {
        {"empty", {}, "not a RIFF/WAVE file"},
        {"not RIFF", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, "not a RIFF/WAVE file"},
        {"no chunks", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, "no fmt chunk"},
        {"no data chunk", no_data, "no data chunk"},
        {"data past the end", truncated, "data chunk runs past the end of the file"},
        {"8-bit", wav_file(1, 1, 8, {1, 2}), "unsupported sample format (tag 1, 8 bits)"},
        {"ADPCM", wav_file(2, 1, 16, {1, 2}), "unsupported sample format (tag 2, 16 bits)"},
        {"no channels", wav_file(1, 0, 16, {}), "unsupported channel count 0"},
        {"bad block alignment", misaligned, "block alignment 3 does not fit 1 channels of 16 bits"},
        {"partial frame", partial, "the data chunk ends inside a frame"},
    };
    for (const Case& c : cases) {
        auto audio = wav::parse(c.bytes);
        ASSERT_FALSE(audio) << c.name;
        EXPECT_EQ(audio.error(), c.error) << c.name;
    }
}

TEST(Wav, FloatFilesRoundTripExactly) {
    wav::Audio a;
    a.rate = 96000;
    a.channels = {{0.0f, -0.0f, 1e-40f, 0.123456789f}, {1.0f, -1.5f, 3e38f, -7e-8f}};
    auto bytes = wav::encode_float(a);
    ASSERT_TRUE(bytes);
    auto back = wav::parse(*bytes);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->rate, 96000u);
    ASSERT_EQ(back->channels.size(), 2u);
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(std::memcmp(&a.channels[c][i], &back->channels[c][i], 4), 0) << c << " " << i;
}

TEST(Wav, AFailedWriteLeavesTheOldFile) {
    auto dir = std::filesystem::temp_directory_path() / "vst3host_wav_test";
    std::filesystem::create_directories(dir);
    auto file = dir / "keep.wav";
    {
        std::ofstream out(file, std::ios::binary);
        out << "old";
    }
    wav::Audio uneven;
    uneven.rate = 48000;
    uneven.channels = {{0.0f, 1.0f}, {0.0f}};
    EXPECT_FALSE(wav::write_file(file, uneven));
    EXPECT_EQ(std::filesystem::file_size(file), 3u);
    EXPECT_FALSE(std::filesystem::exists(dir / "keep.wav.part"));
    EXPECT_FALSE(wav::write_file(dir / "missing" / "x.wav", wav::Audio{48000, {{0.0f}}}));

    wav::Audio fine{48000, {{0.25f, -0.25f}}};
    ASSERT_TRUE(wav::write_file(file, fine));
    auto back = wav::read_file(file);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->channels, fine.channels);
    std::filesystem::remove_all(dir);
}

}  // namespace
