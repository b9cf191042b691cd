// NativePresetIo over a stand-in of the dialog layer: what each dialog is asked for,
// the one-dialog rule, and what poll() makes of the outcome. The real Windows dialogs
// are driven in preset_io_win32_test.cpp.
#include "host/preset_io.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/ui/presets/temp_folder.h"

namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// A dialog the test ends by hand.
struct StandIn {
    struct Dialog final : dialogs::Dialog {
        std::shared_ptr<std::optional<dialogs::Outcome>> outcome;
        std::optional<dialogs::Outcome> poll() override { return *outcome; }
    };

    std::vector<dialogs::Request> requests;
    std::shared_ptr<std::optional<dialogs::Outcome>> open;  // the last dialog's outcome slot

    dialogs::Launcher launcher() {
        return [this](const dialogs::Request& r) {
            requests.push_back(r);
            open = std::make_shared<std::optional<dialogs::Outcome>>();
            auto d = std::make_unique<Dialog>();
            d->outcome = open;
            return d;
        };
    }
    void choose(const std::filesystem::path& p) { *open = dialogs::Outcome{dialogs::Outcome::Chosen, p, {}}; }
    void cancel() { *open = dialogs::Outcome{}; }
    void fail(std::string why) { *open = dialogs::Outcome{dialogs::Outcome::Failed, {}, std::move(why)}; }
};

class PresetIoTest : public ::testing::Test {
protected:
    int window = 0;  // stands for the editor window's handle
    StandIn dialogs;
    NativePresetIo io{[this] { return static_cast<void*>(&window); }, dialogs.launcher()};
    TempFolder tmp;
};

TEST(NativePresetIoRequests, TitlesFiltersAndNames) {
    struct Case {
        const char* suggested;
        const char* title;
        const char* filter;
        const char* extension;
    };
    const Case cases[] = {
        {"Bass.preset", "Export Preset", "Preset", "preset"},
        {"User presets.presetbank", "Export User Presets", "Preset library", "presetbank"},
        {"Bass", "Export Preset", "Preset", "preset"},
        {"Loud.PRESETBANK", "Export Preset", "Preset", "preset"},
        {".presetbank", "Export Preset", "Preset", "preset"},
        {"a.presetbank.preset", "Export Preset", "Preset", "preset"},
        {"Init.presetbank", "Export User Presets", "Preset library", "presetbank"},
    };
    for (const Case& c : cases) {
        const dialogs::Request r = NativePresetIo::export_request(c.suggested);
        EXPECT_EQ(r.mode, dialogs::Mode::Save);
        EXPECT_EQ(r.title, c.title) << c.suggested;
        ASSERT_EQ(r.filters.size(), 1u);
        EXPECT_EQ(r.filters[0].name, c.filter) << c.suggested;
        EXPECT_THAT(r.filters[0].extensions, ElementsAre(c.extension));
        EXPECT_EQ(r.file_name, c.suggested);
    }
    const dialogs::Request r = NativePresetIo::import_request();
    EXPECT_EQ(r.mode, dialogs::Mode::Open);
    EXPECT_EQ(r.title, "Import Presets");
    ASSERT_EQ(r.filters.size(), 1u);
    EXPECT_EQ(r.filters[0].name, "Preset or library");
    EXPECT_THAT(r.filters[0].extensions, ElementsAre("preset", "presetbank"));
}

TEST_F(PresetIoTest, ExportWritesTheFileAndNamesIt) {
    const std::string name = "Bass \xE2\x80\x93 \xC3\x91" "and\xC3\xBA.preset";
    put_file(tmp / name, "an older and longer file that must go away");
    io.export_dialog(name, bytes_of("new text"));
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].owner, &window);
    EXPECT_EQ(dialogs.requests[0].file_name, name);
    EXPECT_EQ(io.poll(), std::nullopt);  // still open
    EXPECT_EQ(io.poll(), std::nullopt);
    dialogs.choose(tmp / name);
    const auto r = io.poll();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, PresetIoResult::Exported);
    EXPECT_EQ(r->text, name);
    EXPECT_EQ(file_text(tmp / name), "new text");
    EXPECT_EQ(io.poll(), std::nullopt);
}

TEST_F(PresetIoTest, ImportReadsTheWholeFile) {
    put_file(tmp / "in.presetbank", "# corvane preset library\nlibrary = 1\n");
    io.import_dialog();
    dialogs.choose(tmp / "in.presetbank");
    const auto r = io.poll();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, PresetIoResult::Opened);
    EXPECT_EQ(r->text, "# corvane preset library\nlibrary = 1\n");
}

TEST_F(PresetIoTest, FailuresBecomeTexts) {
    struct Case {
        const char* name;
        std::function<void()> request;
        std::function<void()> end;
        const char* starts;  // the text, or how it starts
    };
    put_file(tmp / "latin1.preset", "name = Caf\xE9");
    put_file(tmp / "huge.presetbank", "");
    std::filesystem::resize_file(tmp / "huge.presetbank", uintmax_t(2) << 30);  // sparse: nothing on disk
    const Case cases[] = {
        {"missing file", [&] { io.import_dialog(); }, [&] { dialogs.choose(tmp / "gone.preset"); }, "Couldn't import: "},
        {"not UTF-8", [&] { io.import_dialog(); }, [&] { dialogs.choose(tmp / "latin1.preset"); },
         "Couldn't import: the file isn't UTF-8 text"},
        {"beyond the bound, refused unread", [&] { io.import_dialog(); },
         [&] { dialogs.choose(tmp / "huge.presetbank"); }, "Couldn't import: the file is larger than 32 MiB"},
        {"unwritable", [&] { io.export_dialog("x.preset", bytes_of("x")); },
         [&] { dialogs.choose(tmp / "no folder" / "x.preset"); }, "Couldn't export: "},
        {"dialog failed", [&] { io.export_dialog("x.preset", bytes_of("x")); }, [&] { dialogs.fail("no COM"); },
         "Couldn't export: no COM"},
    };
    for (const Case& c : cases) {
        c.request();
        c.end();
        const auto r = io.poll();
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->kind, PresetIoResult::Failed) << c.name;
        // A text ending in ": " is followed by the system's error; the others are whole.
        if (std::string_view(c.starts).ends_with(": ")) {
            EXPECT_THAT(r->text, StartsWith(c.starts)) << c.name;
            EXPECT_THAT(r->text, ::testing::HasSubstr("(os error ")) << c.name;
        } else {
            EXPECT_EQ(r->text, c.starts) << c.name;
        }
    }
}

TEST_F(PresetIoTest, OneDialogAtATimeAndCancelLeavesNothing) {
    io.export_dialog("a.preset", bytes_of("a"));
    io.import_dialog();                       // dropped: the export is open
    io.export_dialog("b.preset", bytes_of("b"));  // dropped too
    EXPECT_EQ(dialogs.requests.size(), 1u);
    dialogs.cancel();
    EXPECT_EQ(io.poll(), std::nullopt);
    EXPECT_EQ(io.poll(), std::nullopt);
    io.import_dialog();  // a new one opens now
    ASSERT_EQ(dialogs.requests.size(), 2u);
    EXPECT_EQ(dialogs.requests[1].title, "Import Presets");
}

TEST_F(PresetIoTest, NoSharingNoDrops) {
    EXPECT_FALSE(io.can_share());
    EXPECT_EQ(io.share("text").error(), "sharing isn't available here");
    const uint32_t items[] = {1, 2};
    EXPECT_FALSE(io.accept_drop(items));
}

}  // namespace
