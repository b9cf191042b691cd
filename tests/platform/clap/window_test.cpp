#include "platform/clap/window.h"

#include <gtest/gtest.h>

namespace {

using namespace clapbind;

TEST(NativeWindow, KnownApisWithAHandle) {
    int dummy = 0;
    clap_window w{};
    w.api = CLAP_WINDOW_API_WIN32;
    w.win32 = &dummy;
    auto r = native_window(&w);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->api, WindowApi::Win32);
    EXPECT_EQ(r->handle, &dummy);

    w.api = "cocoa";
    w.cocoa = &dummy;
    ASSERT_TRUE(native_window(&w));
    EXPECT_EQ(native_window(&w)->api, WindowApi::Cocoa);

    clap_window x{};
    x.api = "x11";
    x.x11 = 0x3a00007;
    auto rx = native_window(&x);
    ASSERT_TRUE(rx);
    EXPECT_EQ(rx->api, WindowApi::X11);
    EXPECT_EQ(rx->xid, 0x3a00007u);
}

TEST(NativeWindow, RefusedWindows) {
    int dummy = 0;
    struct Case {
        const char* name;
        const char* api;
        void* handle;
    };
    const Case cases[] = {
        {"null handle", "win32", nullptr}, {"wayland", "wayland", &dummy}, {"null api", nullptr, &dummy},
        {"case differs", "Win32", &dummy},  {"longer api", "win32 ", &dummy},
    };
    for (const Case& c : cases) {
        clap_window w{};
        w.api = c.api;
        w.ptr = c.handle;
        EXPECT_EQ(native_window(&w).error(), "host window has no usable handle") << c.name;
    }
    EXPECT_EQ(native_window(nullptr).error(), "host window has no usable handle");
}

TEST(NativeWindow, Win32ApiMatchIsExact) {
    EXPECT_TRUE(is_win32_api("win32"));
    EXPECT_FALSE(is_win32_api("win3"));
    EXPECT_FALSE(is_win32_api("win32x"));
    EXPECT_FALSE(is_win32_api(nullptr));
}

}  // namespace
