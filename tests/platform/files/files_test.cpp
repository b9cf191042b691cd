// The calls of the file-system seam that never replace, against what can be planted at
// their name: links (symbolic, dangling, hard) and another writer's file. Natively the
// test plants them; under Wine a Unix step of ctest has (Wine cannot make them).
#include "platform/files/files.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/ui/presets/processes.h"
#include "tests/ui/presets/temp_folder.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <csignal>
#include <sys/stat.h>
#endif

namespace {

using ::testing::ElementsAre;

// The names a listing should show, sorted, with the planted dangling link, which Wine
// does not list at all.
std::vector<std::string> with_dangling(std::vector<std::string> names) {
#if !defined(MORVEX_UNDER_WINE)
    names.push_back(".Gone.preset.tmp");
#endif
    std::sort(names.begin(), names.end());
    return names;
}

class PlantedTest : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(MORVEX_UNDER_WINE)
        const char* fixture = std::getenv("MORVEX_LINK_FIXTURE");
        ASSERT_NE(fixture, nullptr) << "run through ctest, which plants the links first";
        base = files::from_utf8(fixture) / "planted";
#else
        namespace fs = std::filesystem;
        base = tmp.path() / "planted";
        fs::create_directories(base / "outside");
        fs::create_directories(base / "root");
        put_file(base / "outside" / "Symbolic.txt", "symbolic");
        put_file(base / "outside" / "Hard.txt", "hard");
        fs::create_symlink(base / "outside" / "Symbolic.txt", base / "root" / ".Lead.preset.tmp");
        fs::create_hard_link(base / "outside" / "Hard.txt", base / "root" / ".Pad.preset.tmp");
        fs::create_symlink(base / "outside" / "Gone.txt", base / "root" / ".Gone.preset.tmp");
#endif
        root = base / "root";
        put_file(root / "Theirs.preset", "theirs");
    }
    std::vector<std::string> in(const std::filesystem::path& folder) const {
        std::vector<std::string> names;
        if (auto entries = files::list_entries(folder))
            for (const auto& e : *entries) names.push_back(files::display(e.name));
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder tmp;
    std::filesystem::path base, root;
};

TEST_F(PlantedTest, NeitherCreateNorRenameGoesThroughOrOverWhatIsThere) {
    const char* planted[] = {".Lead.preset.tmp", ".Pad.preset.tmp", ".Gone.preset.tmp", "Theirs.preset"};
    for (const char* name : planted) {
        SCOPED_TRACE(name);
        const auto made = files::create_file(root / name, bytes_of("mine"));
        ASSERT_TRUE(made) << made.error();
        EXPECT_EQ(*made, files::Name::Taken);
#if defined(MORVEX_UNDER_WINE)
        // Wine sees no dangling Unix link at all (a rename goes over it); it points nowhere.
        if (std::string_view(name) == ".Gone.preset.tmp") continue;
#endif
        put_file(root / "mine", "mine");
        const auto moved = files::rename_no_replace(root / "mine", root / name);
        ASSERT_TRUE(moved) << moved.error();
        EXPECT_EQ(*moved, files::Name::Taken);
        EXPECT_EQ(file_text(root / "mine"), "mine");
        ASSERT_TRUE(files::remove_file(root / "mine"));
    }
    EXPECT_EQ(file_text(base / "outside" / "Symbolic.txt"), "symbolic");
    EXPECT_EQ(file_text(base / "outside" / "Hard.txt"), "hard");
    EXPECT_EQ(file_text(root / "Theirs.preset"), "theirs");
    EXPECT_THAT(in(base / "outside"), ElementsAre("Hard.txt", "Symbolic.txt"));
    EXPECT_EQ(in(root), with_dangling({".Lead.preset.tmp", ".Pad.preset.tmp", "Theirs.preset"}));

    // Where nothing is, both do their work.
    ASSERT_EQ(files::create_file(root / "New.preset", bytes_of("new")).value(), files::Name::Free);
    ASSERT_EQ(files::rename_no_replace(root / "New.preset", root / "Moved.preset").value(), files::Name::Free);
    EXPECT_EQ(file_text(root / "Moved.preset"), "new");
    EXPECT_FALSE(files::kind_of(root / "New.preset"));
    ASSERT_TRUE(files::remove_file(root / "Moved.preset"));  // under Wine the next test shares the folder
}

