// What a VST 3 host built with another compiler relies on: interface ids in
// memory order, result codes, and the vtable slots it calls by number.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/vst3/vst3.h"

namespace {

using namespace vst3;

TEST(Abi, InterfaceIdsAreInComOrder) {
    // FUnknown is IUnknown: {00000000-0000-0000-C000-000000000046}.
    const uint8_t unknown[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    EXPECT_EQ(std::memcmp(FUnknown::iid.bytes, unknown, 16), 0);
    // IComponent {E831FF31-F2D5-4301-928E-BBEE25697802}.
    const uint8_t component[16] = {0x31, 0xFF, 0x31, 0xE8, 0xD5, 0xF2, 0x01, 0x43,
                                   0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
    EXPECT_EQ(std::memcmp(IComponent::iid.bytes, component, 16), 0);
}

TEST(Abi, ResultCodesHaveTheirWindowsValues) {
    EXPECT_EQ(kResultOk, 0);
    EXPECT_EQ(kResultFalse, 1);
    EXPECT_EQ(uint32(kNoInterface), 0x80004002u);
    EXPECT_EQ(uint32(kInvalidArgument), 0x80070057u);
    EXPECT_EQ(uint32(kNotImplemented), 0x80004001u);
    EXPECT_EQ(uint32(kInternalError), 0x80004005u);
    EXPECT_EQ(uint32(kNotInitialized), 0x8000FFFFu);
    EXPECT_EQ(uint32(kOutOfMemory), 0x8007000Eu);
}

TEST(Abi, SpeakerArrangements) {
    EXPECT_EQ(speaker::kStereo, 3u);
    EXPECT_EQ(speaker::kMono, 1u << 19);
    EXPECT_EQ(speaker::channel_count(speaker::kStereo), 2);
    EXPECT_EQ(speaker::channel_count(speaker::kMono), 1);
    EXPECT_EQ(speaker::channel_count(0x3F), 6);
}

// An interface is its vtable pointer and nothing else.
static_assert(sizeof(FUnknown) == sizeof(void*));
static_assert(sizeof(IPluginFactory3) == sizeof(void*));
static_assert(sizeof(IComponent) == sizeof(void*));
static_assert(sizeof(IAudioProcessor) == sizeof(void*));
static_assert(sizeof(IEditController) == sizeof(void*));
static_assert(sizeof(IPlugView) == sizeof(void*));

TEST(Abi, StringsAreSixteenBitUnits) {
    EXPECT_EQ(sizeof(TChar), 2u);
    EXPECT_EQ(sizeof(String128), 256u);
    EXPECT_EQ(sizeof(TBool), 1u);
    EXPECT_EQ(sizeof(tresult), 4u);
}

}  // namespace
