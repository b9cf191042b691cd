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

#if !defined(_WIN32)
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#endif

namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// A dialog the test ends by hand.
struct StandIn {
    // poll reports whatever the shared slot holds; an empty slot means the dialog is still open.
    struct Dialog final : dialogs::Dialog {
        std::shared_ptr<std::optional<dialogs::Outcome>> outcome;
        std::optional<dialogs::Outcome> poll() override { return *outcome; }
    };

    std::vector<dialogs::Request> requests;
    // Shared with the dialog handed out, so choose, cancel and fail reach it after NativePresetIo
    // has taken ownership.
    std::shared_ptr<std::optional<dialogs::Outcome>> open;  // the last dialog's outcome slot

    dialogs::Launcher launcher() {
        // Each launch records its request and gets a fresh slot. open then points at the newest
        // dialog only, so the helpers below always end the last one launched.
        return [this](const dialogs::Request& r) {
            requests.push_back(r);
            open = std::make_shared<std::optional<dialogs::Outcome>>();
            auto d = std::make_unique<Dialog>();
            d->outcome = open;
            return d;
        };
    }
    void choose(const std::filesystem::path& p) { *open = dialogs::Outcome{dialogs::Outcome::Chosen, p, {}}; }
    // A default Outcome stands for a cancel; the one-dialog test expects poll to give nothing
    // after it.
    void cancel() { *open = dialogs::Outcome{}; }
    void fail(std::string why) { *open = dialogs::Outcome{dialogs::Outcome::Failed, {}, std::move(why)}; }
};

class PresetIoTest : public ::testing::Test {
protected:
    int window = 0;  // stands for the editor window's handle
    StandIn dialogs;
    // The owner callback returns the address of window, which requests are checked against.
    // dialogs is declared before io, so launcher() is called on a constructed StandIn.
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
    // Only a name with a stem ending in lowercase ".presetbank" gets the library request. Upper
    // case, a bare ".presetbank" and a later ".preset" all get the preset request. The suggested
    // name is passed through unchanged in every case.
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
    // The old contents are longer than the new, so any leftover tail would show in the final read.
    put_file(tmp / name, "an older and longer file that must go away");
    io.export_dialog(name, bytes_of("new text"));
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].owner, &window);
    EXPECT_EQ(dialogs.requests[0].file_name, name);
    // Polling while the dialog is open returns nothing and does not end it.
    EXPECT_EQ(io.poll(), std::nullopt);  // still open
    EXPECT_EQ(io.poll(), std::nullopt);
    dialogs.choose(tmp / name);
    const auto r = io.poll();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, PresetIoResult::Exported);
    // An export's result text is the chosen file's name.
    EXPECT_EQ(r->text, name);
    EXPECT_EQ(file_text(tmp / name), "new text");
    // A result is delivered once; the next poll is empty.
    EXPECT_EQ(io.poll(), std::nullopt);
}