TEST_F(PlantedTest, FreshFilesAndReplacesNeverTouchWhatALinkPointsTo) {
    const files::FreshFile fresh = files::write_fresh_file(root, ".preset.tmp", bytes_of("fresh"));
    ASSERT_TRUE(fresh.written) << fresh.written.error();
    const std::string name = files::display(fresh.path.filename());
    EXPECT_EQ(name.size(), 28u) << name;
    EXPECT_EQ(fresh.path.parent_path(), root);
    EXPECT_EQ(file_text(fresh.path), "fresh");
    // Over a link: the link goes, what it pointed to stays.
    ASSERT_TRUE(files::replace_file(root / ".Lead.preset.tmp", bytes_of("replaced")));
    EXPECT_EQ(file_text(root / ".Lead.preset.tmp"), "replaced");
    EXPECT_EQ(files::kind_of(root / ".Lead.preset.tmp").value(), files::Kind::File);
    EXPECT_EQ(file_text(base / "outside" / "Symbolic.txt"), "symbolic");
    ASSERT_TRUE(files::replace_file(root / ".Pad.preset.tmp", bytes_of("replaced")));
    EXPECT_EQ(file_text(base / "outside" / "Hard.txt"), "hard");
    EXPECT_EQ(in(root), with_dangling({".Lead.preset.tmp", ".Pad.preset.tmp", name, "Theirs.preset"}));
}

// A replacing rename while another reader has the old file open: it goes ahead at once
// where the system has a rename with POSIX semantics (natively, Windows 10), and where
// it does not (Wine) it waits for the reader to let go, for up to kReplaceWait. The
// reader reads the old text whole either way.
TEST(Rename, ReplacesBesideAReader) {
    TempFolder tmp;
    put_file(tmp / "Lead.preset", "old");
    put_file(tmp / "new", "new");
    auto reader = files::OpenEntry::open(tmp / "Lead.preset", files::Access::Read);
    ASSERT_TRUE(reader && *reader) << reader.error();
    std::thread lets_go([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto text = (*reader)->read_at_most(100);
        EXPECT_TRUE(text && *text && **text == "old");
        reader->reset();  // closes the file
    });
    const Status renamed = files::rename(tmp / "new", tmp / "Lead.preset");
    lets_go.join();
    ASSERT_TRUE(renamed) << renamed.error();
    EXPECT_EQ(file_text(tmp / "Lead.preset"), "new");
    EXPECT_FALSE(files::kind_of(tmp / "new"));
}

// What an OpenEntry says: the entry itself, and where the system resolves it. A plain
// file resolves to its canonical path; a link is the link (natively), and a Unix link
// that Wine shows as a plain file resolves to the file it leads to.
TEST(OpenEntry, IsTheEntryItself) {
    TempFolder tmp;
#if defined(MORVEX_UNDER_WINE)
    const char* fixture = std::getenv("MORVEX_LINK_FIXTURE");
    ASSERT_NE(fixture, nullptr) << "run through ctest, which plants the links first";
    const auto base = files::from_utf8(fixture);
#else
    const auto base = tmp.path();
    std::filesystem::create_directories(base / "outside");
    std::filesystem::create_directories(base / "root");
    put_file(base / "outside" / "Keep.preset", "keep");
    std::filesystem::create_symlink(base / "outside" / "Keep.preset", base / "root" / "Linked.preset");
#endif
    const auto root = base / "root";
    put_file(root / "Theirs.preset", "theirs");
    const auto canonical_root = files::canonical(root);
    ASSERT_TRUE(canonical_root);
    {
        const auto theirs = files::OpenEntry::open(root / "Theirs.preset", files::Access::Look);
        ASSERT_TRUE(theirs && *theirs);
        EXPECT_EQ((*theirs)->kind(), files::Kind::File);
        EXPECT_EQ((*theirs)->resolved(), *canonical_root / "Theirs.preset");
    }
    EXPECT_TRUE(*files::OpenEntry::open(root / "Missing", files::Access::Look) == std::nullopt);

    const auto link = files::OpenEntry::open(root / "Linked.preset", files::Access::Look);
    ASSERT_TRUE(link && *link) << link.error();
#if defined(MORVEX_UNDER_WINE)
    EXPECT_EQ((*link)->kind(), files::Kind::File);
    EXPECT_EQ((*link)->resolved(), *files::canonical(base / "outside") / "Keep.preset");
    // Removing it would remove what it leads to: refused.
    EXPECT_FALSE(files::remove_file(root / "Linked.preset"));
#else
    EXPECT_EQ((*link)->kind(), files::Kind::Link);
    EXPECT_EQ((*link)->resolved(), *canonical_root / "Linked.preset");
    EXPECT_TRUE(files::remove_file(root / "Linked.preset"));  // the link itself
#endif
    EXPECT_EQ(file_text(base / "outside" / "Keep.preset"), "keep");
    ASSERT_TRUE(files::remove_file(root / "Theirs.preset"));
}

