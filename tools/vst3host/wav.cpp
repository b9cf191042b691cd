#include "tools/vst3host/wav.h"

#include <fmt/format.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>

namespace wav {

namespace {

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagExtensible = 0xFFFE;

uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void put_tag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

struct Format {
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t block_align = 0;
    uint16_t bits = 0;
};

float sample_at(const uint8_t* p, const Format& f) {
    if (f.tag == kTagFloat) {
        if (f.bits == 32) return std::bit_cast<float>(u32(p));
        uint64_t lo = u32(p), hi = u32(p + 4);
        return float(std::bit_cast<double>(lo | hi << 32));
    }
    switch (f.bits) {
        case 16: return float(int16_t(u16(p))) / 32768.0f;
        case 24: {
            int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
            return float(v) / 8388608.0f;
        }
        default: return float(double(int32_t(u32(p))) / 2147483648.0);
    }
}

}  // namespace

Result<Audio> parse(std::span<const uint8_t> bytes) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return Error{"not a RIFF/WAVE file"};
    std::optional<Format> format;
    const uint8_t* data = nullptr;
    size_t data_size = 0;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const uint8_t* chunk = bytes.data() + at;
        size_t size = u32(chunk + 4);
        size_t body = at + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || body + size > bytes.size()) return Error{"the fmt chunk is too short"};
            const uint8_t* p = bytes.data() + body;
            Format f{u16(p), u16(p + 2), u32(p + 4), u16(p + 12), u16(p + 14)};
            if (f.tag == kTagExtensible) {
                // The sub-format GUID starts with the plain format tag.
                if (size < 40) return Error{"the extensible fmt chunk is too short"};
                f.tag = u16(p + 24);
            }
            format = f;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (body + size > bytes.size()) return Error{"data chunk runs past the end of the file"};
            data = bytes.data() + body;
            data_size = size;
            break;
        }
        // Chunks are padded to an even size.
        at = body + size + (size & 1);
    }
    if (!format) return Error{"no fmt chunk"};
    if (!data) return Error{"no data chunk"};
    const Format& f = *format;
    bool pcm = f.tag == kTagPcm && (f.bits == 16 || f.bits == 24 || f.bits == 32);
    bool flt = f.tag == kTagFloat && (f.bits == 32 || f.bits == 64);
    if (!pcm && !flt) return Error{fmt::format("unsupported sample format (tag {}, {} bits)", f.tag, f.bits)};
    if (f.channels == 0 || f.channels > kMaxChannels)
        return Error{fmt::format("unsupported channel count {}", f.channels)};
    if (f.rate == 0) return Error{"the sample rate is 0"};
    size_t width = f.bits / 8;
    if (f.block_align != width * f.channels)
        return Error{fmt::format("block alignment {} does not fit {} channels of {} bits", f.block_align, f.channels, f.bits)};
    if (data_size % f.block_align != 0) return Error{"the data chunk ends inside a frame"};

    Audio audio;
    audio.rate = f.rate;
    size_t frames = data_size / f.block_align;
    audio.channels.assign(f.channels, std::vector<float>(frames));
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < f.channels; ++c) audio.channels[c][i] = sample_at(data + i * f.block_align + c * width, f);
    return audio;
}

Result<std::vector<uint8_t>> encode_float(const Audio& audio) {
    size_t channels = audio.channels.size();
    if (channels == 0 || channels > kMaxChannels) return Error{fmt::format("cannot write {} channels", channels)};
    size_t frames = audio.frames();
    for (auto& c : audio.channels)
        if (c.size() != frames) return Error{"channels of unequal length"};
    if (audio.rate == 0) return Error{"the sample rate is 0"};
    uint64_t data_size = uint64_t(frames) * channels * 4;
    if (data_size > 0xFFFFFFFFull - 64) return Error{"the audio is too long for a WAV file"};

    std::vector<uint8_t> out;
    out.reserve(size_t(data_size) + 58);
    put_tag(out, "RIFF");
    put32(out, uint32_t(4 + 26 + 12 + 8 + data_size));
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put32(out, 18);
    put16(out, kTagFloat);
    put16(out, uint32_t(channels));
    put32(out, audio.rate);
    put32(out, uint32_t(audio.rate * channels * 4));
    put16(out, uint32_t(channels * 4));
    put16(out, 32);
    put16(out, 0);
    put_tag(out, "fact");
    put32(out, 4);
    put32(out, uint32_t(frames));
    put_tag(out, "data");
    put32(out, uint32_t(data_size));
    for (size_t i = 0; i < frames; ++i)
        for (size_t c = 0; c < channels; ++c) put32(out, std::bit_cast<uint32_t>(audio.channels[c][i]));
    return out;
}

Result<Audio> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Error{fmt::format("could not open {}", path.string())};
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return Error{fmt::format("could not read {}", path.string())};
    auto audio = parse(bytes);
    if (!audio) return Error{fmt::format("{}: {}", path.string(), audio.error())};
    return audio;
}

Status write_file(const std::filesystem::path& path, const Audio& audio) {
    auto bytes = encode_float(audio);
    if (!bytes) return Error{bytes.error()};
    std::filesystem::path temp = path;
    temp += ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return Error{fmt::format("could not create {}", temp.string())};
        out.write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            return Error{fmt::format("could not write {}", temp.string())};
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        return Error{fmt::format("could not replace {}: {}", path.string(), ec.message())};
    }
    return {};
}

}  // namespace wav
