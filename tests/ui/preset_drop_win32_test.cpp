// Preset files dropped onto the plug-in's own editor window under Wine, through the
// window's registered OLE drop target with a CF_HDROP data object as Explorer hands one
// over: a preset reaches the host as gestured edits and survives a state reload, a
// library lands in the user folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plugin/gui.h"
#include "plugin/plugin.h"
#include "product/params.h"
#include "tests/platform/win32/test_drop.h"
#include "tests/platform/win32/test_window.h"
#include "tests/plugin/test_host.h"
#include "tests/ui/presets/temp_folder.h"
#include "ui/editor.h"
#include "ui/presets/file_store.h"
#include "ui/presets/library.h"

namespace {

using testhost::gesture_event;
using testhost::Seen;
using testhost::value_event;

// All helpers index the parameter list through this call, so index i always names the same
// ParamSpec.
ParamTable table() { return morvex::param_table(); }

class WindowDrop : public ::testing::Test {
protected:
    // Order matters here. The plugin is activated and processing before the editor gets its store.
    // Only then is the GUI created and embedded in the parent, which gives main() a window whose
    // shell window holds the OLE drop target.
    void SetUp() override {
        ASSERT_NE(parent.hwnd, nullptr);
        // 48000 Hz, with blocks between 16 and 64 frames; `block` below uses 64.
        ASSERT_TRUE(plugin->activate(plugin.get(), 48000, 16, 64));
        ASSERT_TRUE(plugin->start_processing(plugin.get()));
        main().editor.borrow_mut()->set_presets(std::make_unique<FilePresetStore>(temp / "Presets"), {});

        clap_window w{};
        w.api = CLAP_WINDOW_API_WIN32;
        w.win32 = parent.hwnd;
        // Not floating: the editor is embedded in the test's parent window.
        ASSERT_TRUE(plugin.gui().create(plugin.get(), CLAP_WINDOW_API_WIN32, false));
        ASSERT_TRUE(plugin.gui().set_parent(plugin.get(), &w));
        ASSERT_TRUE(main().window);
        // The drop target is fetched from the shell window as an IDropTarget, the interface the
        // drag-and-drop helper drives.
        target = static_cast<IDropTarget*>(main().window->shell_window().drop_target());
        ASSERT_NE(target, nullptr);
        (void)process();
    }
    // Undoes SetUp in reverse: the GUI goes first, then processing stops, then the plugin is
    // deactivated.
    void TearDown() override {
        plugin.gui().destroy(plugin.get());
        plugin->stop_processing(plugin.get());
        plugin->deactivate(plugin.get());
    }

    // The plugin's main object behind the CLAP handle, through which editor state and window are
    // reached.
    PluginMain& main() { return instance_of(plugin.get())->plugin->main; }
    std::vector<float> values() { return main().editor.borrow()->model.values(); }
    std::optional<std::string> status() { return main().editor.borrow()->status; }
    // A library goes in a slice per editor tick: the drop's own slice may not finish it
    // on a loaded machine, so the host's timers are run until it has.
    std::optional<std::string> status_after_import() {
        // Up to 1000 rounds, each firing every timer the host holds live, stopping as soon as the
        // import queue is empty.
        for (int i = 0; i < 1000 && !main().editor.borrow()->imports.empty(); ++i) {
            for (const clap_id id : host.live_timers()) plugin.timer().on_timer(plugin.get(), id);
        }
        return status();
    }
    std::vector<Seen> process() {
        // Each call starts from an empty output queue and sends no input events, so the result is
        // only what the plugin emits for this block.
        out.clear();
        testhost::InputList none;
        plugin->process(plugin.get(), &block.process(none, out));
        return out.seen;
    }
    // The file written into the temporary folder, by its wide path.
    std::wstring file(std::string_view name, std::string_view text) {
        put_file(temp / name, text);
        // A wide path, as an HDROP carries file names.
        return (temp / name).wstring();
    }
    // Enter, move and drop over the middle of the faceplate; the drop's effect.
    DWORD drop(const std::vector<std::wstring>& names) {
        // Enter, move and drop at the faceplate's middle, in the coordinates of the editor's own
        // window. The target must offer a copy on enter, and the data object must be back at a
        // single reference once the target is done with it.
        testwin::FileData data(names);
        const auto effects =
            testwin::drag_and_drop(target, static_cast<HWND>(main().window->raw_handle().hwnd), {486, 350}, &data);
        EXPECT_EQ(effects.enter, DWORD(DROPEFFECT_COPY));
        EXPECT_EQ(data.refs, 1u);
        return effects.drop;
    }