TEST(PlaceFreshFile, ReplacesOrNeverAndLeavesNoFreshFile) {
    TempFolder tmp;
    put_file(tmp / "Lead.preset", "old");
    const auto never = files::place_fresh_file(tmp.path(), ".preset.tmp", bytes_of("new"), tmp / "Lead.preset",
                                               files::Replace::Never);
    ASSERT_TRUE(never) << never.error();
    EXPECT_EQ(*never, files::Name::Taken);
    EXPECT_EQ(file_text(tmp / "Lead.preset"), "old");
    ASSERT_TRUE(files::create_directory(tmp / "staging"));
    const auto always = files::place_fresh_file(tmp / "staging", ".preset.tmp", bytes_of("new"), tmp / "Lead.preset",
                                                files::Replace::Always);
    ASSERT_TRUE(always) << always.error();
    EXPECT_EQ(*always, files::Name::Free);
    EXPECT_EQ(file_text(tmp / "Lead.preset"), "new");
    const auto entries = files::list_entries(tmp.path());
    ASSERT_TRUE(entries);
    EXPECT_EQ(entries->size(), 2u);  // Lead.preset and staging, nothing fresh left
    EXPECT_TRUE(files::list_entries(tmp / "staging")->empty());
}

// A dropped file is read only when it is a plain file: a device or a pipe would make the
// read wait for ever. A plain file that carries a device's name is just a file.
TEST(ReadFile, ReadsPlainFilesOnlyAndNoDeviceBehindAName) {
    TempFolder tmp;
    put_file(tmp / "COM1.preset", "a file");
    put_file(tmp / "nul.preset", "another");
    EXPECT_EQ(file_text(tmp / "COM1.preset"), "a file");
    EXPECT_EQ(file_text(tmp / "nul.preset"), "another");
    EXPECT_FALSE(files::read_file(tmp.path()));
#if defined(_WIN32)
    EXPECT_FALSE(files::read_file(u8path("\\\\.\\NUL")));
#else
    ASSERT_EQ(::mkfifo((tmp / "pipe.preset").c_str(), 0644), 0);
    EXPECT_FALSE(files::read_file(tmp / "pipe.preset"));
    EXPECT_FALSE(files::read_file("/dev/null"));
#endif
}

// A process killed while it places a file (an export over an older one): the older
// file stays whole and no fresh file is left beside it, whichever step it died at.
files::Step die_at;
void die_at_step(files::Step step, const std::filesystem::path&) {
    if (step != die_at) return;
#if defined(_WIN32)
    TerminateProcess(GetCurrentProcess(), 9);
#else
    std::raise(SIGKILL);
#endif
}
CHILD_BODY(die_while_placing) {
    die_at = files::Step(std::atoi(arg.substr(0, 1).c_str()));
    files::watch_steps(die_at_step);
    (void)files::replace_file(files::from_utf8(arg.substr(2)) / "All.presetbank", bytes_of("new"));
    return "placed";
}
TEST(PlaceFreshFile, ACrashLeavesNoFreshFileBehind) {
    for (const files::Step step : {files::Step::FlushFile, files::Step::Rename}) {
        SCOPED_TRACE(int(step));
        TempFolder tmp, scratch;
        put_file(tmp / "All.presetbank", "old");
        const auto runs = run_at_once(1, "die_while_placing", std::to_string(int(step)) + " " + files::display(tmp.path()),
                                      scratch.path());
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_FALSE(runs[0].exited);
        std::vector<std::string> names;
        if (auto entries = files::list_entries(tmp.path()))
            for (const auto& e : *entries) names.push_back(files::display(e.name));
        EXPECT_THAT(names, ElementsAre("All.presetbank"));
        EXPECT_EQ(files::read_file(tmp / "All.presetbank").value(), "old");
    }
}

}  // namespace

namespace {

// A folder held by its maker is not taken by anyone else until the hold ends; then one
// taker at a time, who may clear and remove it.
TEST(FolderHold, HeldUntilItsHoldEndsThenTakenOnce) {
    TempFolder tmp;
    auto made = files::FolderHold::create(tmp.path(), ".hold");
    ASSERT_TRUE(made) << made.error();
    const files::Path path = made->path();
    EXPECT_EQ(path.parent_path(), tmp.path());
    EXPECT_TRUE(files::exists(path));
    EXPECT_FALSE(files::FolderHold::take(path)) << "held by its maker";
    made->release();
    auto taken = files::FolderHold::take(path);
    ASSERT_TRUE(taken);
    EXPECT_FALSE(files::FolderHold::take(path)) << "held by its taker";
    EXPECT_TRUE(taken->remove());
    EXPECT_FALSE(files::exists(path));
    EXPECT_FALSE(files::FolderHold::take(path)) << "nothing there";
}

}  // namespace
