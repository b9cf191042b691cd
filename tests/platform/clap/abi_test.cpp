// The layouts are checked by static_asserts in the headers; including them all
// here makes every one of them part of the build. What remains are the values
// a host compares at run time.
#include "platform/clap/clap.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

TEST(ClapAbi, VersionIs122AndCompatibilityFollowsTheMajor) {
    EXPECT_EQ(CLAP_VERSION.major, 1u);
    EXPECT_EQ(CLAP_VERSION.minor, 2u);
    EXPECT_EQ(CLAP_VERSION.revision, 2u);
    EXPECT_TRUE(clap_version_is_compatible(CLAP_VERSION));
    EXPECT_TRUE(clap_version_is_compatible({1, 0, 0}));
    EXPECT_TRUE(clap_version_is_compatible({2, 0, 0}));
    EXPECT_FALSE(clap_version_is_compatible({0, 26, 0}));
    EXPECT_TRUE(clap_version_lt({1, 1, 9}, CLAP_VERSION));
    EXPECT_TRUE(clap_version_ge(CLAP_VERSION, {1, 2, 2}));
    EXPECT_FALSE(clap_version_lt(CLAP_VERSION, CLAP_VERSION));
}

TEST(ClapAbi, IdStringsAreTheOnesHostsAskFor) {
    struct Case {
        const char* got;
        const char* want;
    };
    const Case cases[] = {
        {CLAP_PLUGIN_FACTORY_ID, "clap.plugin-factory"},
        {CLAP_EXT_AUDIO_PORTS, "clap.audio-ports"},
        {CLAP_EXT_NOTE_PORTS, "clap.note-ports"},
        {CLAP_EXT_LATENCY, "clap.latency"},
        {CLAP_EXT_TAIL, "clap.tail"},
        {CLAP_EXT_PARAMS, "clap.params"},
        {CLAP_EXT_STATE, "clap.state"},
        {CLAP_EXT_GUI, "clap.gui"},
        {CLAP_EXT_TIMER_SUPPORT, "clap.timer-support"},
        {CLAP_EXT_LOG, "clap.log"},
        {CLAP_EXT_THREAD_CHECK, "clap.thread-check"},
        {CLAP_EXT_TRACK_INFO, "clap.track-info/1"},
        {CLAP_EXT_TRACK_INFO_COMPAT, "clap.track-info.draft/1"},
        {CLAP_EXT_CONTEXT_MENU, "clap.context-menu/1"},
        {CLAP_EXT_CONTEXT_MENU_COMPAT, "clap.context-menu.draft/0"},
        {CLAP_EXT_PRESET_LOAD, "clap.preset-load/2"},
        {CLAP_EXT_PRESET_LOAD_COMPAT, "clap.preset-load.draft/2"},
        {CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, "audio-effect"},
        {CLAP_PLUGIN_FEATURE_DISTORTION, "distortion"},
        {CLAP_PLUGIN_FEATURE_STEREO, "stereo"},
        {CLAP_PORT_STEREO, "stereo"},
        {CLAP_PORT_MONO, "mono"},
        {CLAP_WINDOW_API_WIN32, "win32"},
        {CLAP_WINDOW_API_COCOA, "cocoa"},
        {CLAP_WINDOW_API_X11, "x11"},
        {CLAP_WINDOW_API_WAYLAND, "wayland"},
    };
    for (const Case& c : cases) EXPECT_STREQ(c.got, c.want);
}

TEST(ClapAbi, ConstantsHostsExchange) {
    EXPECT_EQ(CLAP_INVALID_ID, 0xFFFFFFFFu);
    EXPECT_EQ(CLAP_EVENT_PARAM_VALUE, 5);
    EXPECT_EQ(CLAP_EVENT_PARAM_GESTURE_BEGIN, 7);
    EXPECT_EQ(CLAP_EVENT_PARAM_GESTURE_END, 8);
    EXPECT_EQ(CLAP_EVENT_TRANSPORT, 9);
    EXPECT_EQ(CLAP_EVENT_MIDI2, 12);
    EXPECT_EQ(CLAP_PROCESS_CONTINUE_IF_NOT_QUIET, 2);
    EXPECT_EQ(CLAP_PROCESS_SLEEP, 4);
    EXPECT_EQ(CLAP_PARAM_IS_AUTOMATABLE, 0x20u);
    EXPECT_EQ(CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_ENUM | CLAP_PARAM_IS_AUTOMATABLE, 0x10021u);
    EXPECT_EQ(CLAP_PARAM_IS_HIDDEN, 0x4u);
    EXPECT_EQ(CLAP_PARAM_RESCAN_VALUES, 1u);
    EXPECT_EQ(CLAP_LOG_ERROR, 3);
    EXPECT_EQ(CLAP_LOG_HOST_MISBEHAVING, 5);
    EXPECT_EQ(CLAP_LOG_PLUGIN_MISBEHAVING, 6);
    EXPECT_EQ(CLAP_AUDIO_PORT_IS_MAIN, 1u);
    EXPECT_EQ(CLAP_BEATTIME_FACTOR, int64_t(2147483648));
    EXPECT_EQ(CLAP_NAME_SIZE, 256u);
    EXPECT_EQ(CLAP_PATH_SIZE, 1024u);
}

}  // namespace
