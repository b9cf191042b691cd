// The module glue as a Windows host meets it: LoadLibraryW, the three
// exports, the module's own path given to the CLAP entry, the 20 ms thread
// timer driven by the host's message loop, and ExitDll.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/vst3/vst3.h"

namespace {

using namespace vst3;

std::wstring module_file() {
    wchar_t exe[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path(exe, n);
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"vst3_fake_module.vst3";
}

struct Dll {
    Dll() : handle(LoadLibraryW(module_file().c_str())) {}
    ~Dll() {
        if (handle) FreeLibrary(handle);
    }
    template <class F>
    F get(const char* name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
    }
    HMODULE handle;
};

void pump_messages_for(std::chrono::milliseconds span) {
    auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

TEST(ModuleWin32, LoadsScansRunsTimersAndUnloads) {
    Dll dll;
    ASSERT_NE(dll.handle, nullptr);
    auto get_factory = dll.get<IPluginFactory*(VST3_API*)()>("GetPluginFactory");
    auto init_dll = dll.get<bool (*)()>("InitDll");
    auto exit_dll = dll.get<bool (*)()>("ExitDll");
    ASSERT_TRUE(get_factory && init_dll && exit_dll);
    auto inits = dll.get<int (*)()>("fake_entry_inits");
    auto deinits = dll.get<int (*)()>("fake_entry_deinits");
    auto live = dll.get<int (*)()>("fake_live");
    auto init_path = dll.get<int (*)(char*, int)>("fake_init_path");
    auto set_timer = dll.get<void (*)(uint32_t)>("fake_set_timer_period");
    auto timer_fires = dll.get<int (*)()>("fake_timer_fires");
    ASSERT_TRUE(inits && deinits && live && init_path && set_timer && timer_fires);

    ASSERT_TRUE(init_dll());
    EXPECT_EQ(inits(), 0);
    IPluginFactory* factory = get_factory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(inits(), 1);
    char path[1024];
    init_path(path, sizeof path);
    std::string p(path);
    EXPECT_NE(p.find(":\\"), std::string::npos) << p;
    EXPECT_NE(p.find("vst3_fake_module.vst3"), std::string::npos) << p;

    ASSERT_EQ(factory->countClasses(), 1);
    PClassInfo info;
    ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
    EXPECT_STREQ(info.name, "Morvex");

    set_timer(16);
    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(info.cid, IComponent::iid.tuid(), &obj), kResultOk);
    auto* component = static_cast<IComponent*>(obj);
    ASSERT_EQ(component->initialize(nullptr), kResultOk);
    EXPECT_EQ(live(), 1);

    pump_messages_for(std::chrono::milliseconds(400));
    int fires = timer_fires();
    EXPECT_GE(fires, 3) << "the host's message loop drives the plug-in's timer";
    EXPECT_LE(fires, 400 / 30 + 1) << "never more often than every 30 ms";

    component->terminate();
    component->release();
    EXPECT_EQ(live(), 0);
    factory->release();
    EXPECT_TRUE(exit_dll());
    EXPECT_EQ(deinits(), 1);
    EXPECT_FALSE(exit_dll()) << "ExitDll without InitDll";
    EXPECT_EQ(deinits(), 1);
    // No timer may fire into an unloaded module.
    pump_messages_for(std::chrono::milliseconds(60));
    EXPECT_EQ(timer_fires(), fires);
}

}  // namespace
