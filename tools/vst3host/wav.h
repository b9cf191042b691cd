// WAV files for the test host: reads PCM (16, 24, 32 bit) and IEEE float (32,
// 64 bit) files, plain or WAVE_FORMAT_EXTENSIBLE, and writes 32-bit float.
// parse/encode work on bytes; read_file/write_file add the file system
// (write_file goes through a temporary file, so a failure leaves the old file).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "base/result.h"

namespace wav {

struct Audio {
    uint32_t rate = 0;
    std::vector<std::vector<float>> channels;  // equal lengths

    size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

inline constexpr uint32_t kMaxChannels = 64;

// Errors name what is wrong: "not a RIFF/WAVE file", "no fmt chunk",
// "unsupported sample format (tag {}, {} bits)", "data chunk runs past the end
// of the file", ...
Result<Audio> parse(std::span<const uint8_t> bytes);
// A WAVE_FORMAT_IEEE_FLOAT file with a fact chunk. Errors: no channels,
// unequal channel lengths, a file over 4 GiB.
Result<std::vector<uint8_t>> encode_float(const Audio& audio);

Result<Audio> read_file(const std::filesystem::path& path);
Status write_file(const std::filesystem::path& path, const Audio& audio);

}  // namespace wav
