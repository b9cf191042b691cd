// The user-preset store on a real temporary folder, natively and under Wine.
#include "ui/presets/file_store.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/ui/presets/processes.h"
#include "ui/presets/unicode.h"
#include "tests/ui/presets/temp_folder.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#endif

// Readable listings in failure messages.
void PrintTo(const FolderListing& l, std::ostream* os) {
    *os << (l.folder ? "\"" + *l.folder + "\"" : std::string("(root)")) << ": " << ::testing::PrintToString(l.names);
}

namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

PresetRef root_ref(std::string name) { return PresetRef(std::nullopt, std::move(name)); }

#if !defined(_WIN32)
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};
#endif
PresetRef in(std::string folder, std::string name) { return PresetRef(std::move(folder), std::move(name)); }

// The names actually on disk in a folder, sorted bytewise.
std::vector<std::string> on_disk(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    if (auto entries = files::list_entries(folder))
        for (const auto& e : *entries) names.push_back(files::display(e.name));
    std::sort(names.begin(), names.end());
    return names;
}

// Two minutes old: what a crash left a while ago. A folder too (which the standard
// library cannot do on Windows).
void make_old(const std::filesystem::path& path) {
#if defined(_WIN32)
    const HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
    t.QuadPart -= 120ull * 10000000ull;
    const FILETIME old{t.LowPart, t.HighPart};
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &old));
    CloseHandle(h);
#else
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(2));
#endif
}

Status status_of(const Result<FolderRemoval>& r) {
    if (r) return {};
    return Error{r.error()};
}

// delete_folder as the browser asks for it: with the presets that the listing shows.
Result<FolderRemoval> delete_listed(FilePresetStore& store, std::string_view folder) {
    std::vector<std::string> names;
    for (const FolderListing& l : store.list())
        if (l.folder == folder) names = l.names;
    return store.delete_folder(folder, names);
}

class StoreTest : public ::testing::Test {
protected:
    TempFolder tmp;
    std::filesystem::path root = tmp / "Presets";
    FilePresetStore store{root};

    Status delete_folder(std::string_view folder) { return status_of(delete_listed(store, folder)); }

    Status save(const PresetRef& ref, std::string_view text) { return store.save(ref, bytes_of(text)); }
    std::string shown(const std::filesystem::path& p) const { return files::display(p); }
    std::string canonical_root() const { return files::display(*files::canonical(root)); }
};

TEST(FilePresetStoreMake, FollowsAppDataAndCreatesNothing) {
    TempFolder tmp;
    const std::string base = files::display(tmp.path());
#if defined(_WIN32)
    _putenv_s("APPDATA", "");
#else
    unsetenv("APPDATA");
#endif
    EXPECT_EQ(FilePresetStore::make("Kestro Labs", "Morvex"), nullptr);
#if defined(_WIN32)
    _putenv_s("APPDATA", base.c_str());
#else
    setenv("APPDATA", base.c_str(), 1);
#endif
    const auto store = FilePresetStore::make("Kestro Labs", "Morvex");
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->root(), tmp.path() / "Kestro Labs" / "Morvex" / "Presets");
    EXPECT_TRUE(on_disk(tmp.path()).empty());
}

TEST_F(StoreTest, MissingRootListsOneEmptyRootAndCreatesNothing) {
    EXPECT_THAT(store.list(), ElementsAre(FolderListing{{}, std::nullopt}));
    EXPECT_EQ(store.load(root_ref("x")), std::nullopt);
    EXPECT_FALSE(store.exists(root_ref("x")));
    EXPECT_FALSE(files::kind_of(root));
}

TEST_F(StoreTest, NamesInAnyScriptSaveLoadAndList) {
    const std::vector<std::string> names = {"Crunch \xE2\x80\x93 \xC3\x91" "and\xC3\xBA \xE6\x97\xA5\xE6\x9C\xAC",
                                            "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1", "\xF0\x9F\x8E\x9B Dial",
                                            "Bass"};
    for (const auto& n : names) ASSERT_TRUE(save(root_ref(n), "name = " + n + "\n")) << n;
    ASSERT_TRUE(save(in("\xC3\x91" "and\xC3\xBA", "Tief"), "name = Tief\n"));
    // Blanks around a name go; the file is the cleaned name.
    ASSERT_TRUE(save(root_ref("  Pad \t"), "name = Pad\n"));

    const auto listing = store.list();
    ASSERT_EQ(listing.size(), 2u);
    EXPECT_THAT(listing[0].names, ElementsAre("Bass", "Crunch \xE2\x80\x93 \xC3\x91" "and\xC3\xBA \xE6\x97\xA5\xE6\x9C\xAC",
                                              "Pad", "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1", "\xF0\x9F\x8E\x9B Dial"));
    EXPECT_EQ(listing[1], (FolderListing{{"Tief"}, std::string("\xC3\x91" "and\xC3\xBA")}));
    for (const auto& n : names) {
        EXPECT_EQ(store.load(root_ref(n)), "name = " + n + "\n");
        EXPECT_EQ(file_text(root / u8path(n + ".preset")), "name = " + n + "\n");
    }
    EXPECT_TRUE(store.exists(root_ref("Pad")));
    EXPECT_EQ(store.load(in("\xC3\x91" "and\xC3\xBA", "Tief")), "name = Tief\n");
    // Exactly the files of the presets and the folder; no temporary file stays.
    std::vector<std::string> want = {"Pad.preset", "\xC3\x91" "and\xC3\xBA"};
    for (const auto& n : names) want.push_back(n + ".preset");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(on_disk(root), want);
}

TEST_F(StoreTest, ListSortsAndLeavesOutWhatIsNoPreset) {
    ASSERT_TRUE(files::create_directories(root / "Drums" / "Deeper"));
    ASSERT_TRUE(files::create_directory(root / ".hidden"));
    ASSERT_TRUE(files::create_directory(root / "uncategorised"));  // the root's name: never a folder
    for (const char* n : {"beta", "Alpha", "alpha 2", "Gamma"}) put_file(root / (std::string(n) + ".preset"), "x");
    for (const char* n : {"x.PRESET", ".x.preset", ".x.preset.tmp", "notes.txt", ".preset", "y.preset.bak"})
        put_file(root / n, "x");
    put_file(root / "Drums" / "Kick.preset", "x");
    put_file(root / "Drums" / "Deeper" / "Buried.preset", "x");
    ASSERT_TRUE(files::create_directory(root / "Lamp.preset"));  // a folder is no preset
#if !defined(_WIN32)
    put_file(root / "bad\xFF.preset", "x");  // not UTF-8
#endif
    EXPECT_THAT(store.list(), ElementsAre(FolderListing{{"Alpha", "alpha 2", "beta", "Gamma"}, std::nullopt},
                                          FolderListing{{"Kick"}, std::string("Drums")},
                                          FolderListing{{}, std::string("Lamp.preset")}));
}

