// The user-preset store on a real temporary folder, natively and under Wine.
#include "ui/presets/file_store.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/ui/presets/processes.h"
#include "tests/ui/presets/temp_folder.h"

#if !defined(_WIN32)
#include <sys/resource.h>

#include <csignal>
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
PresetRef in(std::string folder, std::string name) { return PresetRef(std::move(folder), std::move(name)); }

// The names actually on disk in a folder, sorted bytewise.
std::vector<std::string> on_disk(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    if (auto entries = files::list_entries(folder))
        for (const auto& e : *entries) names.push_back(files::display(e.name));
    std::sort(names.begin(), names.end());
    return names;
}

// ".<16 hex digits>.preset.tmp", the name of a save's own temporary file.
bool is_temp_name(std::string_view name) {
    constexpr std::string_view kSuffix = ".preset.tmp";
    if (name.size() != 1 + 16 + kSuffix.size() || name[0] != '.' || !name.ends_with(kSuffix)) return false;
    return std::all_of(name.begin() + 1, name.begin() + 17,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// An error "<folder>/<temporary name>: <system error> (os error <n>)".
::testing::AssertionResult names_a_temp_file(const std::string& error, const std::filesystem::path& folder) {
    const std::string prefix = files::display(folder / "x");
    const std::string start = prefix.substr(0, prefix.size() - 1);
    const size_t colon = error.find(": ");
    if (!error.starts_with(start) || colon == std::string::npos ||
        !is_temp_name(std::string_view(error).substr(start.size(), colon - start.size())) ||
        error.find(" (os error ") == std::string::npos) {
        return ::testing::AssertionFailure() << error;
    }
    return ::testing::AssertionSuccess();
}

class StoreTest : public ::testing::Test {
protected:
    TempFolder tmp;
    std::filesystem::path root = tmp / "Presets";
    FilePresetStore store{root};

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
        {"slash", save(root_ref("a/b"), "x"), "\"a/b\" can't be a preset name (no / \\ : or leading dot)"},
        {"backslash", save(root_ref("a\\b"), "x"), "\"a\\b\" can't be a preset name (no / \\ : or leading dot)"},
        {"colon", save(root_ref(" x:y "), "x"), "\"x:y\" can't be a preset name (no / \\ : or leading dot)"},
        {"leading dot", save(root_ref(".hidden"), "x"), "\".hidden\" can't be a preset name (no / \\ : or leading dot)"},
        {"control character", save(root_ref("a\x07" "b"), "x"),
         "\"a\x07" "b\" can't be a preset name (no / \\ : or leading dot)"},
        {"C1 control", save(root_ref("a\xC2\x85" "b"), "x"),
         "\"a\xC2\x85" "b\" can't be a preset name (no / \\ : or leading dot)"},
        {"dot dot folder", save(in("..", "x"), "x"), "\"..\" can't be a folder name (no / \\ : or leading dot)"},
        {"folder with slash", store.create_folder("a/b"), "\"a/b\" can't be a folder name (no / \\ : or leading dot)"},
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
        {"no folder", store.delete_folder("Keys"), "no folder \"Keys\""},
        {"move into missing folder", store.move_to(root_ref("Lead"), "Keys"), "no folder \"Keys\""},
        {"not a folder", store.delete_folder("Notes"), "\"Notes\" is not a folder"},
        {"no preset", store.remove(in("Drums", "Kick")), "no preset \"Drums/Kick\""},
        {"rename a missing one", store.rename(root_ref("Pad"), "Pad 2"), "no preset \"Pad\""},
        {"rename onto one", store.rename(root_ref("bass"), "Lead"), "a preset called \"Lead\" already exists"},
        {"move onto one",
         [&] {
             (void)save(in("Drums", "Lead"), "y");
             return store.move_to(in("Drums", "Lead"), std::nullopt);
         }(),
         "a preset called \"Lead\" already exists"},
        {"outside", store.delete_folder(".."),
         shown(root / "..") + " is outside the preset folder " + canonical_root()},
        {"root itself", store.delete_folder(""), "no folder \"\""},
        {"root itself, dotted", store.delete_folder("."), "no folder \".\""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got.error(), c.want) << c.name;
    // Nothing was lost on the way.
    EXPECT_THAT(store.list(), ElementsAre(FolderListing{{"bass", "Lead"}, std::nullopt},
                                          FolderListing{{"Lead"}, std::string("Drums")},
                                          FolderListing{{}, std::string("Pads")}));
}

// A failed write names the temporary file, a failed rename the preset; either way the
// old preset stays and no temporary file is left behind.
TEST_F(StoreTest, OperatingSystemErrorsNameThePathAndLeaveNothingBehind) {
    ASSERT_TRUE(save(root_ref("Bass"), "old"));
    put_file(root / "Notes", "a file, not a folder");
    const Status write = save(in("Notes", "Bass"), "new");
    EXPECT_TRUE(names_a_temp_file(write.error(), root / "Notes"));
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

    EXPECT_TRUE(names_a_temp_file(s.error(), root));
    EXPECT_THAT(s.error(), EndsWith(": File too large (os error 27)"));
    EXPECT_EQ(store.load(root_ref("Bass")), "old text");
    EXPECT_THAT(on_disk(root), ElementsAre("Bass.preset"));
    ASSERT_TRUE(save(root_ref("Bass"), "new"));
    EXPECT_EQ(store.load(root_ref("Bass")), "new");
}
#endif

// Three instances saving one preset while a fourth loads it: every load is one save's
// whole text, no save that said it failed ever shows, and the file at the end is the
// last successful save of one of them. Natively no save fails; under Windows rules a
// replace can be refused while the reader has the file open (Wine keeps that rule, and
// ignores the newer rename that lifts it), and then the save says so, truthfully.
#if defined(MORVEX_UNDER_WINE)
constexpr int kWriters = 3, kSaves = 100;  // each save a few round trips to the Wine server
#else
constexpr int kWriters = 3, kSaves = 300;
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

// Children 0..2 save "Lead" over and over: "last-saved first-error" and a line of the
// saves that failed, as "writer:save". Child 3 loads it until they are done: "loads
// mixed missing" and a line of the saves it saw.
CHILD_BODY(save_or_load_lead) {
    const std::filesystem::path root = files::from_utf8(arg);
    FilePresetStore mine(root);
    if (index < kWriters) {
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
        for (int w = 0; w < kWriters; ++w)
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

TEST_F(StoreTest, ConcurrentSavesOfOneNameNeitherMixNorFailFalsely) {
    ASSERT_TRUE(files::create_directories(root));
    TempFolder scratch;
    const auto runs = run_at_once(kWriters + 1, "save_or_load_lead", files::display(root), scratch.path());
    ASSERT_EQ(runs.size(), size_t(kWriters + 1));
    ASSERT_TRUE(runs[kWriters].exited);
    int loads = 0, mixed = -1, missing = -1;
    ASSERT_EQ(std::sscanf(runs[kWriters].out.c_str(), "%d %d %d", &loads, &mixed, &missing), 3);
    EXPECT_GT(loads, 0);
    EXPECT_EQ(mixed, 0) << "of " << loads << " loads";
    EXPECT_EQ(missing, 0) << "of " << loads << " loads";
    const auto final_text = store.load(root_ref("Lead"));
    ASSERT_TRUE(final_text);
    const auto final_save = whole_save(*final_text);
    ASSERT_TRUE(final_save);
    std::set<std::string> seen = second_line(runs[kWriters].out);
    seen.insert(*final_save);

    std::vector<std::string> last_saved;
    for (int i = 0; i < kWriters; ++i) {
        ASSERT_TRUE(runs[i].exited);
        int last = -1;
        ASSERT_EQ(std::sscanf(runs[i].out.c_str(), "%d", &last), 1) << runs[i].out;
        ASSERT_GE(last, 0);
        last_saved.push_back(fmt::format("{}:{}", i, last));
        const std::set<std::string> failed = second_line(runs[i].out);
        for (const std::string& save : failed) EXPECT_FALSE(seen.contains(save)) << "failed, yet it showed: " << save;
#if !defined(_WIN32)
        EXPECT_TRUE(failed.empty()) << "writer " << i << ": " << runs[i].out;
#else
        if (!failed.empty()) std::printf("writer %d: %zu saves refused: %s\n", i, failed.size(), runs[i].out.c_str());
#endif
    }
    EXPECT_THAT(last_saved, ::testing::Contains(*final_save));
    EXPECT_THAT(on_disk(root), ElementsAre("Lead.preset"));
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
    ASSERT_TRUE(store.delete_folder(folder));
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
#if !defined(MORVEX_UNDER_WINE)  // Wine's renames keep the old spelling on its case-sensitive disk
    EXPECT_THAT(on_disk(root), ElementsAre("Bass.preset", "Drums"));
#endif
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
    ASSERT_TRUE(store.delete_folder("Percussion"));  // presets and all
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
TEST_F(StoreTest, NamesWindowsWouldBendActOnExactlyTheirOwnFile) {
    for (const char* folder : {"Drums", " Drums", "Drums.", "Drums "}) {
        ASSERT_TRUE(files::create_directories(root / u8path(folder))) << folder;
        put_file(root / u8path(folder) / "Kick.preset", std::string("kick in ") + folder);
    }
    for (const char* name : {"Bass", " Bass", "Bass ", "COM1", "aux", "NUL.x", "Lpt\xC2\xB9"})
        put_file(root / u8path(std::string(name) + ".preset"), std::string("bass ") + name);
    const auto names_on_disk = on_disk(root);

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
        {"delete a folder ending in a dot", store.delete_folder("Drums."), ""},
        {"save a device name", save(root_ref("com1"), "x"), "\"com1\" can't be a preset name (Windows keeps it for a device)"},
        {"a device name with an extension", store.create_folder("Aux.Drums"),
         "\"Aux.Drums\" can't be a folder name (Windows keeps it for a device)"},
        {"rename onto a device name", store.rename(root_ref("Bass"), "CONOUT$"),
         "\"CONOUT$\" can't be a preset name (Windows keeps it for a device)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got.error(), c.want) << c.name;
    EXPECT_EQ(store.load(root_ref("COM1")), std::nullopt);
    EXPECT_FALSE(store.exists(root_ref("NUL")));

    // The folder "Drums." went, and only it.
    std::vector<std::string> left = names_on_disk;
    left.erase(std::find(left.begin(), left.end(), "Drums."));
    EXPECT_EQ(on_disk(root), left);
    EXPECT_EQ(store.load(in("Drums", "Kick")), "kick in Drums");
    // " Bass" is not listed, and "Bass" is the file that a delete of "Bass" removes.
    ASSERT_TRUE(store.remove(root_ref("Bass")));
    EXPECT_EQ(file_text(root / " Bass.preset"), "bass  Bass");
    EXPECT_EQ(file_text(root / "Bass .preset"), "bass Bass ");
    ASSERT_TRUE(store.delete_folder("Drums"));
    EXPECT_EQ(file_text(root / " Drums" / "Kick.preset"), "kick in  Drums");
    EXPECT_EQ(file_text(root / "Drums " / "Kick.preset"), "kick in Drums ");
}

// Links and junctions inside the root lead nowhere: not listed, not entered, not
// removed through, not written through. Natively the test makes them; under Wine,
// which cannot make them from Windows code, ctest's set-up step has made them as
// Unix links, which Wine shows as reparse points.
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
        put_file(base / "outside" / "Keep.preset", "keep");
        fs::create_directory_symlink(base / "outside", base / "root" / "Escape");
        fs::create_directory_symlink(base / "outside", base / "root" / "Real" / "Escape");
        fs::create_symlink(base / "outside" / "Keep.preset", base / "root" / "Linked.preset");
#endif
        store.emplace(base / "root");
    }

    TempFolder tmp;
    std::filesystem::path base;
    std::optional<FilePresetStore> store;
};

TEST_F(LinkTest, NeverFollowedOutOfTheRoot) {
    const auto outside = base / "outside";
    // A linked folder is not listed; a linked file is read like a file.
    EXPECT_THAT(store->list(), ElementsAre(FolderListing{{"Linked"}, std::nullopt},
                                           FolderListing{{}, std::string("Real")}));
    EXPECT_EQ(store->load(root_ref("Linked")), "keep");

    EXPECT_EQ(store->delete_folder("Escape").error(), "\"Escape\" is not a folder");
    EXPECT_EQ(store->rename_folder("Escape", "Mine").error(), "\"Escape\" is not a folder");
    EXPECT_THAT(store->save(in("Escape", "Evil"), bytes_of("x")).error(), HasSubstr(" is outside the preset folder "));
    EXPECT_EQ(store->move_to(root_ref("Linked"), "Escape").error(), "\"Escape\" is not a folder");
    EXPECT_THAT(store->remove(in("Escape", "Keep")).error(), HasSubstr(" is outside the preset folder "));
    EXPECT_THAT(on_disk(outside), ElementsAre("Keep.preset"));

    // Saving over the linked file replaces the link, never writes through it.
    ASSERT_TRUE(store->save(root_ref("Linked"), bytes_of("mine")));
    EXPECT_EQ(store->load(root_ref("Linked")), "mine");
    EXPECT_EQ(file_text(outside / "Keep.preset"), "keep");

    // Removing a real folder removes a link inside it, not what it points to. (Wine
    // cannot remove a Unix link to a folder at all: there the removal fails.)
    const Status removed = store->delete_folder("Real");
#if !defined(MORVEX_UNDER_WINE)
    EXPECT_TRUE(removed) << removed.error();
#endif
    EXPECT_THAT(on_disk(outside), ElementsAre("Keep.preset"));
    EXPECT_EQ(file_text(outside / "Keep.preset"), "keep");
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

}  // namespace
