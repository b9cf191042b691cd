// Pairing one audio input port with one output port for processing: decides
// the sample type both sides share (32-bit preferred), refuses channels with
// no data and pairs that mix 32-bit with 64-bit, and gives channel pointers by
// index (null for a channel the side lacks).
//
//   auto pair = clapbind::pair_f32(p->audio_inputs_count ? &p->audio_inputs[0] : nullptr,
//                                  p->audio_outputs_count ? &p->audio_outputs[0] : nullptr);
//   if (!pair) return fail(pair.error());   // binding error or "expected f32 audio"
//
// [audio-thread] no allocation on success, no lock; the error path builds a text.
#pragma once

#include <cstdint>

#include "base/result.h"
#include "platform/clap/process.h"

namespace clapbind {

enum class SampleType : uint8_t { F32, F64 };

inline constexpr const char* kNoChannelData = "audio channel has neither 32-bit nor 64-bit data";
inline constexpr const char* kMixedSampleTypes = "audio buffers mix 32-bit and 64-bit channels";
inline constexpr const char* kExpectedF32 = "expected f32 audio";

// An input and an output port resolved to one sample type. Channel k of a side
// is null when k is at or beyond that side's channel count.
class AudioPortPair {
public:
    SampleType type() const noexcept { return type_; }
    uint32_t input_channels() const noexcept { return in_count_; }
    uint32_t output_channels() const noexcept { return out_count_; }

    // Null as well when the pair is 64-bit (the plug-in processes 32-bit only).
    const float* input_f32(uint32_t k) const noexcept { return is32(k, in_count_) ? in_->data32[k] : nullptr; }
    float* output_f32(uint32_t k) const noexcept { return is32(k, out_count_) ? out_->data32[k] : nullptr; }

private:
    friend Result<AudioPortPair> pair_ports(const clap_audio_buffer*, const clap_audio_buffer*);
    SampleType type_ = SampleType::F32;
    const clap_audio_buffer* in_ = nullptr;
    const clap_audio_buffer* out_ = nullptr;
    uint32_t in_count_ = 0;
    uint32_t out_count_ = 0;

    bool is32(uint32_t k, uint32_t n) const noexcept { return type_ == SampleType::F32 && k < n; }
};

// Pairs `in` and `out` (either may be null: a missing port has no channels).
// Every channel must carry a 32-bit or a 64-bit pointer (kNoChannelData); the
// pair is F32 when every channel of both sides has 32-bit data, F64 when every
// one has 64-bit data, and refused when neither holds (kMixedSampleTypes).
// Without any channel the pair is F32 and empty.
Result<AudioPortPair> pair_ports(const clap_audio_buffer* in, const clap_audio_buffer* out);

// pair_ports, then kExpectedF32 when the pair is 64-bit only.
Result<AudioPortPair> pair_f32(const clap_audio_buffer* in, const clap_audio_buffer* out);

}  // namespace clapbind
