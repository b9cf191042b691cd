#include "platform/clap/buffers.h"

namespace clapbind {
namespace {

constexpr unsigned kHas32 = 1;
constexpr unsigned kHas64 = 2;

// The sample types every channel of `b` offers, narrowed into `mask`; false
// when a channel has none.
bool narrow(const clap_audio_buffer* b, unsigned& mask) noexcept {
    if (!b) return true;
    for (uint32_t k = 0; k < b->channel_count; ++k) {
        unsigned has = 0;
        if (b->data32 && b->data32[k]) has |= kHas32;
        if (b->data64 && b->data64[k]) has |= kHas64;
        if (!has) return false;
        mask &= has;
    }
    return true;
}

}  // namespace

Result<AudioPortPair> pair_ports(const clap_audio_buffer* in, const clap_audio_buffer* out) {
    unsigned mask = kHas32 | kHas64;
    if (!narrow(in, mask) || !narrow(out, mask)) return Error{kNoChannelData};
    if (!mask) return Error{kMixedSampleTypes};
    AudioPortPair pair;
    pair.type_ = (mask & kHas32) ? SampleType::F32 : SampleType::F64;
    pair.in_ = in;
    pair.out_ = out;
    pair.in_count_ = in ? in->channel_count : 0;
    pair.out_count_ = out ? out->channel_count : 0;
    return pair;
}

Result<AudioPortPair> pair_f32(const clap_audio_buffer* in, const clap_audio_buffer* out) {
    auto pair = pair_ports(in, out);
    if (pair && pair->type() != SampleType::F32) return Error{kExpectedF32};
    return pair;
}

}  // namespace clapbind