// Every error text of the store, with what provokes it.
TEST_F(StoreTest, ErrorTexts) {
    ASSERT_TRUE(save(root_ref("Lead"), "x"));
    ASSERT_TRUE(save(root_ref("bass"), "x"));
    ASSERT_TRUE(store.create_folder("Drums"));
    put_file(root / "Notes", "not a folder");
    struct Case {
        const char* name;
        Status got;
        std::string want;
    };
    const Case cases[] = {
        {"empty name", save(root_ref("  \t"), "x"), "a preset needs a name"},
        {"empty folder", store.create_folder(" "), "a folder needs a name"},
        {"slash", save(root_ref("a/b"), "x"), "a name cannot contain \u201C/\u201D"},
        {"backslash", save(root_ref("a\\b"), "x"), "a name cannot contain \u201C\\\u201D"},
        {"colon", save(root_ref(" x:y "), "x"), "a name cannot contain \u201C:\u201D"},
        {"leading dot", save(root_ref(".hidden"), "x"), "\".hidden\" can't be a preset name (no / \\ : or leading dot)"},
        {"control character", save(root_ref("a\x07" "b"), "x"), "a name cannot contain the control character U+0007"},
        {"C1 control", save(root_ref("a\xC2\x85" "b"), "x"), "a name cannot contain the control character U+0085"},
        {"dot dot folder", save(in("..", "x"), "x"), "\"..\" can't be a folder name (no / \\ : or leading dot)"},
        {"folder with slash", store.create_folder("a/b"), "a name cannot contain \u201C/\u201D"},
        {"root's name", store.create_folder(" UNCATEGORISED "), "\"UNCATEGORISED\" is the root's name; choose another"},
        {"root's name in a ref", save(in("uncategorised", "x"), "x"), "\"uncategorised\" is the root's name; choose another"},
        {"folder exists", store.create_folder("Drums"), "a folder called \"Drums\" already exists"},
        {"file in the way", store.create_folder("Notes"), "a folder called \"Notes\" already exists"},
        {"rename folder onto one",
         [&] {
             (void)store.create_folder("Pads");
             return store.rename_folder("Pads", "Drums");
         }(),
         "a folder called \"Drums\" already exists"},
        {"no folder", delete_folder("Keys"), "no folder \"Keys\""},
        {"move into missing folder", store.move_to(root_ref("Lead"), "Keys"), "no folder \"Keys\""},
        {"not a folder", delete_folder("Notes"), "\"Notes\" is not a folder"},
        {"no preset", store.remove(in("Drums", "Kick")), "no preset \"Drums/Kick\""},
        {"rename a missing one", store.rename(root_ref("Pad"), "Pad 2"), "no preset \"Pad\""},
        {"rename onto one", store.rename(root_ref("bass"), "Lead"), "a preset called \"Lead\" already exists"},
        {"move onto one",
         [&] {
             (void)save(in("Drums", "Lead"), "y");
             return store.move_to(in("Drums", "Lead"), std::nullopt);
         }(),
         "a preset called \"Lead\" already exists"},
        {"outside", delete_folder(".."), shown(root / "..") + " is outside the preset folder " + canonical_root()},
        {"root itself", delete_folder(""), "no folder \"\""},
        {"root itself, dotted", delete_folder("."), "no folder \".\""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got.error(), c.want) << c.name;
    // Nothing was lost on the way.
    EXPECT_THAT(store.list(), ElementsAre(FolderListing{{"bass", "Lead"}, std::nullopt},
                                          FolderListing{{"Lead"}, std::string("Drums")},
                                          FolderListing{{}, std::string("Pads")}));
}

// A failed save names the preset, never its temporary file; the old preset stays and no
// temporary file is left behind.
TEST_F(StoreTest, OperatingSystemErrorsNameThePathAndLeaveNothingBehind) {
    ASSERT_TRUE(save(root_ref("Bass"), "old"));
    put_file(root / "Notes", "a file, not a folder");
    EXPECT_EQ(save(in("Notes", "Bass"), "new").error(), "\"Notes\" is not a folder");
    ASSERT_TRUE(files::create_directory(root / "Lamp.preset"));  // a folder where the preset goes
    const Status rename = save(root_ref("Lamp"), "new");
    EXPECT_THAT(rename.error(), StartsWith(shown(root / "Lamp.preset") + ": "));
    EXPECT_THAT(rename.error(), HasSubstr(" (os error "));
    EXPECT_THAT(rename.error(), EndsWith(")"));
    EXPECT_EQ(store.load(root_ref("Bass")), "old");
    EXPECT_THAT(on_disk(root), ElementsAre("Bass.preset", "Lamp.preset", "Notes"));
}

#if !defined(_WIN32)
// A save whose write stops half-way (the file size limit here) leaves the old preset
// whole and takes its temporary file away again.
TEST_F(StoreTest, SaveFailingHalfWayKeepsTheOldPresetAndRemovesItsTemporaryFile) {
    ASSERT_TRUE(save(root_ref("Bass"), "old text"));
    const std::string big(100000, 'x');
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const Status s = save(root_ref("Bass"), big);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);

    EXPECT_EQ(s.error(), shown(root / "Bass.preset") + ": File too large (os error 27)");
    EXPECT_EQ(store.load(root_ref("Bass")), "old text");
    EXPECT_THAT(on_disk(root), ElementsAre("Bass.preset"));
    ASSERT_TRUE(save(root_ref("Bass"), "new"));
    EXPECT_EQ(store.load(root_ref("Bass")), "new");
}
#endif

// Instances saving one preset while another loads it without pause: every load is one
// save's whole text, no save that said it failed ever shows, and the file at the end is
// the last successful save of one of them. Natively no save fails. Under Windows rules a
// plain replace is refused while the reader has the file open; Wine keeps that rule and
// lacks the rename that lifts it, so there a save tries again for a moment and at most
// 1 % of the saves may still be refused, each saying so, truthfully.
#if defined(MORVEX_UNDER_WINE)
constexpr int kSaves = 100;  // each save a few round trips to the Wine server
#else
constexpr int kSaves = 300;
#endif

std::string writer_text(int writer, int save) {
    std::string t = fmt::format("name = Lead\ncomment = writer {} save {}\n", writer, save);
    for (int k = 0; k < 300; ++k) t += fmt::format("p{} = {}.{}\n", k, writer, save);
    return t;
}

// The save a loaded text is the whole text of, as "writer:save"; none for a torn or mixed one.
std::optional<std::string> whole_save(const std::string& t) {
    int writer = -1, save = -1;
    if (std::sscanf(t.c_str(), "name = Lead\ncomment = writer %d save %d", &writer, &save) != 2 ||
        t != writer_text(writer, save)) {
        return std::nullopt;
    }
    return fmt::format("{}:{}", writer, save);
}

std::filesystem::path done_marker(const std::filesystem::path& root, int writer) {
    return root.parent_path() / fmt::format("writer-{}.done", writer);
}

// arg: the number of writers, a line break, the root. Children below that number save
// "Lead" over and over: "last-saved first-error" and a line of the saves that failed, as
// "writer:save". The next child loads it until they are done: "loads mixed missing" and
// a line of the saves it saw.
CHILD_BODY(save_or_load_lead) {
    const int writers = std::atoi(arg.c_str());
    const std::filesystem::path root = files::from_utf8(arg.substr(arg.find('\n') + 1));
    FilePresetStore mine(root);
    if (index < writers) {
        int last = -1;
        std::string first, failed;
        for (int k = 0; k < kSaves; ++k) {
            const Status s = mine.save(root_ref("Lead"), bytes_of(writer_text(index, k)));
            if (s) {
                last = k;
                continue;
            }
            if (first.empty()) first = s.error();
            failed += fmt::format("{}:{} ", index, k);
        }
        put_file(done_marker(root, index), "");
        return fmt::format("{} {}\n{}", last, first, failed);
    }
    int loads = 0, mixed = 0, missing = 0;
    std::set<std::string> seen;
    const auto writers_done = [&] {
        for (int w = 0; w < writers; ++w)
            if (!files::exists(done_marker(root, w))) return false;
        return true;
    };
    while (!writers_done()) {
        const auto t = mine.load(root_ref("Lead"));
        ++loads;
        if (!t) {
            missing += seen.empty() ? 0 : 1;  // gone for a moment: a replace that was not atomic
        } else if (const auto save = whole_save(*t)) {
            seen.insert(*save);
        } else {
            ++mixed;
        }
    }
    std::string out = fmt::format("{} {} {}\n", loads, mixed, missing);
    for (const std::string& save : seen) out += save + " ";
    return out;
}

// The words of the second line of a child's text.
std::set<std::string> second_line(const std::string& out) {
    std::set<std::string> words;
    std::string word;
    for (char c : out.substr(std::min(out.find('\n'), out.size()))) {
        if (c == ' ' || c == '\n') {
            if (!word.empty()) words.insert(std::exchange(word, {}));
        } else {
            word += c;
        }
    }
    return words;
}

