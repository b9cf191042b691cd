// Our own declarations of the VST 3 ABI: base types, result codes, interface
// ids and strings. Every other header under platform/vst3/ includes this one.
// Layouts follow VST 3's Windows x64 conventions (COM-compatible ids, natural
// alignment); nothing here has behaviour beyond constexpr helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Interface methods use the COM calling convention; on x64 it is the only one.
#if defined(_WIN32)
#define VST3_API __stdcall
#define VST3_EXPORT __declspec(dllexport)
#else
#define VST3_API
#define VST3_EXPORT __attribute__((visibility("default")))
#endif

namespace vst3 {

using int8 = int8_t;
using uint8 = uint8_t;
using int16 = int16_t;
using uint16 = uint16_t;
using int32 = int32_t;
using uint32 = uint32_t;
using int64 = int64_t;
using uint64 = uint64_t;
using char8 = char;
using char16 = char16_t;
using TChar = char16;
using TBool = uint8;
using tresult = int32;
using FIDString = const char8*;

using TSamples = int64;
using TQuarterNotes = double;
using ParamID = uint32;
using ParamValue = double;
using UnitID = int32;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using SpeakerArrangement = uint64;
using Sample32 = float;
using Sample64 = double;
using SampleRate = double;

// 128 UTF-16 code units, NUL-terminated.
using String128 = TChar[128];

// The 16 bytes of an interface or class id as they lie in memory.
using TUID = char[16];

// Windows (COM) values of tresult.
inline constexpr tresult kNoInterface = static_cast<tresult>(0x80004002);
inline constexpr tresult kResultOk = 0;
inline constexpr tresult kResultTrue = kResultOk;
inline constexpr tresult kResultFalse = 1;
inline constexpr tresult kInvalidArgument = static_cast<tresult>(0x80070057);
inline constexpr tresult kNotImplemented = static_cast<tresult>(0x80004001);
inline constexpr tresult kInternalError = static_cast<tresult>(0x80004005);
inline constexpr tresult kNotInitialized = static_cast<tresult>(0x8000FFFF);
inline constexpr tresult kOutOfMemory = static_cast<tresult>(0x8007000E);

// An id in memory order. VST 3 writes ids as four 32-bit words; on Windows
// the first word and the two halves of the second are stored little-endian
// (the GUID layout), the last two words big-endian.
struct Uid {
    uint8 bytes[16];

    static constexpr Uid from_words(uint32 l1, uint32 l2, uint32 l3, uint32 l4) {
        return Uid{{
            uint8(l1), uint8(l1 >> 8), uint8(l1 >> 16), uint8(l1 >> 24),
            uint8(l2 >> 16), uint8(l2 >> 24), uint8(l2), uint8(l2 >> 8),
            uint8(l3 >> 24), uint8(l3 >> 16), uint8(l3 >> 8), uint8(l3),
            uint8(l4 >> 24), uint8(l4 >> 16), uint8(l4 >> 8), uint8(l4),
        }};
    }
    // True when the 16 bytes at p are this id; a null p is no id.
    bool matches(const void* p) const { return p && std::memcmp(p, bytes, 16) == 0; }
    void copy_to(TUID out) const { std::memcpy(out, bytes, 16); }
    // The id as queryInterface takes it.
    const char* tuid() const { return reinterpret_cast<const char*>(bytes); }
    friend constexpr bool operator==(const Uid&, const Uid&) = default;
};

// The id of interface I, as declared beside it.
template <class I>
constexpr const Uid& iid_of() {
    return I::iid;
}

}  // namespace vst3

static_assert(sizeof(vst3::String128) == 256);
static_assert(sizeof(vst3::TUID) == 16);
static_assert(sizeof(vst3::Uid) == 16);