#if !defined(_WIN32)
// A folder whose disk is full: a small tmpfs of the test's own, in a mount namespace
// of its own, filled up. False where this machine does not allow the mount.
bool fill_up(const std::filesystem::path& folder) {
    // A private mount namespace, with the root made recursively private, keeps the tmpfs mount out
    // of the rest of the system. Without the needed permission either call fails and the case is
    // skipped.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k") != 0) return false;
    put_file(folder / "Bass.preset", "old text");
    const int fd = ::open((folder / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
    const std::string chunk(4096, 'f');
    // Writes 4 KiB chunks until a write fails, leaving the 256 KiB tmpfs full; the old preset was
    // written first, so it exists.
    while (fd >= 0 && ::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    if (fd >= 0) ::close(fd);
    return true;
}

// An export that cannot be written whole keeps the file it was to replace as it was,
// and leaves nothing beside it.
TEST_F(PresetIoTest, ExportThatFailsPartWayKeepsTheOldFile) {
    struct Case {
        const char* name;
        std::function<bool(const std::filesystem::path&)> set_up;  // false: not on this machine
        std::function<void(const std::filesystem::path&)> tear_down;
        const char* error;
        std::vector<std::string> left;
    };
    // The current limits are saved so the tear-down can restore them exactly.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const Case cases[] = {
        {"the file size limit",
         [&](const std::filesystem::path& folder) {
             put_file(folder / "Bass.preset", "old text");
             // With SIGXFSZ ignored, going past the size limit makes the write fail with an error
             // instead of ending the process.
             std::signal(SIGXFSZ, SIG_IGN);
             rlimit small = saved;
             small.rlim_cur = 4096;
             return setrlimit(RLIMIT_FSIZE, &small) == 0;
         },
         [&](const std::filesystem::path&) {
             setrlimit(RLIMIT_FSIZE, &saved);
             std::signal(SIGXFSZ, SIG_DFL);
         },
         "Couldn't export: File too large (os error 27)", {"Bass.preset"}},
        {"a full disk", fill_up, [](const std::filesystem::path& folder) { ::umount2(folder.c_str(), MNT_DETACH); },
         "Couldn't export: No space left on device (os error 28)", {"Bass.preset", "filler"}},
    };
    // 100,000 bytes exceed both the 4096-byte size limit and the space left on the full tmpfs.
    const std::string contents(100000, 'n');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        if (!c.set_up(folder.path())) {
            std::printf("skipped \"%s\": not on this machine\n", c.name);
            // A skipped case is still torn down, since set_up may have changed the signal, the
            // limit or the mounts before returning false.
            c.tear_down(folder.path());
            continue;
        }
        io.export_dialog("Bass.preset", bytes_of(contents));
        dialogs.choose(folder / "Bass.preset");
        const auto r = io.poll();
        // The file and the listing are read before tear_down, because unmounting the tmpfs would
        // show the empty folder beneath.
        const std::string kept = file_text(folder / "Bass.preset");
        std::vector<std::string> left;
        if (auto entries = files::list_entries(folder.path()))
            for (const auto& e : *entries) left.push_back(files::display(e.name));
        // Sorted, so the comparison does not depend on listing order.
        std::sort(left.begin(), left.end());
        // Tear-down runs before the assertions, so a failing ASSERT cannot return with the limit
        // lowered or the tmpfs still mounted.
        c.tear_down(folder.path());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->kind, PresetIoResult::Failed);
        EXPECT_EQ(r->text, c.error);
        // Prints only the first 40 characters on failure, not up to 100,000.
        EXPECT_TRUE(kept == "old text") << kept.substr(0, 40);
        // Only the old file, plus the filler on tmpfs, may remain; any other file written beside
        // it would appear here.
        EXPECT_EQ(left, c.left);
    }
}
#endif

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
    // 2 << 30 is 2 GiB, far past the 32 MiB bound, so the refusal must come from the size alone.
    std::filesystem::resize_file(tmp / "huge.presetbank", uintmax_t(2) << 30);  // sparse: nothing on disk
    const Case cases[] = {
        {"missing file", [&] { io.import_dialog(); }, [&] { dialogs.choose(tmp / "gone.preset"); }, "Couldn't import: "},
        {"not UTF-8", [&] { io.import_dialog(); }, [&] { dialogs.choose(tmp / "latin1.preset"); },
         "Couldn't import: the file is not UTF-8 text"},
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
    // Ignored: no second request reaches the launcher while the export is open.
    io.import_dialog();                       // dropped: the export is open
    io.export_dialog("b.preset", bytes_of("b"));  // dropped too
    EXPECT_EQ(dialogs.requests.size(), 1u);
    dialogs.cancel();
    // A cancel yields no result, here or on later polls.
    EXPECT_EQ(io.poll(), std::nullopt);
    EXPECT_EQ(io.poll(), std::nullopt);
    // Once the cancel has been polled, the way is free and a new request is launched.
    io.import_dialog();  // a new one opens now
    ASSERT_EQ(dialogs.requests.size(), 2u);
    EXPECT_EQ(dialogs.requests[1].title, "Import Presets");
}

TEST_F(PresetIoTest, NoSharingNoDrops) {
    EXPECT_FALSE(io.can_share());
    EXPECT_EQ(io.share("text").error(), "sharing isn't available here");
    // A drop is refused whatever items it carries.
    const uint32_t items[] = {1, 2};
    EXPECT_FALSE(io.accept_drop(items));
}

}  // namespace