TEST_F(StoreTest, SavesBesideAReaderNeitherMixNorFailFalselyAndAreRarelyRefused) {
    for (const int writers : {1, 3}) {
        SCOPED_TRACE(fmt::format("{} writers and a reader", writers));
        const std::filesystem::path here = tmp / fmt::format("with-{}", writers) / "Presets";
        ASSERT_TRUE(files::create_directories(here));
        TempFolder scratch;
        const auto runs = run_at_once(writers + 1, "save_or_load_lead",
                                      fmt::format("{}\n{}", writers, files::display(here)), scratch.path());
        ASSERT_EQ(runs.size(), size_t(writers + 1));
        ASSERT_TRUE(runs[size_t(writers)].exited);
        const std::string& reader = runs[size_t(writers)].out;
        int loads = 0, mixed = -1, missing = -1;
        ASSERT_EQ(std::sscanf(reader.c_str(), "%d %d %d", &loads, &mixed, &missing), 3);
        EXPECT_GT(loads, 0);
        EXPECT_EQ(mixed, 0) << "of " << loads << " loads";
        EXPECT_EQ(missing, 0) << "of " << loads << " loads";
        FilePresetStore mine(here);
        const auto final_text = mine.load(root_ref("Lead"));
        ASSERT_TRUE(final_text);
        const auto final_save = whole_save(*final_text);
        ASSERT_TRUE(final_save);
        std::set<std::string> seen = second_line(reader);
        seen.insert(*final_save);

        std::vector<std::string> last_saved;
        size_t refused = 0;
        for (int i = 0; i < writers; ++i) {
            ASSERT_TRUE(runs[size_t(i)].exited);
            int last = -1;
            ASSERT_EQ(std::sscanf(runs[size_t(i)].out.c_str(), "%d", &last), 1) << runs[size_t(i)].out;
            ASSERT_GE(last, 0);
            last_saved.push_back(fmt::format("{}:{}", i, last));
            const std::set<std::string> failed = second_line(runs[size_t(i)].out);
            for (const std::string& save : failed) EXPECT_FALSE(seen.contains(save)) << "failed, yet it showed: " << save;
            refused += failed.size();
            if (!failed.empty()) std::printf("writer %d: %s\n", i, runs[size_t(i)].out.c_str());
        }
        std::printf("%d writer(s) and a reader: %zu of %d saves refused, %d loads\n", writers, refused,
                    writers * kSaves, loads);
#if defined(_WIN32)
        EXPECT_LE(refused * 100, size_t(writers * kSaves)) << "at most 1 % refused";
#else
        EXPECT_EQ(refused, 0u);
#endif
        EXPECT_THAT(last_saved, ::testing::Contains(*final_save));
        EXPECT_THAT(on_disk(here), ElementsAre("Lead.preset"));
    }
}

TEST_F(StoreTest, SaveReplacesAndMakesItsFolder) {
    ASSERT_TRUE(save(root_ref("Bass"), "one"));
    ASSERT_TRUE(save(root_ref(" Bass "), "two"));
    EXPECT_EQ(store.load(root_ref("Bass")), "two");
    ASSERT_TRUE(save(in(" Keys ", "Rhodes"), "k"));  // the folder is made, under its cleaned name
    EXPECT_THAT(on_disk(root), ElementsAre("Bass.preset", "Keys"));
    EXPECT_EQ(store.load(in("Keys", "Rhodes")), "k");
    EXPECT_EQ(store.load(in(" Keys", "Rhodes ")), "k");  // every reference is cleaned
    EXPECT_EQ(store.load(in("Keys", "../Bass")), std::nullopt);
#if !defined(_WIN32)
    // Not UTF-8 text: no preset.
    put_file(root / "Odd.preset", "\xFF\xFE");
    EXPECT_EQ(store.load(root_ref("Odd")), std::nullopt);
    EXPECT_TRUE(store.exists(root_ref("Odd")));  // there all the same: a save would replace it
#endif
}

// Paths past the old 260-character limit of Windows work throughout.
TEST_F(StoreTest, LongPaths) {
    const std::string folder(120, 'f');
    const std::string name = std::string(110, 'n') + " \xC3\x91";
    ASSERT_GT(files::display(store.preset_path(in(folder, name))).size(), 260u);
    ASSERT_TRUE(save(in(folder, name), "long"));
    EXPECT_EQ(store.load(in(folder, name)), "long");
    EXPECT_THAT(store.list(), ElementsAre(FolderListing{{}, std::nullopt}, FolderListing{{name}, folder}));
    ASSERT_TRUE(store.rename(in(folder, name), name + "2"));
    ASSERT_TRUE(store.move_to(in(folder, name + "2"), std::nullopt));
    EXPECT_EQ(store.load(root_ref(name + "2")), "long");
    ASSERT_TRUE(save(in(folder, name), "again"));
    ASSERT_TRUE(delete_folder(folder));
    EXPECT_THAT(store.list(), ElementsAre(FolderListing{{name + "2"}, std::nullopt}));
    // The longest name whose file name fits in 255 characters: its temporary file fits too.
    const std::string longest(255 - std::string_view(".preset").size(), 'l');
    ASSERT_TRUE(save(root_ref(longest), "longest"));
    EXPECT_EQ(store.load(root_ref(longest)), "longest");
}

TEST_F(StoreTest, RenameAndMove) {
    ASSERT_TRUE(save(root_ref("Bass"), "b"));
    ASSERT_TRUE(save(root_ref("Lead"), "l"));
    ASSERT_TRUE(store.create_folder("Drums"));

    EXPECT_TRUE(store.rename(root_ref("Lead"), "Lead"));  // its own name: nothing to do
    ASSERT_TRUE(store.move_to(root_ref("Lead"), " Drums "));
    ASSERT_TRUE(store.rename(in("Drums", "Lead"), " Solo "));
    EXPECT_THAT(store.list(), ElementsAre(FolderListing{{"Bass"}, std::nullopt},
                                          FolderListing{{"Solo"}, std::string("Drums")}));
    ASSERT_TRUE(store.move_to(in("Drums", "Solo"), std::nullopt));
    EXPECT_EQ(store.load(root_ref("Solo")), "l");
    EXPECT_FALSE(store.exists(in("Drums", "Solo")));
    // Moving never makes a folder.
    EXPECT_EQ(store.move_to(root_ref("Solo"), "Pads").error(), "no folder \"Pads\"");
    EXPECT_FALSE(files::kind_of(root / "Pads"));
}

TEST_F(StoreTest, ChangesOfCaseOnly) {
    ASSERT_TRUE(save(root_ref("bass"), "b"));
    ASSERT_TRUE(save(in("drums", "Kick"), "k"));
    ASSERT_TRUE(store.rename(root_ref("bass"), "Bass"));
    ASSERT_TRUE(store.rename_folder("drums", "Drums"));
    EXPECT_EQ(store.load(root_ref("Bass")), "b");
    EXPECT_EQ(store.load(in("Drums", "Kick")), "k");
    // The new spelling is on disk, also under Wine, whose rename onto itself keeps the old one.
    EXPECT_THAT(on_disk(root), ElementsAre("Bass.preset", "Drums"));
    EXPECT_THAT(store.list(), ElementsAre(FolderListing{{"Bass"}, std::nullopt}, FolderListing{{"Kick"}, std::string("Drums")}));
}

#if !defined(_WIN32)
// Where the file system keeps "bass" and "Bass" apart, renaming one to the other is a
// clash, not a change of case: the other preset must survive.
TEST_F(StoreTest, CaseRenameOntoAnotherFileIsAClash) {
    ASSERT_TRUE(save(root_ref("bass"), "lower"));
    ASSERT_TRUE(save(root_ref("Bass"), "upper"));
    EXPECT_EQ(store.rename(root_ref("bass"), "Bass").error(), "a preset called \"Bass\" already exists");
    EXPECT_EQ(store.load(root_ref("bass")), "lower");
    EXPECT_EQ(store.load(root_ref("Bass")), "upper");
}
#endif

TEST_F(StoreTest, FoldersCreateRenameDelete) {
    ASSERT_TRUE(store.create_folder(" drums "));
    ASSERT_TRUE(save(in("drums", "Kick"), "k"));
    EXPECT_TRUE(store.rename_folder("drums", "drums"));
    ASSERT_TRUE(store.rename_folder("drums", "Percussion"));
    EXPECT_THAT(store.list(), ElementsAre(FolderListing{{}, std::nullopt},
                                          FolderListing{{"Kick"}, std::string("Percussion")}));
    ASSERT_TRUE(store.remove(in("Percussion", "Kick")));
    ASSERT_TRUE(save(in("Percussion", "Snare"), "s"));
    ASSERT_TRUE(delete_folder("Percussion"));  // presets and all
    EXPECT_TRUE(on_disk(root).empty());
}

TEST_F(StoreTest, NewFolderTakesTheFirstFreeName) {
    Result<std::string> made = store.new_folder();
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, "New Folder");
    ASSERT_TRUE(store.create_folder("new folder 2"));
    made = store.new_folder();
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, "New Folder 3");

    // A plain file called "New Folder" is no listed folder: the name is picked and refused.
    TempFolder other;
    FilePresetStore second(other.path());
    put_file(other / "New Folder", "x");
    EXPECT_EQ(second.new_folder().error(), "a folder called \"New Folder\" already exists");
}