    TempFolder temp;
    testhost::Host host;
    testhost::Plugin plugin{host};
    testhost::AudioBlock block{2, 2, 64};
    testhost::OutputQueue out;
    testwin::Parent parent;
    IDropTarget* target = nullptr;
};

TEST_F(WindowDrop, APresetDroppedOnTheWindowReachesTheHostAndSurvivesAReload) {
    Preset preset;
    preset.name = "Night Drive";
    preset.product = "Morvex";
    preset.version = "0.3.1";
    std::vector<float> want;
    // The same choice as elsewhere: 0.37 of each range, or 0.81 where 0.37 is the default, so
    // every parameter moves.
    for (const ParamSpec& s : table()) {
        float v = s.denormalize(0.37f);
        if (v == s.sanitize(s.default_value)) v = s.denormalize(0.81f);
        want.push_back(v);
        preset.values.emplace_back(s.id, v);
    }
    const std::vector<float> before = values();
    // The extension in capitals still counts as a preset.
    EXPECT_EQ(drop({file("Night Drive.PRESET", preset.to_text(table()))}), DWORD(DROPEFFECT_COPY));
    EXPECT_EQ(values(), want);
    EXPECT_EQ(status(), "Imported “Night Drive”");

    std::vector<Seen> gestures;
    for (size_t i = 0; i < want.size(); ++i) {
        // Each parameter must differ from its starting value, or its three expected events would
        // not be sent.
        ASSERT_NE(before[i], want[i]) << i;
        gestures.push_back(gesture_event(CLAP_EVENT_PARAM_GESTURE_BEGIN, table()[i].id));
        gestures.push_back(value_event(table()[i].id, double(want[i])));
        gestures.push_back(gesture_event(CLAP_EVENT_PARAM_GESTURE_END, table()[i].id));
    }
    EXPECT_EQ(process(), gestures);

    testhost::Host other_host;
    testhost::Plugin other{other_host};
    // A second instance loaded from the first one's saved state gets the dropped values and the
    // preset's name.
    ASSERT_TRUE(other.load(plugin.save()));
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(other.value(table()[i].id), want[i]) << i;
    EXPECT_EQ(instance_of(other.get())->plugin->main.editor.borrow()->preset_name, "Night Drive");
}

TEST_F(WindowDrop, ALibraryDroppedOnTheWindowGoesIntoTheUserFolder) {
    TempFolder source;
    FilePresetStore source_store(source / "Presets");
    Preset preset;
    preset.name = "x";
    preset.product = "Morvex";
    preset.version = "0.3.1";
    const std::string text = preset.to_text(table());
    // One preset in Pads and one at the root, so the library holds a folder section and a root
    // section.
    ASSERT_TRUE(source_store.save(PresetRef(std::string("Pads"), "Warm"), bytes_of(text)));
    ASSERT_TRUE(source_store.save(PresetRef(std::nullopt, "Crisp"), bytes_of(text)));
    const std::string library = write_library(source_store, ProductIdentity{"Morvex", "0.3.1"}).text;

    const std::vector<float> before = values();
    // The text file is dropped with the library; the drop as a whole still reports a copy.
    EXPECT_EQ(drop({file("notes.txt", "hello"), file("All.presetBANK", library)}), DWORD(DROPEFFECT_COPY));
    // The library may still be importing when the drop returns, so the status is read only after
    // the queue drains.
    EXPECT_EQ(status_after_import(), "Imported 2 presets");
    EXPECT_TRUE(files::is_file(temp / "Presets" / u8path("Pads/Warm.preset")));
    EXPECT_TRUE(files::is_file(temp / "Presets" / u8path("Crisp.preset")));
    // A library only stores files: values and host output stay as they were.
    EXPECT_EQ(values(), before);
    EXPECT_TRUE(process().empty());
}

}  // namespace
