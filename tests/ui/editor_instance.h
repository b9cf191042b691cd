// One plug-in instance made through its entry and factory, activated and processing,
// with an Editor over its own EditorState, Model, bridge and AudioLink. Every call into
// the editor borrows the EditorState, as the editor window does; process() shows what
// the host receives.
//
//   class MyTest : public EditorInstance {
//       void SetUp() override { ASSERT_NO_FATAL_FAILURE(open_editor()); }
//   };
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "plugin/plugin.h"
#include "tests/plugin/test_host.h"
#include "ui/editor.h"

class EditorInstance : public ::testing::Test {
public:
    using Events = std::vector<testhost::Seen>;

    // Activates and starts processing, then builds the editor once `prepare` has set up
    // the EditorState.
    void open_editor(const std::function<void(EditorState&)>& prepare = {}) {
        ASSERT_TRUE(plugin->activate(plugin.get(), 48000, 16, 64));
        ASSERT_TRUE(plugin->start_processing(plugin.get()));
        with([&](EditorState& s) {
            if (prepare) prepare(s);
            editor = std::make_unique<Editor>(s, std::make_unique<ImageFaceplate>(s.layout->faceplate));
        });
    }
    // The window closing, then the host stopping.
    void TearDown() override {
        if (editor) with([&](EditorState& s) { editor->cancel_gesture(s); });
        editor.reset();
        plugin->stop_processing(plugin.get());
        plugin->deactivate(plugin.get());
    }

    PluginMain& main() { return instance_of(plugin.get())->plugin->main; }
    void with(const std::function<void(EditorState&)>& f) { f(*main().editor.borrow_mut()); }
    // One process call; what the host's output queue received.
    Events process() {
        out.clear();
        testhost::InputList none;
        plugin->process(plugin.get(), &block.process(none, out));
        return out.seen;
    }

    testhost::Host host;
    testhost::Plugin plugin{host};
    testhost::AudioBlock block{2, 2, 64};
    testhost::OutputQueue out;
    std::unique_ptr<Editor> editor;
    double now = 1000;
};