// Names that Windows would bend (blanks and dots at the ends, device names) on disk: a
// listed entry is exactly the file every operation on it acts on, the rest is neither
// listed nor reached, and no call opens a device. The files are made with the one path
// form the store uses, so under Wine they exist as named.
#if defined(MORVEX_UNDER_WINE)
// Wine resolves "Drums." to "Drums", a name that is not its own: refused.
constexpr const char* kDottedDelete = "\"Drums.\" is not a folder";
#else
constexpr const char* kDottedDelete = "";
#endif

TEST_F(StoreTest, NamesWindowsWouldBendActOnExactlyTheirOwnFile) {
    for (const char* folder : {"Drums", " Drums", "Drums.", "Drums "}) {
        ASSERT_TRUE(files::create_directories(root / u8path(folder))) << folder;
        put_file(root / u8path(folder) / "Kick.preset", std::string("kick in ") + folder);
    }
    for (const char* name : {"Bass", " Bass", "Bass ", "COM1", "aux", "NUL.x", "Lpt\xC2\xB9"})
        put_file(root / u8path(std::string(name) + ".preset"), std::string("bass ") + name);
    const auto names_on_disk = on_disk(root);
    const std::vector<std::string> kick = {"Kick"};

    EXPECT_THAT(store.list(), ElementsAre(FolderListing{{"Bass"}, std::nullopt},
                                          FolderListing{{"Kick"}, std::string("Drums")}));
    struct Case {
        const char* name;
        Status got;
        std::string want;
    };
    const Case cases[] = {
        {"save into a folder ending in a dot", save(in("Drums.", "Kick"), "x"),
         "\"Drums.\" can't be a folder name (no dot at the end)"},
        {"delete a folder ending in a dot", status_of(store.delete_folder("Drums.", kick)), kDottedDelete},
        {"save a device name", save(root_ref("com1"), "x"), "\"com1\" can't be a preset name (Windows keeps it for a device)"},
        {"a device name with an extension", store.create_folder("Aux.Drums"),
         "\"Aux.Drums\" can't be a folder name (Windows keeps it for a device)"},
        {"rename onto a device name", store.rename(root_ref("Bass"), "CONOUT$"),
         "\"CONOUT$\" can't be a preset name (Windows keeps it for a device)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got.error(), c.want) << c.name;
    EXPECT_EQ(store.load(root_ref("COM1")), std::nullopt);
    EXPECT_FALSE(store.exists(root_ref("NUL")));

    // The folder "Drums." went, and only it (under Wine nothing went).
    std::vector<std::string> left = names_on_disk;
    if (!*kDottedDelete) left.erase(std::find(left.begin(), left.end(), "Drums."));
    EXPECT_EQ(on_disk(root), left);
    EXPECT_EQ(store.load(in("Drums", "Kick")), "kick in Drums");
    // " Bass" is not listed, and "Bass" is the file that a delete of "Bass" removes.
    ASSERT_TRUE(store.remove(root_ref("Bass")));
    EXPECT_EQ(file_text(root / " Bass.preset"), "bass  Bass");
    EXPECT_EQ(file_text(root / "Bass .preset"), "bass Bass ");
    ASSERT_TRUE(delete_folder("Drums"));
    EXPECT_EQ(file_text(root / " Drums" / "Kick.preset"), "kick in  Drums");
    EXPECT_EQ(file_text(root / "Drums " / "Kick.preset"), "kick in Drums ");
}

// Every character Windows keeps out of a file name is refused at a save on every system,
// naming the character, and a file of such a name on disk (made from the Linux side) is
// not listed. Under Wine ctest's set-up step has planted those files.
TEST_F(StoreTest, NamesWithCharactersWindowsForbidsAreRefusedAndNotListed) {
    struct Case {
        const char* name;
        const char* character;
        const char* message;
    };
    const Case cases[] = {
        {"less than", "<", "a name cannot contain \u201C<\u201D"},
        {"greater than", ">", "a name cannot contain \u201C>\u201D"},
        {"colon", ":", "a name cannot contain \u201C:\u201D"},
        {"double quote", "\"", "a name cannot contain \u201C\"\u201D"},
        {"slash", "/", "a name cannot contain \u201C/\u201D"},
        {"backslash", "\\", "a name cannot contain \u201C\\\u201D"},
        {"bar", "|", "a name cannot contain \u201C|\u201D"},
        {"question mark", "?", "a name cannot contain \u201C?\u201D"},
        {"star", "*", "a name cannot contain \u201C*\u201D"},
        {"code point 1", "\x01", "a name cannot contain the control character U+0001"},
        {"tab", "\t", "a name cannot contain the control character U+0009"},
        {"code point 31", "\x1F", "a name cannot contain the control character U+001F"},
    };
    for (const Case& c : cases) {
        const std::string name = std::string("a") + c.character + "b";
        EXPECT_EQ(save(root_ref(name), "x").error(), c.message) << c.name;
        EXPECT_EQ(store.create_folder(name).error(), c.message) << c.name;
        EXPECT_EQ(store.rename(root_ref("Bass"), name).error(), check_preset_name(name).error()) << c.name;
    }
#if defined(MORVEX_UNDER_WINE)
    const char* fixture = std::getenv("MORVEX_LINK_FIXTURE");
    ASSERT_NE(fixture, nullptr) << "run through ctest, which plants the files first";
    FilePresetStore planted(files::from_utf8(fixture) / "names");
#else
    ASSERT_TRUE(files::create_directories(root));
    for (const Case& c : cases) {
        if (std::string_view(c.character) == "/") continue;  // no file name holds one
        put_file(root / (std::string("a") + c.character + "b.preset"), "x");
        ASSERT_TRUE(files::create_directory(root / (std::string("f") + c.character + "g"))) << c.name;
    }
    put_file(root / "Plain.preset", "x");
    FilePresetStore& planted = store;
#endif
    EXPECT_THAT(planted.list(), ElementsAre(FolderListing{{"Plain"}, std::nullopt}));
}

// What a crash leaves: temporary files of this store's own form older than a minute go
// when list() reads their folder (an import's staging folder with them); a newer one (a
// save under way) and anything else stay. None is ever listed.
TEST_F(StoreTest, StaleTemporaryFilesGoWhenTheFolderIsRead) {
    namespace fs = std::filesystem;
    ASSERT_TRUE(save(in("Drums", "Kick"), "k"));
    const auto plant = [&](const fs::path& p, bool stale) {
        put_file(p, "crashed");
        if (stale) make_old(p);
    };
    plant(root / ".0123456789abcdef.preset.tmp", true);
    plant(root / ".fedcba9876543210.preset.tmp", false);
    plant(root / "Drums" / ".00000000000000ab.preset.tmp", true);
    plant(root / ".Lead.preset.tmp", true);  // not of this store's form
    ASSERT_TRUE(files::create_directory(root / ".0000000000000abc.preset.tmp"));  // an import's staging
    plant(root / ".0000000000000abc.preset.tmp" / ".1111111111111111.preset.tmp", true);
    make_old(root / ".0000000000000abc.preset.tmp");

    EXPECT_THAT(store.list(), ElementsAre(FolderListing{{}, std::nullopt}, FolderListing{{"Kick"}, std::string("Drums")}));
    EXPECT_THAT(on_disk(root), ElementsAre(".Lead.preset.tmp", ".fedcba9876543210.preset.tmp", "Drums"));
    EXPECT_THAT(on_disk(root / "Drums"), ElementsAre("Kick.preset"));
}

// An import's staging folder is told from a crash's leftover by the hold its import
// keeps on it, not by its age: paused however long (its editor closed), the import keeps
// its folder through other listings and goes on in it; one that nobody holds goes at the
// next listing, new or old.
TEST_F(StoreTest, AListingClearsOnlyStagingFoldersThatNoImportHolds) {
    namespace fs = std::filesystem;
    ASSERT_TRUE(store.create_folder("Pads"));
    const auto writer = store.import_writer();
    ASSERT_EQ(writer->save_new(in("Pads", "One"), bytes_of("1")).value(), true);
    ASSERT_TRUE(writer->finish().empty()) << "a slice ends: what it held is placed";
    std::vector<fs::path> staging;
    for (const auto& e : fs::directory_iterator(root))
        if (e.is_directory() && e.path().filename().string().starts_with(".")) staging.push_back(e.path());
    ASSERT_EQ(staging.size(), 1u);
    make_old(staging[0]);
    ASSERT_TRUE(files::create_directory(root / ".00000000000000ab.preset.tmp"));  // a crash's, new
    (void)store.list();
    EXPECT_THAT(on_disk(root), ElementsAre(staging[0].filename().string(), "Pads"))
        << "the held folder stays; the unheld one went";
    EXPECT_EQ(writer->save_new(in("Pads", "Two"), bytes_of("2")).value(), true);
    EXPECT_TRUE(writer->finish().empty());
    EXPECT_THAT(on_disk(root / "Pads"), ElementsAre("One.preset", "Two.preset"));
    // Another store of the same folder (another instance) respects the hold too.
    FilePresetStore other(root);
    (void)other.list();
    EXPECT_TRUE(fs::exists(staging[0]));
}

// A batch goes on the disk in pieces an import's slice can stop between: its start,
// one flush and one rename per preset, its folder's sync. Nothing is in place before its
// rename, and a part batch waits until the end makes it due.
TEST_F(StoreTest, AnImportWriterPlacesABatchOnePresetAtATime) {
    ASSERT_TRUE(store.create_folder("Pads"));
    const auto writer = store.import_writer();
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(writer->save_new(in("Pads", fmt::format("P{:02}", i)), bytes_of("x")).value(), true);
    EXPECT_TRUE(on_disk(root / "Pads").empty());
    ASSERT_TRUE(writer->place_next(false)) << "a full batch is due";
    for (int flushed = 0; flushed < 32; ++flushed) ASSERT_TRUE(writer->place_next(false));
    EXPECT_TRUE(on_disk(root / "Pads").empty()) << "flushed, not yet renamed";
    for (size_t placed = 1; placed <= 32; ++placed) {
        ASSERT_TRUE(writer->place_next(false));
        EXPECT_EQ(on_disk(root / "Pads").size(), placed);
    }
    ASSERT_TRUE(writer->place_next(false)) << "the folder's sync";
    EXPECT_FALSE(writer->place_next(false)) << "8 held: no batch is due yet";
    EXPECT_TRUE(writer->place_next(true)) << "at the end, what is held is due";
    EXPECT_TRUE(writer->finish().empty());
    EXPECT_EQ(on_disk(root / "Pads").size(), 40u);
}

// Delete folder removes what its question counted and the store's own temporary files;
// files the browser does not show, and a preset saved after the question, keep the
// folder, and the answer says how many.
TEST_F(StoreTest, DeleteFolderLeavesWhatItDidNotCount) {
    ASSERT_TRUE(save(in("Old", "Kick"), "kick"));
    ASSERT_TRUE(save(in("Old", "Snare"), "snare"));
    const std::vector<std::string> unlisted = {" Bass.preset", "Bass .preset", "COM1.preset", "Lead.PRESET",
                                               "Kick.preset.bak"};
    for (const std::string& name : unlisted) put_file(root / "Old" / u8path(name), "mine");
    put_file(root / "Old" / ".0123456789abcdef.preset.tmp", "a save under way");
    const std::vector<std::string> counted = store.list()[1].names;
    ASSERT_EQ(counted, (std::vector<std::string>{"Kick", "Snare"}));
    ASSERT_TRUE(save(in("Old", "Later"), "saved after the question"));

    const auto removed = store.delete_folder("Old", counted);
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(removed->presets, 2u);
    EXPECT_EQ(removed->others, unlisted.size() + 1);
    std::vector<std::string> left = unlisted;
    left.push_back("Later.preset");
    std::sort(left.begin(), left.end());
    EXPECT_EQ(on_disk(root / "Old"), left);
    for (const std::string& name : unlisted) EXPECT_EQ(file_text(root / "Old" / u8path(name)), "mine") << name;

    // Nothing else in it: the folder goes too.
    ASSERT_TRUE(save(in("Empty", "Pad"), "pad"));
    put_file(root / "Empty" / ".0123456789abcdef.preset.tmp", "left by a crash");
    const auto gone = store.delete_folder("Empty", std::vector<std::string>{"Pad"});
    ASSERT_TRUE(gone) << gone.error();
    EXPECT_EQ(gone->others, 0u);
    EXPECT_FALSE(files::kind_of(root / "Empty"));
}

// A file beyond the bound is listed, so that it can be deleted, and reading it says why
// it does not open.
TEST_F(StoreTest, AFileTooLargeIsListedAndSaysSo) {
    ASSERT_TRUE(files::create_directories(root));
    put_file(root / "Big.preset", "");
    std::filesystem::resize_file(root / "Big.preset", kMaxPresetFileBytes + 1);  // sparse where it can be
    EXPECT_THAT(store.list(), ElementsAre(FolderListing{{"Big"}, std::nullopt}));
    const auto read = store.read(root_ref("Big"));
    EXPECT_EQ(read.error(), "the file is larger than 32 MiB");
    EXPECT_EQ(store.load(root_ref("Big")), std::nullopt);
    EXPECT_EQ(store.read(root_ref("Gone")).value(), std::nullopt);
    ASSERT_TRUE(store.remove(root_ref("Big")));
    EXPECT_TRUE(on_disk(root).empty());
}

#if defined(_WIN32)
// Another name of an entry (a short 8.3 name, another letter case) reaches nothing: the
// store acts on an entry only under the name it lists.
TEST_F(StoreTest, OtherNamesOfAnEntryReachNothing) {
    ASSERT_TRUE(save(in("Drum Loops Long", "Kick"), "kick"));
    std::wstring short_path(1024, L'\0');
    const DWORD n = GetShortPathNameW((root / "Drum Loops Long").c_str(), short_path.data(), DWORD(short_path.size()));
    ASSERT_GT(n, 0u);
    short_path.resize(n);
    const std::string alias = files::display(std::filesystem::path(short_path).filename());
    ASSERT_NE(alias, "Drum Loops Long");
    for (const std::string& other : {alias, std::string("DRUM LOOPS LONG")}) {
        SCOPED_TRACE(other);
        const std::string not_a_folder = fmt::format("\"{}\" is not a folder", other);
        const std::string no_preset = fmt::format("no preset \"{}/Kick\"", other);
        EXPECT_EQ(store.load(in(other, "Kick")), std::nullopt);
        EXPECT_EQ(save(in(other, "Kick"), "mine").error(), not_a_folder);
        EXPECT_EQ(store.remove(in(other, "Kick")).error(), no_preset);
        EXPECT_EQ(store.rename(in(other, "Kick"), "Snare").error(), no_preset);
        EXPECT_EQ(store.move_to(in(other, "Kick"), std::nullopt).error(), no_preset);
        EXPECT_EQ(store.rename_folder(other, "Renamed").error(), not_a_folder);
        EXPECT_EQ(status_of(store.delete_folder(other, std::vector<std::string>{"Kick"})).error(), not_a_folder);
    }
    EXPECT_THAT(store.list(), ElementsAre(FolderListing{{}, std::nullopt},
                                          FolderListing{{"Kick"}, std::string("Drum Loops Long")}));
    EXPECT_EQ(store.load(in("Drum Loops Long", "Kick")), "kick");
    // A preset under another letter case.
    ASSERT_TRUE(save(root_ref("Bass"), "bass"));
    EXPECT_EQ(store.load(root_ref("BASS")), std::nullopt);
    EXPECT_EQ(store.remove(root_ref("BASS")).error(), "no preset \"BASS\"");
    EXPECT_EQ(save(root_ref("bass"), "x").error(), "a preset called \"Bass\" already exists");
    EXPECT_EQ(store.load(root_ref("Bass")), "bass");
}
#endif

// A removal that says it succeeded has removed the file. One the system keeps (an
// immutable file here, as a read-only volume does: Wine reports that removal as done and
// then does not make it) is reported, with the preset's path, and stays listed.
TEST(StoreRemoval, AFileTheSystemKeepsIsReportedNotRemoved) {
#if defined(MORVEX_UNDER_WINE)
    const char* fixture = std::getenv("MORVEX_LINK_FIXTURE");
    ASSERT_NE(fixture, nullptr) << "run through ctest, which makes the file first";
    const std::filesystem::path dir = files::from_utf8(fixture) / "kept";
    if (!files::exists(dir / "immutable")) GTEST_SKIP() << "chattr +i was not allowed here";
#else
    TempFolder tmp;
    const std::filesystem::path dir = tmp.path();
    put_file(dir / "Kept.preset", "kept");
    const auto set_immutable = [&](bool on) {
        Fd f{::open((dir / "Kept.preset").c_str(), O_RDONLY)};
        int flags = 0;
        if (f.fd < 0 || ::ioctl(f.fd, FS_IOC_GETFLAGS, &flags) != 0) return false;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        return ::ioctl(f.fd, FS_IOC_SETFLAGS, &flags) == 0;
    };
    if (!set_immutable(true)) GTEST_SKIP() << "no immutable files here";
    struct Clear {
        std::function<bool(bool)> set;
        ~Clear() { (void)set(false); }
    } clear{set_immutable};
#endif
    FilePresetStore store(dir);
    EXPECT_THAT(store.list(), ElementsAre(FolderListing{{"Kept"}, std::nullopt}));
    const Status removed = store.remove(root_ref("Kept"));
    ASSERT_FALSE(removed);
    EXPECT_THAT(removed.error(), StartsWith(files::display(dir / "Kept.preset") + ": "));
    EXPECT_THAT(removed.error(), HasSubstr(" (os error "));
    EXPECT_EQ(file_text(dir / "Kept.preset"), "kept");
    EXPECT_THAT(store.list(), ElementsAre(FolderListing{{"Kept"}, std::nullopt}));
}

// Links and junctions inside the root lead nowhere: not listed, not read, not entered,
// not removed, renamed or moved, not written through, and a folder that holds one is not
// removed with it. Natively the test makes them; under Wine, which cannot make them from
// Windows code, ctest's set-up step has made them as Unix links (Wine shows one to a
// folder as a reparse point, one to a file as that file).
class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(MORVEX_UNDER_WINE)
        const char* fixture = std::getenv("MORVEX_LINK_FIXTURE");
        ASSERT_NE(fixture, nullptr) << "run through ctest, which makes the links first";
        base = files::from_utf8(fixture);
#else
        base = tmp.path();
        namespace fs = std::filesystem;
        fs::create_directories(base / "outside");
        fs::create_directories(base / "root" / "Real");
        fs::create_directories(base / "root" / "Old");
        put_file(base / "outside" / "Keep.preset", "keep");
        put_file(base / "outside" / "Inner.preset", "inner");
        put_file(base / "outside" / "Temp.txt", "temp");
        fs::last_write_time(base / "outside" / "Temp.txt", fs::file_time_type::clock::now() - std::chrono::hours(2));
        put_file(base / "root" / "Old" / "Snare.preset", "snare");
        fs::create_directory_symlink(base / "outside", base / "root" / "Escape");
        fs::create_directory_symlink(base / "outside", base / "root" / "Real" / "Escape");
        fs::create_symlink(base / "outside" / "Keep.preset", base / "root" / "Linked.preset");
        fs::create_symlink(base / "outside" / "Inner.preset", base / "root" / "Old" / "Inner.preset");
        fs::create_symlink(base / "outside" / "Temp.txt", base / "root" / ".0123456789abcdef.preset.tmp");
#endif
        store.emplace(base / "root");
    }

    TempFolder tmp;
    std::filesystem::path base;
    std::optional<FilePresetStore> store;
};

