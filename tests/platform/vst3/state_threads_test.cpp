// Morvex behind the adapter, saved from a thread of the host's other than the main
// one (a background save) while the main thread opens and closes the editor and runs
// its timer: every getState is the plug-in's state as of now, a setState from there is
// refused with one log line, nothing races, and the editor still opens. And saves from a
// worker while the main thread waits for it: none waits for the main thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host_objects.h"
#include "platform/vst3/module.h"
#include "platform/vst3/view.h"
#include "platform/vst3/vst3.h"
#include "platform/win32/shell.h"
#include "plugin/entry.h"
#include "tests/plugin/editor_host.h"

namespace {

using namespace vst3;

TEST(StateThreads, GetStateFromAnotherThreadWhileTheEditorOpensAndCloses) {
    testhost::ManualDriver driver;
    testhost::HostApp app;
    std::mutex log_mutex;
    std::vector<std::string> log;
    Module module(&clap_entry, "/tests/Morvex.vst3", driver);
    module.set_log_sink([&](std::string_view line) {
        std::lock_guard lock(log_mutex);
        log.emplace_back(line);
    });
    IPluginFactory* factory = module.get_plugin_factory();
    ASSERT_NE(factory, nullptr);
    PClassInfo info{};
    ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(info.cid, IComponent::iid.tuid(), &obj), kResultOk);
    auto* component = static_cast<IComponent*>(obj);
    ASSERT_EQ(component->initialize(&app), kResultOk);
    ASSERT_EQ(component->queryInterface(IEditController::iid.tuid(), &obj), kResultOk);
    auto* controller = static_cast<IEditController*>(obj);
    testhost::MemoryStream on_main;
    ASSERT_EQ(component->getState(&on_main), kResultOk);
    testhost::HostWindow parent;

    constexpr int kCalls = 10000;
    std::atomic<int> saved{0}, same{0};
    std::atomic<bool> done{false};
    tresult load = kResultOk;
    std::thread saver([&] {
        for (int i = 0; i < kCalls; ++i) {
            testhost::MemoryStream s;
            if (component->getState(&s) == kResultOk) ++saved;
            if (s.bytes == on_main.bytes) ++same;
            if (i % 64 == 0) std::this_thread::yield();
        }
        testhost::MemoryStream again(on_main.bytes);
        load = component->setState(&again);
        done.store(true);
    });
    int cycles = 0;
    while (!done.load() || cycles < 20) {
        driver.run_for(20);
        IPlugView* view = controller->createView(kEditorViewType);
        ASSERT_NE(view, nullptr);
        ASSERT_EQ(view->attached(parent.handle, kPlatformTypeHWND), kResultOk);
        driver.run_for(20);
        ASSERT_EQ(view->removed(), kResultOk);
        view->release();
        ++cycles;
    }
    saver.join();
    driver.run_for(20);
    EXPECT_EQ(saved.load(), kCalls);
    EXPECT_EQ(same.load(), kCalls) << "the state is the one the main thread saves";
    EXPECT_EQ(load, kResultFalse) << "a state is loaded on the main thread only";
    {
        std::lock_guard lock(log_mutex);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_NE(log[0].find("setState from a thread other than the main thread is refused"), std::string::npos);
    }

    IPlugView* view = controller->createView(kEditorViewType);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->attached(parent.handle, kPlatformTypeHWND), kResultOk) << "the editor still opens";
    EXPECT_EQ(shell::diagnostics::live_windows(), 1);
    EXPECT_EQ(view->removed(), kResultOk);
    view->release();
    component->terminate();
    controller->release();
    component->release();
    factory->release();
}

// Regression: a host saving eight instances on a worker while its main thread waited
// for that worker got none, after a second's wait for each.
TEST(StateThreads, InstancesSavedFromAWorkerWhileTheMainThreadWaits) {
    testhost::ManualDriver driver;
    testhost::HostApp app;
    Module module(&clap_entry, "/tests/Morvex.vst3", driver);
    module.set_log_sink([](std::string_view) {});
    IPluginFactory* factory = module.get_plugin_factory();
    ASSERT_NE(factory, nullptr);
    PClassInfo info{};
    ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
    constexpr int kInstances = 8;
    IComponent* components[kInstances] = {};
    std::vector<uint8_t> on_main[kInstances];
    for (int i = 0; i < kInstances; ++i) {
        void* obj = nullptr;
        ASSERT_EQ(factory->createInstance(info.cid, IComponent::iid.tuid(), &obj), kResultOk);
        components[i] = static_cast<IComponent*>(obj);
        ASSERT_EQ(components[i]->initialize(&app), kResultOk);
        ASSERT_EQ(components[i]->queryInterface(IEditController::iid.tuid(), &obj), kResultOk);
        auto* controller = static_cast<IEditController*>(obj);
        // Each a value of its own, set just before the save: the state must hold it.
        ASSERT_EQ(controller->setParamNormalized(ParamID(3), 0.1 * (i + 1)), kResultOk);
        controller->release();
    }
    int saved = 0, holding = 0;
    std::thread worker([&] {
        for (int i = 0; i < kInstances; ++i) {
            testhost::MemoryStream s;
            if (components[i]->getState(&s) != kResultOk) continue;
            ++saved;
            on_main[i] = s.bytes;
        }
    });
    worker.join();  // the main thread runs no tick meanwhile
    for (int i = 0; i < kInstances; ++i) {
        testhost::MemoryStream s;
        ASSERT_EQ(components[i]->getState(&s), kResultOk);
        holding += s.bytes == on_main[i];
    }
    EXPECT_EQ(saved, kInstances);
    EXPECT_EQ(holding, kInstances) << "each worker's state is the main thread's";
    std::sort(std::begin(on_main), std::end(on_main));
    EXPECT_EQ(std::unique(std::begin(on_main), std::end(on_main)) - std::begin(on_main), kInstances)
        << "each holds the value set just before";
    for (IComponent* c : components) {
        c->terminate();
        c->release();
    }
    factory->release();
}

}  // namespace