TEST_F(LinkTest, NothingOutsideTheRootChanges) {
    const auto outside = base / "outside";
    const std::vector<std::string> outside_files = {"Inner.preset", "Keep.preset", "Temp.txt"};
    ASSERT_EQ(on_disk(outside), outside_files);
    const auto untouched = [&] {
        EXPECT_EQ(on_disk(outside), outside_files);
        EXPECT_EQ(file_text(outside / "Keep.preset"), "keep");
        EXPECT_EQ(file_text(outside / "Inner.preset"), "inner");
        EXPECT_EQ(file_text(outside / "Temp.txt"), "temp");
    };
    // Neither the links nor what they lead to are listed or read (the old temporary
    // name is no leftover of this store's to remove either).
    EXPECT_THAT(store->list(), ElementsAre(FolderListing{{}, std::nullopt}, FolderListing{{"Snare"}, std::string("Old")},
                                           FolderListing{{}, std::string("Real")}));
    EXPECT_EQ(store->load(root_ref("Linked")), std::nullopt);
    EXPECT_EQ(store->load(in("Old", "Inner")), std::nullopt);
    EXPECT_EQ(store->load(in("Escape", "Keep")), std::nullopt);
    untouched();

    struct Case {
        const char* name;
        Status got;
        std::string want;
    };
    const std::vector<std::string> counted = {"Keep"};
    const Case cases[] = {
        {"delete a linked preset", store->remove(root_ref("Linked")), "no preset \"Linked\""},
        {"rename a linked preset", store->rename(root_ref("Linked"), "Mine"), "no preset \"Linked\""},
        {"move a linked preset", store->move_to(root_ref("Linked"), "Old"), "no preset \"Linked\""},
        {"move one in by its link", store->move_to(in("Old", "Inner"), std::nullopt), "no preset \"Old/Inner\""},
        {"save over a linked preset", store->save(root_ref("Linked"), bytes_of("mine")),
         "\"Linked\" is a link, not a preset; choose another name"},
        {"save into a linked folder", store->save(in("Escape", "Evil"), bytes_of("x")), "\"Escape\" is not a folder"},
        {"delete through a linked folder", store->remove(in("Escape", "Keep")), "no preset \"Escape/Keep\""},
        {"move out through a linked folder", store->move_to(in("Escape", "Keep"), std::nullopt),
         "no preset \"Escape/Keep\""},
        {"move into a linked folder", store->move_to(in("Old", "Snare"), "Escape"), "\"Escape\" is not a folder"},
        {"delete a linked folder", status_of(store->delete_folder("Escape", counted)), "\"Escape\" is not a folder"},
        {"rename a linked folder", store->rename_folder("Escape", "Mine"), "\"Escape\" is not a folder"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got.error(), c.want) << c.name;
    untouched();

    // A folder that holds a link loses its presets (even one a stale question counted
    // that is now a link), never the link or what it leads to, and stays.
    const std::vector<std::string> old_presets = {"Snare", "Inner"};
    const auto old = store->delete_folder("Old", old_presets);
    ASSERT_TRUE(old) << old.error();
    EXPECT_EQ(old->presets, 1u);
    EXPECT_EQ(old->others, 1u);
    EXPECT_THAT(on_disk(base / "root" / "Old"), ElementsAre("Inner.preset"));
    const auto real = store->delete_folder("Real", {});
    ASSERT_TRUE(real) << real.error();
    EXPECT_EQ(real->others, 1u);
    EXPECT_THAT(on_disk(base / "root" / "Real"), ElementsAre("Escape"));
    untouched();
    EXPECT_EQ(on_disk(base / "root"),
              (std::vector<std::string>{".0123456789abcdef.preset.tmp", "Escape", "Linked.preset", "Old", "Real"}));
}

// A link at a temporary name leading to the preset beside it, which Wine opens as that
// preset: reading the folder takes it for no leftover, and the preset stays.
TEST_F(LinkTest, ALinkToAPresetBesideItIsNoLeftoverToRemove) {
    const auto beside_dir = base / "neighbour";
#if !defined(MORVEX_UNDER_WINE)
    namespace fs = std::filesystem;
    fs::create_directories(beside_dir);
    put_file(beside_dir / "Bass.preset", "bass");
    fs::last_write_time(beside_dir / "Bass.preset", fs::file_time_type::clock::now() - std::chrono::hours(2));
    fs::create_symlink(beside_dir / "Bass.preset", beside_dir / ".00000000000000aa.preset.tmp");
#endif
    FilePresetStore beside(beside_dir);
    EXPECT_THAT(beside.list(), ElementsAre(FolderListing{{"Bass"}, std::nullopt}));
    EXPECT_EQ(file_text(beside_dir / "Bass.preset"), "bass");
    EXPECT_EQ(beside.load(root_ref("Bass")), std::string("bass"));
}

// A symbolic and a hard link planted where a save used to write its temporary file
// (".<name>.preset.tmp", a name anyone could guess): the save writes a fresh file of its
// own, so neither outside file changes and the links stay as they were.
TEST_F(LinkTest, ASaveNeverWritesThroughALinkBesideThePreset) {
    const auto planted = base / "planted";
#if !defined(MORVEX_UNDER_WINE)
    namespace fs = std::filesystem;
    fs::create_directories(planted / "outside");
    fs::create_directories(planted / "root");
    put_file(planted / "outside" / "Symbolic.txt", "symbolic");
    put_file(planted / "outside" / "Hard.txt", "hard");
    fs::create_symlink(planted / "outside" / "Symbolic.txt", planted / "root" / ".Lead.preset.tmp");
    fs::create_hard_link(planted / "outside" / "Hard.txt", planted / "root" / ".Pad.preset.tmp");
    fs::create_symlink(planted / "outside" / "Gone.txt", planted / "root" / ".Gone.preset.tmp");
#endif
    FilePresetStore beside(planted / "root");
    for (const char* name : {"Lead", "Pad", "Gone"}) {
        ASSERT_TRUE(beside.save(root_ref(name), bytes_of(std::string("mine ") + name))) << name;
        EXPECT_EQ(beside.load(root_ref(name)), std::string("mine ") + name);
    }
    EXPECT_EQ(file_text(planted / "outside" / "Symbolic.txt"), "symbolic");
    EXPECT_EQ(file_text(planted / "outside" / "Hard.txt"), "hard");
    EXPECT_FALSE(files::kind_of(planted / "outside" / "Gone.txt"));
    EXPECT_EQ(file_text(planted / "root" / ".Lead.preset.tmp"), "symbolic");
    EXPECT_EQ(file_text(planted / "root" / ".Pad.preset.tmp"), "hard");
    std::vector<std::string> want = {".Lead.preset.tmp", ".Pad.preset.tmp", "Gone.preset", "Lead.preset", "Pad.preset"};
#if !defined(MORVEX_UNDER_WINE)  // Wine does not list a dangling Unix link
    want.insert(want.begin(), ".Gone.preset.tmp");
#endif
    EXPECT_EQ(on_disk(planted / "root"), want);
}


// --- lasting writes ---

// The steps of the file layer, each letter once for a run of the same step: F flush a
// file, R rename, S sync a folder. Locked, as the watcher may be called on any thread.
std::mutex recording;
std::string recorded;
void record_step(files::Step step, const std::filesystem::path&) {
    const char c = step == files::Step::FlushFile ? 'F' : step == files::Step::Rename ? 'R' : 'S';
    const std::lock_guard lock(recording);
    if (recorded.empty() || recorded.back() != c) recorded += c;
}

// Whatever a write reports as done was flushed before its name pointed at it, and its
// folder synced after: a power cut keeps it. Each of the import's batches flushes all its
// files first and syncs the folder once after their renames.
TEST_F(StoreTest, EveryWriteFlushesThenRenamesThenSyncsItsFolder) {
    ASSERT_TRUE(save(in("Drums", "Old"), "old"));
    ASSERT_TRUE(save(root_ref("Other"), "other"));
    struct Case {
        const char* name;
        std::function<bool()> op;
        const char* want;
    };
    const Case cases[] = {
        {"save, new name", [&] { return bool(save(in("Drums", "Kick"), "k")); }, "FRS"},
        {"save over a preset", [&] { return bool(save(in("Drums", "Old"), "new")); }, "FRS"},
        {"Save As (never replacing)", [&] { return store.save_new(in("Drums", "Snare"), bytes_of("s")).value(); }, "FRS"},
        {"rename", [&] { return bool(store.rename(in("Drums", "Kick"), "Kick 2")); }, "RS"},
        {"move", [&] { return bool(store.move_to(root_ref("Other"), std::string("Drums"))); }, "RS"},
#if defined(_WIN32)  // one file under both spellings: through a name between them
        {"case-only rename", [&] { return bool(store.rename(in("Drums", "Snare"), "SNARE")); }, "RSRS"},
#else
        {"case-only rename", [&] { return bool(store.rename(in("Drums", "Snare"), "SNARE")); }, "RS"},
#endif
        {"new folder", [&] { return bool(store.create_folder("Bass")); }, "S"},
        {"export", [&] { return bool(files::replace_file(tmp / "All.presetbank", bytes_of("bank"))); }, "FRS"},
        {"import of three",
         [&] {
             const auto writer = store.import_writer();
             for (const char* name : {"I1", "I2", "I3"})
                 if (!writer->save_new(in("Drums", name), bytes_of(name)).value()) return false;
             return writer->finish().empty();
         },
         "S(FRS)+"},  // its staging folder made, then each batch
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorded.clear();
        files::watch_steps(record_step);
        const bool done = c.op();
        files::watch_steps(nullptr);
        EXPECT_TRUE(done);
        EXPECT_TRUE(std::regex_match(recorded, std::regex(c.want))) << recorded;
    }
    EXPECT_THAT(on_disk(root / "Drums"), ElementsAre("I1.preset", "I2.preset", "I3.preset", "Kick 2.preset",
                                                     "Old.preset", "Other.preset", "SNARE.preset"));
    EXPECT_EQ(store.load(in("Drums", "Old")), "new");
}

// A save whose folder another instance renames while the save is under way fails, and
// leaves no temporary file anywhere (Wine loses track of a file whose folder moved).
std::filesystem::path renamed_from, renamed_to;
void rename_folder_at_flush(files::Step step, const std::filesystem::path&) {
    if (step != files::Step::FlushFile || renamed_from.empty()) return;
    (void)files::rename(renamed_from, renamed_to);
    renamed_from.clear();
}
TEST_F(StoreTest, ASaveWhoseFolderIsRenamedMeanwhileLeavesNoTemporaryFile) {
    ASSERT_TRUE(store.create_folder("Drums"));
    renamed_from = root / "Drums";
    renamed_to = root / "Beats";
    files::watch_steps(rename_folder_at_flush);
    const Status saved = save(in("Drums", "Kick"), "k");
    files::watch_steps(nullptr);
    EXPECT_FALSE(saved);
    EXPECT_THAT(on_disk(root), ElementsAre("Beats"));
    EXPECT_TRUE(on_disk(root / "Beats").empty());
}

// An entry a crash left between the two steps of a case-only rename comes back under
// the name it was given by the next listing; under a numbered one when that is taken.
TEST_F(StoreTest, AnEntryLeftMidRespellingIsListedAgain) {
    ASSERT_TRUE(save(in("drums", "kick"), "k"));
    ASSERT_TRUE(save(in("Keys", "Pad"), "p"));
    ASSERT_TRUE(save(in("Keys", "Lead"), "l"));
    const auto between = [](std::string_view name) { return files::from_utf8(*files::respell_name(name)); };
    ASSERT_TRUE(files::rename(root / "drums" / "kick.preset", root / "drums" / between("Kick.preset")));
    ASSERT_TRUE(files::rename(root / "drums", root / between("Drums")));
    ASSERT_TRUE(files::rename(root / "Keys" / "Pad.preset", root / "Keys" / between("Lead.preset")));
    EXPECT_THAT(store.list(), ElementsAre(FolderListing{{}, std::nullopt}, FolderListing{{"Kick"}, std::string("Drums")},
                                          FolderListing{{"Lead", "Lead 2"}, std::string("Keys")}));
    EXPECT_EQ(store.load(in("Keys", "Lead 2")), "p");
    EXPECT_THAT(on_disk(root), ElementsAre("Drums", "Keys"));
}

// Case beyond ASCII is the same name as Windows folds it: a rename to another case
// goes ahead, and where the system folds the two spellings (Windows), a save of the
// other spelling is the Replace question's clash, never a link.
TEST_F(StoreTest, CaseBeyondAsciiFoldsAsWindowsFolds) {
    const std::string ete = "\xC3\xA9t\xC3\xA9", ETE = "\xC3\x89T\xC3\x89";
    ASSERT_TRUE(save(in(ete, ete), "e"));
    ASSERT_TRUE(save(root_ref("Stra\xC3\x9F" "e"), "s"));
    ASSERT_TRUE(store.rename(in(ete, ete), ETE));
    ASSERT_TRUE(store.rename_folder(ete, ETE));
    EXPECT_EQ(store.load(in(ETE, ETE)), "e");
    EXPECT_THAT(on_disk(root), ElementsAre("Stra\xC3\x9F" "e.preset", ETE));
    EXPECT_THAT(on_disk(root / files::from_utf8(ETE)), ElementsAre(ETE + ".preset"));
    const Status beside = save(in(ETE, ete), "other");
#if defined(_WIN32)
    EXPECT_EQ(beside.error(), "a preset called \"" + ETE + "/" + ETE + "\" already exists");
#else
    EXPECT_TRUE(beside);  // a file system that keeps the spellings apart: a preset of its own
#endif
    // 'ß' has no simple upper case: "STRASSE" is another name.
    EXPECT_TRUE(store.rename(root_ref("Stra\xC3\x9F" "e"), "STRASSE"));
}

// kill -9 at any moment of case-only renames of a folder and of a preset in it: every
// preset is listed afterwards, under one spelling or the other.
CHILD_BODY(flip_cases_for_ever) {
    FilePresetStore store{files::from_utf8(arg)};
    for (uint64_t n = 0;; ++n) {
        const auto folders = store.folder_names();
        if (folders.empty()) return "no folder";
        const std::string& f = folders.front();
        const std::string other = f == "drums" ? "Drums" : "drums";
        if (n == 0) (void)files::write_file(files::from_utf8(arg).parent_path() / "running", {});
        (void)store.rename_folder(f, other);
        (void)store.rename(in(other, n % 2 ? "p0" : "P0"), n % 2 ? "P0" : "p0");
    }
}
TEST_F(StoreTest, KilledDuringCaseOnlyRenamesHidesNothing) {
    constexpr int kPresets = 5;
#if defined(MORVEX_UNDER_WINE)
    constexpr int kKills = 30;  // a process takes a tenth of a second to start there
#else
    constexpr int kKills = 100;
#endif
    for (int i = 0; i < kPresets; ++i) ASSERT_TRUE(save(in("drums", fmt::format("p{}", i)), "x"));
    std::mt19937 random(7);
    for (int kill = 0; kill < kKills; ++kill) {
        TempFolder scratch;
        (void)files::remove_file(tmp / "running");
        const Child child = start_child("flip_cases_for_ever", files::display(root), scratch.path());
        for (int wait = 0; !files::exists(tmp / "running") && wait < 20000; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        ASSERT_TRUE(kill_child(child)) << "the child stopped by itself, kill " << kill;
        const auto listing = store.list();
        ASSERT_EQ(listing.size(), 2u) << "kill " << kill << ": " << ::testing::PrintToString(on_disk(root));
        EXPECT_TRUE(unicode::same_folded(*listing[1].folder, "drums"));
        ASSERT_EQ(listing[1].names.size(), size_t(kPresets)) << "kill " << kill;
    }
}

// One instance flips a folder's case while another saves into it: every preset whose
// save reported success is listed.
// The first child flips, the second saves.
CHILD_BODY(flip_or_save) {
    FilePresetStore store{files::from_utf8(arg)};
    if (index == 0) {
        for (int i = 0; i < 200; ++i) {
            for (const std::string& f : store.folder_names())
                if (unicode::same_folded(f, "drums")) (void)store.rename_folder(f, f == "drums" ? "Drums" : "drums");
        }
        return "flipped";
    }
    std::string saved;
    for (int i = 0; i < 200; ++i) {
        const std::string name = fmt::format("s{}", i);
        for (const char* folder : {"drums", "Drums"}) {
            if (store.save(in(folder, name), bytes_of(name))) {
                saved += name + "\n";
                break;
            }
        }
    }
    return saved;
}
TEST_F(StoreTest, FlippingAFoldersCaseWhileAnotherSavesIntoItHidesNothing) {
    ASSERT_TRUE(store.create_folder("drums"));
    TempFolder scratch;
    const auto runs = run_at_once(2, "flip_or_save", files::display(root), scratch.path());
    ASSERT_EQ(runs.size(), 2u);
    ASSERT_TRUE(runs[0].exited && runs[1].exited);
    std::set<std::string> listed;
    for (const FolderListing& l : store.list()) listed.insert(l.names.begin(), l.names.end());
    size_t saved = 0;
    for (size_t at = 0, end; (end = runs[1].out.find('\n', at)) != std::string::npos; at = end + 1, ++saved) {
        const std::string name = runs[1].out.substr(at, end - at);
        EXPECT_TRUE(listed.contains(name)) << name << " was saved and is not listed: "
                                           << ::testing::PrintToString(on_disk(root));
    }
    EXPECT_GT(saved, 0u);
    for (const std::string& n : on_disk(root)) EXPECT_FALSE(files::respelled_from(n)) << n;
}

#if !defined(_WIN32)
// A power cut right after saves, a Save As, an import of 20 and an export: the disk as
// the writes left it (an ext4 image copied while it is still mounted: what was not
// written out is lost) holds every file whole. Needs root and a loop device.
TEST(PowerCut, EveryWriteReportedDoneSurvivesOnAnExt4Image) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to attach a loop device and mount an ext4 image";
    if (!files::exists("/dev/loop-control")) GTEST_SKIP() << "this machine has no loop device (/dev/loop-control)";
    if (std::system("command -v mkfs.ext4 losetup mount umount >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs mkfs.ext4, losetup, mount and umount";
    TempFolder tmp;
    const std::string image = files::display(tmp / "disk.img"), copy = files::display(tmp / "cut.img");
    const std::string mnt = files::display(tmp / "mnt"), after = files::display(tmp / "after");
    std::filesystem::create_directories(tmp / "mnt");
    std::filesystem::create_directories(tmp / "after");
    const auto sh = [](const std::string& command) { return std::system(command.c_str()) == 0; };
    ASSERT_TRUE(sh("truncate -s 64M '" + image + "' && mkfs.ext4 -q -F '" + image + "'"));
    if (!sh("mount -o loop '" + image + "' '" + mnt + "' 2>/dev/null"))
        GTEST_SKIP() << "mounting a loop device is not allowed here";
    struct Unmount {
        std::string at;
        ~Unmount() { (void)std::system(("umount '" + at + "' 2>/dev/null").c_str()); }
    } unmount{mnt}, unmount_after{after};

    const std::filesystem::path root = files::from_utf8(mnt) / "Presets";
    FilePresetStore store(root);
    std::vector<std::pair<std::filesystem::path, std::string>> want;
    const auto text = [](const std::string& name) { return "name = " + name + "\n" + std::string(3000, 'x') + "\n"; };
    for (const char* name : {"Kick", "Snare"}) {
        ASSERT_TRUE(store.save(in("Drums", name), bytes_of(text(name))));
        want.emplace_back(std::filesystem::path("Presets") / "Drums" / (std::string(name) + ".preset"), text(name));
    }
    // Written long enough before the cut for the system's own write-out, then saved over.
    ASSERT_TRUE(store.save(root_ref("Over"), bytes_of("old")));
    ASSERT_TRUE(sh("sync"));
    ASSERT_TRUE(store.save(root_ref("Over"), bytes_of(text("Over"))));
    want.emplace_back(std::filesystem::path("Presets") / "Over.preset", text("Over"));
    ASSERT_TRUE(store.save_new(root_ref("Save As"), bytes_of(text("Save As"))).value());
    want.emplace_back(std::filesystem::path("Presets") / "Save As.preset", text("Save As"));
    {
        ASSERT_TRUE(store.create_folder("Bank"));
        const auto writer = store.import_writer();
        for (int i = 0; i < 20; ++i) {
            const std::string name = fmt::format("Imported {}", i);
            ASSERT_TRUE(writer->save_new(in("Bank", name), bytes_of(text(name))).value());
            want.emplace_back(std::filesystem::path("Presets") / "Bank" / (name + ".preset"), text(name));
        }
        ASSERT_TRUE(writer->finish().empty());
    }
    ASSERT_TRUE(files::replace_file(files::from_utf8(mnt) / "All.presetbank", bytes_of(text("All"))));
    want.emplace_back("All.presetbank", text("All"));

    // The cut: the image as the device has it now.
    ASSERT_TRUE(sh("cp --sparse=always '" + image + "' '" + copy + "'"));
    ASSERT_TRUE(sh("mount -o loop '" + copy + "' '" + after + "'")) << "the journal replays on mount";
    int whole = 0;
    for (const auto& [path, bytes] : want) {
        const auto got = files::read_file(files::from_utf8(after) / path);
        EXPECT_TRUE(got && *got == bytes) << files::display(path) << (got ? " is changed or empty" : " is missing");
        whole += got && *got == bytes;
    }
    EXPECT_EQ(whole, int(want.size()));
    // Nothing of a save or the export is left beside what it wrote.
    for (const auto& folder : {std::filesystem::path(), std::filesystem::path("Presets"),
                               std::filesystem::path("Presets") / "Drums", std::filesystem::path("Presets") / "Bank"}) {
        for (const std::string& n : on_disk(files::from_utf8(after) / folder))
            EXPECT_FALSE(n.starts_with(".") && n.ends_with(".tmp")) << files::display(folder / n);
    }
}
#endif

}  // namespace
