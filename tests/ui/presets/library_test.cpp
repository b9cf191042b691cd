// Preset libraries: the text, its reader, the import into a store and its report.
#include "ui/presets/library.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "model/model.h"
#include "product/params.h"
#include "tests/ui/presets/processes.h"
#include "tests/ui/presets/temp_folder.h"
#include "ui/presets/file_store.h"

namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// The identity written into library headers and checked on import. Presets of another product are
// skipped against it.
constexpr ProductIdentity kMorvex{"Morvex", "0.3.1"};

// A whole stored preset for the given name, matching that identity. It ends in a newline so
// sections can be joined directly.
std::string preset_text(const std::string& name) {
    return "# corvane preset\nformat = 1\nproduct = Morvex\nversion = 0.3.1\nname = " + name + "\np1 = 2\n";
}

// A null folder stands for the root, as in the listings below.
PresetRef ref(std::optional<std::string> folder, std::string name) { return PresetRef(std::move(folder), std::move(name)); }

// A library is a header and a library line, plus product and version lines when an identity is
// given. Then each preset follows as a blank line, a "[folder/name]" section line and its stored
// text. Root presets come before folders, and a folder with no presets becomes a "[name/]" marker.
TEST(PresetLibrary, WrittenText) {
    TempFolder tmp;
    FilePresetStore store(tmp.path());
    // The blank lines saved after this preset are not carried into the library, as the expected
    // text shows.
    ASSERT_TRUE(store.save(ref(std::nullopt, "Bass"), bytes_of(preset_text("Bass") + "\n\n  \n")));
    ASSERT_TRUE(store.save(ref(std::nullopt, "Lead"), bytes_of(preset_text("Lead"))));
    ASSERT_TRUE(store.save(ref("Drums", "Kick"), bytes_of(preset_text("Kick"))));
    ASSERT_TRUE(store.create_folder("Empty"));
    // count is the number of presets written; left_out is the number listed but unreadable.
    const auto [text, count, left_out] = write_library(store, kMorvex);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(left_out, 0u);
    EXPECT_EQ(text, "# corvane preset library\nlibrary = 1\nproduct = Morvex\nversion = 0.3.1\n"
                    "\n[Bass]\n" + preset_text("Bass") +
                    "\n[Lead]\n" + preset_text("Lead") +
                    "\n[Drums/Kick]\n" + preset_text("Kick") +
                    "\n[Empty/]\n");
    // Without an identity: no product lines.
    TempFolder none;
    FilePresetStore empty(none.path());
    // With no identity the header has no product or version line.
    const auto written = write_library(empty, std::nullopt);
    EXPECT_EQ(written.text, "# corvane preset library\nlibrary = 1\n");
    EXPECT_EQ(written.count, 0u);
}

// A store whose listing names a preset that cannot be read.
struct ListsAGhost final : PresetStore {
    // Lists "Ghost" and "Real" at the root but loads only "Real". Every other operation reports
    // success and changes nothing.
    std::vector<FolderListing> list() override { return {FolderListing{{"Ghost", "Real"}, std::nullopt}}; }
    std::optional<std::string> load(const PresetRef& p) override {
        if (p.name == "Real") return std::string("name = Real\n");
        return std::nullopt;
    }
    Status save(const PresetRef&, std::span<const uint8_t>) override { return {}; }
    Status remove(const PresetRef&) override { return {}; }
    Status create_folder(std::string_view) override { return {}; }
    Status rename_folder(std::string_view, std::string_view) override { return {}; }
    Result<FolderRemoval> delete_folder(std::string_view, std::span<const std::string>) override {
        return FolderRemoval{};
    }
    bool exists(const PresetRef&) override { return false; }
    Status rename(const PresetRef&, std::string_view) override { return {}; }
    Status move_to(const PresetRef&, std::optional<std::string_view>) override { return {}; }
    Result<std::string> new_folder() override { return std::string(); }
};

// The unreadable preset is counted in left_out and gets no section. The readable one is copied as
// loaded, even though it has no header line.
TEST(PresetLibrary, TheWriterLeavesOutWhatItCannotRead) {
    ListsAGhost store;
    const auto [text, count, left_out] = write_library(store, std::nullopt);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(left_out, 1u);  // said in the export's outcome
    EXPECT_EQ(text, "# corvane preset library\nlibrary = 1\n\n[Real]\nname = Real\n");
}

// Before the first section, blank and comment lines are skipped and later header lines replace
// earlier ones. Spaces after a section's ']' are ignored, but spaces inside it belong to the name,
// which starts after the first '/'. A body runs to the next section line with CRs removed and
// empty lines at both ends dropped, while a line of spaces stays. A "[folder/]" marker returns the
// reader to header lines, "[]" opens nothing, and a section without lines holds "\n".
TEST(PresetLibrary, Sections) {
    const auto lib = PresetLibrary::parse(
        "\n  \n# corvane preset library\r\n"
        "library = +1  # the version\n"
        "product = Corvane\nproduct = Morvex \n"  // a later line replaces an earlier one
        "version = 0.3.1\n"
        "\n"
        "[Pad]  \n"
        "\n"
        "name = Pad\r\n"
        "library = 2\n"  // inside a section: part of the preset
        "   \n"          // a line of blanks stays
        "\n\n"
        "[Drums/]\n"     // a marker
        "# after a marker: header lines again\n"
        "version = 0.3.2\n"
        "[]\n"           // opens nothing
        "[Drums/Kick]\nname = Kick\n"
        "[a/b/c]\nname = deep\n"
        "[/]\n"
        "[ Odd ]\n");
    ASSERT_TRUE(lib) << lib.error();
    EXPECT_EQ(lib->product, "Morvex");
    EXPECT_EQ(lib->version, "0.3.2");
    // "Drums" comes from its marker and "" from "[/]".
    EXPECT_THAT(lib->folders, ElementsAre("Drums", ""));
    EXPECT_THAT(lib->presets, ElementsAre(Pair(ref(std::nullopt, "Pad"), "name = Pad\nlibrary = 2\n   \n"),
                                          Pair(ref("Drums", "Kick"), "name = Kick\n"),
                                          Pair(ref("a", "b/c"), "name = deep\n"),
                                          Pair(ref(std::nullopt, " Odd "), "\n")));
}

// The header must be the first non-blank line, with surrounding spaces allowed. The library line
// must come before the first section. Inside the header only library, product and version are
// taken; any other line is quoted whole, except a trailing "# ..." text.
TEST(PresetLibrary, ReaderErrors) {
    struct Case {
        const char* name;
        const char* text;
        const char* want;
    };
    const Case cases[] = {
        {"no header", "library = 1\n", "not a preset library (its first line isn't \"# corvane preset library\")"},
        {"text before the header", "hello\n# corvane preset library\nlibrary = 1\n",
         "not a preset library (its first line isn't \"# corvane preset library\")"},
        {"a preset", "# corvane preset\nname = x\n",
         "not a preset library (its first line isn't \"# corvane preset library\")"},
        {"empty", "", "not a preset library (its first line isn't \"# corvane preset library\")"},
        {"no library line", "# corvane preset library\nproduct = Morvex\n", "no `library = ...` line"},
        {"library line only in a section", "# corvane preset library\n[x]\nlibrary = 1\n", "no `library = ...` line"},
        {"version 2", "# corvane preset library\nlibrary = 2\n",
         "line 2: preset library version \"2\" is not supported (this build reads version 1)"},
        {"not a number", "# corvane preset library\nlibrary = one\n",
         "line 2: preset library version \"one\" is not supported (this build reads version 1)"},
        {"no equals", "# corvane preset library\nlibrary = 1\njunk # c\n",
         "line 3: expected `library = 1` or a `[folder/name]` section, found \"junk\""},
        {"another key", "# corvane preset library\nname = x\n",
         "line 2: expected `library = 1` or a `[folder/name]` section, found \"name = x\""},
    };
    for (const Case& c : cases) EXPECT_EQ(PresetLibrary::parse(c.text).error(), c.want) << c.name;
    // Blanks around the header line are allowed, but "#" must be followed by a space.
    EXPECT_TRUE(is_library_text(" \n\t# corvane preset library \n"));
    EXPECT_FALSE(is_library_text("#corvane preset library\n"));
    EXPECT_FALSE(is_library_text("\n\n"));
}

// A library saved by an editor that writes a UTF-8 byte-order mark first.
TEST(PresetLibrary, AByteOrderMarkAtTheStartIsSkipped) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::string text = bom + "# corvane preset library\nlibrary = 1\nproduct = Morvex\n\n[Pad]\nname = Pad\n";
    // The mark is skipped before the header is looked for.
    EXPECT_TRUE(is_library_text(text));
    const auto lib = PresetLibrary::parse(text);
    ASSERT_TRUE(lib) << lib.error();
    EXPECT_EQ(lib->product, "Morvex");
    EXPECT_THAT(lib->presets, ElementsAre(Pair(ref(std::nullopt, "Pad"), "name = Pad\n")));
    EXPECT_EQ(PresetLibrary::parse(bom + "# corvane preset library\njunk\n").error(),
              "line 2: expected `library = 1` or a `[folder/name]` section, found \"junk\"");

    // A stored preset with a mark is written without it, inside the library.
    TempFolder tmp;
    FilePresetStore store(tmp.path());
    // This stored file starts with the mark; the library must not carry it into the middle of its
    // text.
    ASSERT_TRUE(store.save(ref(std::nullopt, "Hand"), bytes_of(bom + preset_text("Hand"))));
    EXPECT_EQ(write_library(store, std::nullopt).text,
              "# corvane preset library\nlibrary = 1\n\n[Hand]\n" + preset_text("Hand"));
}

// How much one library may hold, and what its messages quote of a line of any length.
TEST(PresetLibrary, BoundsAndShortExcerpts) {
    const std::string head = "# corvane preset library\nlibrary = 1\n";
    const std::string line(100000, 'x'), dots(64, 'x');
    // most holds exactly kMaxEntries sections of two lines each. markers holds one marker more
    // than the limit, showing that markers count as entries.
    std::string most = head, markers = head;
    for (size_t i = 0; i < PresetLibrary::kMaxEntries; ++i) most += "[P" + std::to_string(i) + "]\nname = p\n";
    for (size_t i = 0; i <= PresetLibrary::kMaxEntries; ++i) markers += "[F" + std::to_string(i) + "/]\n";
    struct Case {
        const char* name;
        std::string text;
        std::string want;  // the error, or "" for a library
    };
    // Presets and folder markers are counted together against one limit, which the message names
    // as 10000. A header line of any length is quoted by its first 64 characters.
    const Case cases[] = {
        {"the most entries", most, ""},
        {"one section more", most + "[One more]\nname = x\n",
         "the library holds more than 10000 presets and folders"},
        {"markers count too", markers, "the library holds more than 10000 presets and folders"},
        {"a long header line", head + line,
         "line 3: expected `library = 1` or a `[folder/name]` section, found \"" + dots + "\u2026\""},
        {"a long version", "# corvane preset library\nlibrary = " + line,
         "line 2: preset library version \"" + dots + "\u2026\" is not supported (this build reads version 1)"},
    };
    // An empty error() stands for a library that parsed.
    for (const Case& c : cases) {
        const auto lib = PresetLibrary::parse(c.text);
        EXPECT_EQ(lib.error(), c.want) << c.name;
    }
    std::string huge = head + "[Big]\nname = Big\n";
    // The '#' padding makes the text one byte larger than kMaxPresetFileBytes, which the size
    // check refuses.
    huge.resize(kMaxPresetFileBytes + 1, '#');
    EXPECT_EQ(PresetLibrary::parse(huge).error(), "the library is larger than 32 MiB");
}

// Each test gets a new temporary folder with a file store on it, so presets never carry over
// between tests.
class ImportTest : public ::testing::Test {
protected:
    TempFolder tmp;
    FilePresetStore store{tmp.path()};

    // Wraps a body in the library header, parses it and imports it, checking against the product
    // identity unless another or none is given.
    ImportReport import(const std::string& body, std::optional<ProductIdentity> identity = kMorvex) {
        auto lib = PresetLibrary::parse("# corvane preset library\nlibrary = 1\n" + body);
        EXPECT_TRUE(lib) << lib.error();
        return import_library(store, *lib, identity);
    }
};

// Names are compared regardless of case against stored presets and ones already imported. A clash
// takes " N" with the lowest free N from 2 and keeps the section's own spelling, so "lead" finds
// "Lead" and "Lead 2" taken and becomes "lead 3". Folders match the same way: "drums" lands in the
// stored "Drums", and "keys" in the "Keys" the section before it made.
TEST_F(ImportTest, ClashesAreRenamedAndFoldersMade) {
    ASSERT_TRUE(store.save(ref("Drums", "Pad"), bytes_of(preset_text("Pad"))));
    const ImportReport r = import("[Lead]\n" + preset_text("Lead") +   //
                                  "[Lead]\n" + preset_text("Lead") +   // the second becomes "Lead 2"
                                  "[lead]\n" + preset_text("lead") +   // and this one "lead 3"
                                  "[drums/pad]\n" + preset_text("pad") +  // into "Drums", as "pad 2"
                                  "[Keys/Rhodes]\n" + preset_text("Rhodes") +  // "Keys" is made
                                  "[keys/Wurli]\n" + preset_text("Wurli"));     // and used again
    EXPECT_EQ(r.imported, 6u);
    // Renamed are "Lead 2", "lead 3" and "pad 2".
    EXPECT_EQ(r.renamed, 3u);
    EXPECT_TRUE(r.skipped.empty());
    EXPECT_EQ(r.message(), "Imported 6 presets (3 renamed)");
    const auto listing = store.list();
    ASSERT_EQ(listing.size(), 3u);
    EXPECT_THAT(listing[0].names, ElementsAre("Lead", "Lead 2", "lead 3"));
    EXPECT_EQ(listing[1], (FolderListing{{"Pad", "pad 2"}, std::string("Drums")}));
    EXPECT_EQ(listing[2], (FolderListing{{"Rhodes", "Wurli"}, std::string("Keys")}));
    // The text is saved as it was, its name line included.
    EXPECT_EQ(store.load(ref(std::nullopt, "Lead 2")), preset_text("Lead"));
}

// "Pad 4" does not clash and keeps its name. The first "Pad" takes 2; then 3 is held by "pad 3"
// regardless of case and 4 by the imported "Pad 4", so the others become 5, 6 and 7. That makes 5
// imported and 4 renamed.
TEST_F(ImportTest, ManyClashesTakeTheFreeNumbersInOrder) {
    ASSERT_TRUE(store.save(ref(std::nullopt, "Pad"), bytes_of(preset_text("Pad"))));
    ASSERT_TRUE(store.save(ref(std::nullopt, "pad 3"), bytes_of(preset_text("pad 3"))));
    std::string body = "[Pad 4]\n" + preset_text("Pad 4");
    for (int i = 0; i < 4; ++i) body += "[Pad]\n" + preset_text("Pad");
    const ImportReport r = import(body);
    EXPECT_EQ(r.imported, 5u);
    EXPECT_EQ(r.renamed, 4u);
    EXPECT_THAT(store.list()[0].names, ElementsAre("Pad", "Pad 2", "pad 3", "Pad 4", "Pad 5", "Pad 6", "Pad 7"));
}

// Skip reasons: the root's name cannot be a folder, another product's preset is refused, a format
// error or a missing name line is quoted from the preset reader, and a name with '/' or a leading
// dot is refused. "Old" has neither product nor version and still goes in, and "Empty" makes its
// folder.
TEST_F(ImportTest, WhatIsSkippedAndWhy) {
    const ImportReport r = import(
        "[Uncategorised/]\n"
        "[Empty/]\n"
        "[Other]\n# corvane preset\nproduct = Corvane\nversion = 0.3.1\nname = Other\n"
        "[Old]\nname = Old\n"
        "[Broken]\nformat = 7\nname = x\n"
        "[Nameless]\np1 = 3\n"
        "[a/b/c]\n" + preset_text("c") +
        "[.hidden]\n" + preset_text("h") +
        "[Good]\n" + preset_text("Good"));
    // Only "Old" and "Good" go in.
    EXPECT_EQ(r.imported, 2u);
    EXPECT_THAT(r.skipped,
                ElementsAre("folder \xE2\x80\x9CUncategorised\xE2\x80\x9D: \"Uncategorised\" is the root's name; choose another",
                            "\xE2\x80\x9COther\xE2\x80\x9D: it is a Corvane preset, not Morvex",
                            "\xE2\x80\x9C" "Broken\xE2\x80\x9D: line 1: preset format \"7\" is not supported (this build reads format 1)",
                            "\xE2\x80\x9CNameless\xE2\x80\x9D: no `name = ...` line",
                            "\xE2\x80\x9C" "a/b/c\xE2\x80\x9D: a name cannot contain \xE2\x80\x9C/\xE2\x80\x9D",
                            "\xE2\x80\x9C.hidden\xE2\x80\x9D: \".hidden\" can't be a preset name (no / \\ : or leading dot)"));
    // The message gives the skipped count and quotes only the first reason.
    EXPECT_EQ(r.message(), "Imported 2 presets (6 skipped: folder \xE2\x80\x9CUncategorised\xE2\x80\x9D: \"Uncategorised\" "
                           "is the root's name; choose another)");
    // The refused marker made no folder, while "Empty" did.
    EXPECT_THAT(store.list(),
                ElementsAre(FolderListing{{"Good", "Old"}, std::nullopt}, FolderListing{{}, std::string("Empty")}));
    // A preset without a version (0.1.0, older than this one) is carried as this version writes it.
    const auto old = Preset::parse(store.load(ref(std::nullopt, "Old")).value_or(""));
    ASSERT_TRUE(old) << old.error();
    // Product and version now come from the identity, and the name line is unchanged.
    EXPECT_EQ(old->product, "Morvex");
    EXPECT_EQ(old->version, "0.3.1");
    EXPECT_EQ(old->name, "Old");
    // Without an identity nothing is checked against a product.
    const ImportReport any = import("[Other]\nproduct = Corvane\nname = Other\n", std::nullopt);
    // A single preset takes the singular word.
    EXPECT_EQ(any.message(), "Imported 1 preset");
}

TEST_F(ImportTest, SkippedLongNamesAndHugePresetsAreQuotedShort) {
    const std::string name(100000, 'n'), dots(64, 'n');
    const ImportReport r = import("[" + name + "/]\n"  // a marker
                                  "[" + name + "]\n" + preset_text("long") +
                                  "[a/." + name + "]\n" + preset_text("bad name") +
                                  "[Huge]\n" + preset_text("Huge") + "comment = " + std::string(100000, 'c') + "\n" +
                                  "[Good]\n" + preset_text("Good"));
    // Only "Good" goes in; the other four are skipped.
    EXPECT_EQ(r.imported, 1u);
    ASSERT_EQ(r.skipped.size(), 4u);
    for (const std::string& why : r.skipped) EXPECT_LT(why.size(), 600u) << why.substr(0, 200);
    EXPECT_THAT(r.skipped[0], ::testing::StartsWith("folder \u201c" + dots + "\u2026\u201d: "));
    EXPECT_THAT(r.skipped[1], ::testing::StartsWith("\u201c" + dots + "\u2026\u201d: "));
    EXPECT_EQ(r.skipped[2], "\u201c" "a/." + dots.substr(3) + "\u2026\u201d: \"." + dots.substr(1) +
                                "\u2026\" can't be a preset name (no / \\ : or leading dot)");
    EXPECT_EQ(r.skipped[3], "\u201cHuge\u201d: line 7: the comment is longer than 16 KiB");
    EXPECT_LT(r.message().size(), 600u);
}

// Zero still takes the plural word.
TEST_F(ImportTest, EmptyLibraryAndReportTexts) {
    EXPECT_EQ(import("").message(), "Imported 0 presets");
    // A report made by hand. Its message gives renamed and skipped counts and quotes only the
    // first reason, so "second" never appears.
    ImportReport r;
    r.imported = 3;
    r.renamed = 1;
    r.skipped = {"\xE2\x80\x9CPad\xE2\x80\x9D: no `name = ...` line", "second"};
    EXPECT_EQ(r.message(), "Imported 3 presets (1 renamed, 2 skipped: \xE2\x80\x9CPad\xE2\x80\x9D: no `name = ...` line)");
}

// A library written from one store and imported into an empty one rebuilds the same listing,
// including the empty folder. The message counts only presets.
TEST_F(ImportTest, WrittenLibraryImportsIntoAnotherStore) {
    ASSERT_TRUE(store.save(ref(std::nullopt, "Bass"), bytes_of(preset_text("Bass"))));
    ASSERT_TRUE(store.save(ref("Drums", "Kick"), bytes_of(preset_text("Kick"))));
    ASSERT_TRUE(store.create_folder("Empty"));
    const auto text = write_library(store, kMorvex).text;
    TempFolder other;
    FilePresetStore copy(other.path());
    const auto lib = PresetLibrary::parse(text);
    ASSERT_TRUE(lib) << lib.error();
    EXPECT_EQ(import_library(copy, *lib, kMorvex).message(), "Imported 2 presets");
    EXPECT_EQ(copy.list(), store.list());
    EXPECT_EQ(copy.load(ref("Drums", "Kick")), preset_text("Kick"));
}

// This instance's store, with another instance on the same folder that makes each
// folder and saves each of the `raced` presets just before this one does.
struct RacedStore final : PresetStore {
    // mine does the import's work, and theirs writes to the same root as a second instance would.
    FilePresetStore mine, theirs;
    std::set<std::string> raced;  // "folder/name" of the presets the other one saves first

    RacedStore(const std::filesystem::path& root, std::set<std::string> r)
        : mine(root), theirs(root), raced(std::move(r)) {}

    // display() gives "folder/name" or the bare name, matching the set's entries. erase returns
    // how many entries it removed, so the other instance saves each raced preset once, just before
    // our first write of it.
    void race(const PresetRef& p) {
        if (raced.erase(p.display())) (void)theirs.save(p, bytes_of("theirs"));
    }
    std::vector<FolderListing> list() override { return mine.list(); }
    std::optional<std::string> load(const PresetRef& p) override { return mine.load(p); }
    Status save(const PresetRef& p, std::span<const uint8_t> bytes) override {
        race(p);
        return mine.save(p, bytes);
    }
    // Both saving paths race first, so whichever one the import uses finds the other file already
    // there.
    Result<bool> save_new(const PresetRef& p, std::span<const uint8_t> bytes) override {
        race(p);
        return mine.save_new(p, bytes);
    }
    Status remove(const PresetRef& p) override { return mine.remove(p); }
    // The other instance's folder is made first and its result ignored; ours then finds an
    // existing folder.
    Status create_folder(std::string_view f) override {
        (void)theirs.create_folder(f);
        return mine.create_folder(f);
    }
    Status rename_folder(std::string_view a, std::string_view b) override { return mine.rename_folder(a, b); }
    Result<FolderRemoval> delete_folder(std::string_view f, std::span<const std::string> p) override {
        return mine.delete_folder(f, p);
    }
    bool exists(const PresetRef& p) override { return mine.exists(p); }
    Status rename(const PresetRef& p, std::string_view n) override { return mine.rename(p, n); }
    Status move_to(const PresetRef& p, std::optional<std::string_view> f) override { return mine.move_to(p, f); }
    Result<std::string> new_folder() override { return mine.new_folder(); }
};

// What another instance saved or made since the import's listing is neither overwritten
// nor an error: its folders are used, its presets keep their names and ours take the
// next free ones.
TEST_F(ImportTest, WhatAnotherInstanceMadeMeanwhileIsUsedNeverOverwritten) {
    // "Lead" at the root and "Kick" in "Drums" are written by the other instance just before the
    // import writes them.
    RacedStore raced(tmp.path(), {"Lead", "Drums/Kick"});
    const auto lib = PresetLibrary::parse("# corvane preset library\nlibrary = 1\n[Pads/]\n[Lead]\n" +
                                          preset_text("Lead") + "[Drums/Kick]\n" + preset_text("Kick"));
    ASSERT_TRUE(lib);
    const ImportReport r = import_library(raced, *lib, kMorvex);
    EXPECT_EQ(r.message(), "Imported 2 presets (2 renamed)");
    // The fixture's store opens the same root, so it sees the files of both instances.
    EXPECT_THAT(store.list(), ElementsAre(FolderListing{{"Lead", "Lead 2"}, std::nullopt},
                                          FolderListing{{"Kick", "Kick 2"}, std::string("Drums")},
                                          FolderListing{{}, std::string("Pads")}));
    // The other instance's files stay exactly as it wrote them.
    EXPECT_EQ(store.load(ref(std::nullopt, "Lead")), "theirs");
    EXPECT_EQ(store.load(ref(std::nullopt, "Lead 2")), preset_text("Lead"));
    EXPECT_EQ(store.load(ref("Drums", "Kick")), "theirs");
}

// "οδοσ" and "ΟΔΟΣ" have different lower-case forms ("οδος", final sigma), yet Windows takes
// them for one name: the file system's answer decides, and the stored one stays.
TEST_F(ImportTest, ANameTheFileSystemFoldsOntoAStoredOneIsAClash) {
    const std::string upper = "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", lower = "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x83";
    ASSERT_TRUE(store.save(ref(std::nullopt, upper), bytes_of(preset_text(upper))));
    // Only the start of the message is fixed, since whether a rename is counted depends on the
    // file system.
    EXPECT_THAT(import("[" + lower + "]\n" + preset_text(lower)).message(), ::testing::StartsWith("Imported 1 preset"));
    // The stored preset is untouched.
    EXPECT_EQ(store.load(ref(std::nullopt, upper)), preset_text(upper));
    const auto names = store.list()[0].names;
    ASSERT_EQ(names.size(), 2u);
    // The import's file is whichever of the two names is not the stored one.
    const std::string mine = names[0] == upper ? names[1] : names[0];
    EXPECT_EQ(store.load(ref(std::nullopt, mine)), preset_text(lower));
#if defined(MORVEX_UNDER_WINE)
    // Where this macro is defined, the exact name is fixed: the clash takes the first free number,
    // 2.
    EXPECT_EQ(mine, lower + " 2");
#endif
}

// Two instances importing one library into one folder at once: every preset of both
// imports is on disk, and each report counts exactly what it added.
std::string twice_named_library() {
    // 120 sections name P0 to P59 twice each. Since 60 is a multiple of 5, both copies of a name
    // share the same i % 5 and so the same folder, which makes every second copy a clash. Each
    // section gets its own comment line, so all 120 texts differ, and the "Empty" marker has both
    // imports make the same folder.
    std::string text = "# corvane preset library\nlibrary = 1\n[Empty/]\n";
    for (int i = 0; i < 120; ++i) {
        const std::string name = fmt::format("P{}", i % 60);  // each name twice
        text += fmt::format("[{}{}]\n{}comment = section {}\n", i % 5 == 0 ? "Drums/" : "", name, preset_text(name), i);
    }
    return text;
}

// "imported skipped message" of one import of that library into the folder `arg`.
CHILD_BODY(import_twice_named_library) {
    // Runs in a child process on the folder given as arg. The parent reads back the imported and
    // skipped counts from the start of the returned text.
    FilePresetStore mine(files::from_utf8(arg));
    const ImportReport r = import_library(mine, *PresetLibrary::parse(twice_named_library()), kMorvex);
    return fmt::format("{} {} {}", r.imported, r.skipped.size(), r.message());
}

// Two children import one library into one folder at the same time. Neither may skip anything, so
// between them 240 presets go in, and the disk must hold each section's text exactly twice.
TEST_F(ImportTest, TwoImportsAtOnceKeepEveryPresetAndCountTrue) {
    const auto lib = PresetLibrary::parse(twice_named_library());
    ASSERT_TRUE(lib);
    std::multiset<std::string> texts;
    // Each text goes in twice, once for each import.
    for (const auto& section : lib->presets) texts.insert({section.second, section.second});
    TempFolder scratch;
    const auto root = tmp.path() / "Presets";
    const auto runs = run_at_once(2, "import_twice_named_library", files::display(root), scratch.path());
    ASSERT_EQ(runs.size(), 2u);
    uint64_t reported = 0;
    for (const ChildRun& run : runs) {
        ASSERT_TRUE(run.exited);
        // skipped starts at 1 so that a value left unread cannot pass the check below.
        uint64_t imported = 0, skipped = 1;
        ASSERT_EQ(std::sscanf(run.out.c_str(), "%" SCNu64 " %" SCNu64, &imported, &skipped), 2) << run.out;
        EXPECT_EQ(skipped, 0u) << run.out;
        reported += imported;
    }
    FilePresetStore result(root);
    std::multiset<std::string> on_disk;
    for (const FolderListing& l : result.list())
        for (const std::string& n : l.names) on_disk.insert(result.load(PresetRef(l.folder, n)).value_or("?"));
    // The reported counts must add up to the files on disk, so no import counted a preset that the
    // other then overwrote.
    EXPECT_EQ(on_disk.size(), reported);
    EXPECT_EQ(on_disk, texts);
}

// With its deadline past, each slice does one piece: no slice places more than one
// preset, however many a batch holds, and the last one reports only what is on the disk.
TEST_F(ImportTest, ASliceWithItsDeadlinePastPlacesAtMostOnePreset) {
    // LibraryImport works in slices: step returns true once the job is done. A deadline of
    // time_point::min() has always passed, yet each call must still make progress.
    std::string body;
    // 70 presets in one folder, each with its own name, so none are renamed.
    for (int i = 0; i < 70; ++i) body += fmt::format("[Pads/Pad {}]\n{}", i, preset_text("Pad"));
    auto lib = PresetLibrary::parse("# corvane preset library\nlibrary = 1\n" + body);
    ASSERT_TRUE(lib);
    LibraryImport job(std::move(*lib), kMorvex);
    const auto on_disk = [&] {
        size_t n = 0;
        for (const FolderListing& l : store.list()) n += l.names.size();
        return n;
    };
    size_t before = 0, slices = 0;
    while (!job.step(store, LibraryImport::Clock::time_point::min())) {
        const size_t now = on_disk();
        // At most one new preset reaches the disk per slice.
        EXPECT_LE(now, before + 1) << "slice " << slices;
        before = now;
        // Stops a job that never finishes after 1000 slices.
        ASSERT_LT(++slices, 1000u);
    }
    EXPECT_EQ(on_disk(), 70u);
    EXPECT_EQ(job.report().imported, 70u);
    EXPECT_TRUE(job.report().skipped.empty());
}

TEST(PresetFromValues, EveryParameterInTableOrder) {
    // from_values writes every parameter in table order, with the id from the table and the value
    // from the model. It leaves product and comment unset.
    const ParamTable table = morvex::param_table();
    Model model(table);
    // Position 3 is set so that at least one value differs from its default.
    model.edit(EditSource::Editor).set_value(3, 7.5f);
    const Preset p = Preset::from_values("Now", model, table);
    EXPECT_EQ(p.name, "Now");
    ASSERT_EQ(p.values.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(p.values[i].first, table[i].id);
        EXPECT_EQ(p.values[i].second, model.value(uint32_t(i)));
    }
    EXPECT_EQ(p.values[3].second, 7.5f);
    EXPECT_EQ(p.product, std::nullopt);
    EXPECT_EQ(p.comment, std::nullopt);
}

}  // namespace

namespace {

// Every preset the browser lists and opens, by place and name, with its values.
std::vector<std::pair<std::string, std::vector<float>>> opened(PresetStore& store) {
    // Opens each listed preset the way the browser does and resolves its values against the table.
    // A preset that does not open is left out, so "Broken" below never appears.
    std::vector<std::pair<std::string, std::vector<float>>> out;
    for (const FolderListing& l : store.list()) {
        for (const std::string& name : l.names) {
            const auto p = load_listed_preset(store, {}, PresetPlace::user(l.folder), name);
            if (p) out.emplace_back(PresetRef(l.folder, name).display(), p->values_for(morvex::param_table()));
        }
    }
    return out;
}

}  // namespace

// A backup restores: Export all, delete everything, Import brings back every preset the
// browser opened, under its name with its values; one without a version line and one of
// an older version come back as this version writes them. What export cannot carry it
// counts.
TEST(Backup, ExportAllDeleteEverythingImportBringsEveryOpenedPresetBack) {
    TempFolder tmp;
    FilePresetStore store(tmp.path());
    const ParamTable table = morvex::param_table();
    // Builds a preset with every parameter at the same normalized position, fmod(seed * 0.37, 1).
    // Seeds 1 to 4 give 0.37, 0.74, about 0.11 and 0.48.
    const auto values = [&](float seed) {
        Preset p;
        p.name = "x";
        for (const ParamSpec& spec : table) p.values.emplace_back(spec.id, spec.denormalize(std::fmod(seed * 0.37f, 1.0f)));
        return p;
    };
    // Saves a preset written with the table, carrying the product and the given version, which may
    // be absent.
    const auto save = [&](std::optional<std::string> folder, std::string name, std::optional<std::string> version,
                          float seed) {
        Preset p = values(seed);
        p.product = "Morvex";
        p.version = std::move(version);
        ASSERT_TRUE(store.save(ref(std::move(folder), std::move(name)), bytes_of(p.to_text(table))));
    };
    save(std::nullopt, "Current", "0.3.1", 1);
    save(std::nullopt, "No version", std::nullopt, 2);
    // 0.2.4 differs in minor from the identity's 0.3.1.
    save("Old", "Made by 0.2.4", "0.2.4", 3);
    save("Old", "Made by 0.3.0", "0.3.0", 4);
    // A bare preset with no header, product, version or format line.
    ASSERT_TRUE(store.save(ref("Old", "Bare"), bytes_of("name = Bare\np1 = 3\n")));
    // "loud" is not a number, so this text fails to parse.
    ASSERT_TRUE(store.save(ref(std::nullopt, "Broken"), bytes_of("name = Broken\np1 = loud\n")));  // not opened
    ASSERT_TRUE(store.create_folder("Empty"));
    // Five presets open: every one except "Broken".
    const auto before = opened(store);
    ASSERT_EQ(before.size(), 5u);

    const WrittenLibrary backup = write_library(store, kMorvex);
    EXPECT_EQ(backup.count, 5u);
    EXPECT_EQ(backup.left_out, 1u) << "the preset that does not open";
    // Folders go with their presets through delete_folder, and root presets are removed one by
    // one.
    for (const FolderListing& l : store.list()) {
        if (l.folder) {
            ASSERT_TRUE(store.delete_folder(*l.folder, l.names));
        } else {
            for (const std::string& name : l.names) ASSERT_TRUE(store.remove(ref(std::nullopt, name)));
        }
    }
    // Only the empty root is left.
    ASSERT_THAT(store.list(), ElementsAre(FolderListing{{}, std::nullopt}));

    const auto library = PresetLibrary::parse(backup.text);
    ASSERT_TRUE(library) << library.error();
    // This import is given the table as well as the identity.
    const ImportReport r = import_library(store, *library, kMorvex, table);
    EXPECT_EQ(r.message(), "Imported 5 presets");
    // The same places, names and resolved values as before the backup.
    EXPECT_EQ(opened(store), before);
    EXPECT_EQ(store.list()[1], (FolderListing{{}, std::string("Empty")}));
    // The presets with no version, an older minor, or no header at all now carry this version and
    // product.
    for (const std::string name : {"No version", "Old/Made by 0.2.4", "Old/Bare"}) {
        const auto slash = std::string_view(name).find('/');
        const PresetRef at = slash == std::string_view::npos ? ref(std::nullopt, name)
                                                             : ref(name.substr(0, slash), name.substr(slash + 1));
        const auto p = Preset::parse(store.load(at).value_or(""));
        ASSERT_TRUE(p) << name;
        EXPECT_EQ(p->version, "0.3.1") << name;
        EXPECT_EQ(p->product, "Morvex") << name;
    }
}

// A section line longer than the reader looks is a section whose name no file system
// takes: that preset is skipped with its lines, the others go in; a preset line longer
// than that skips its preset alone.
TEST_F(ImportTest, LinesBeyondTheReadersLookSkipTheirPresetOnly) {
    const std::string huge(size_t(8) << 20, 'n');
    const ImportReport r = import("[" + huge + "]\n" + preset_text("Long") + "[Cut]\n" + preset_text("Cut") +
                                  "comment = " + huge + "\n" + "[Good]\n" + preset_text("Good"));
    EXPECT_EQ(r.imported, 1u);
    ASSERT_EQ(r.skipped.size(), 2u);
    EXPECT_EQ(r.skipped[0], "\u201c" + std::string(64, 'n') + "\u2026\u201d: \"" + std::string(64, 'n') +
                                "\u2026\" can't be a preset name (too long for a file name)");
    EXPECT_EQ(r.skipped[1], "\u201c" "Cut\u201d: line 7: the comment is longer than 16 KiB");
    EXPECT_THAT(store.list(), ElementsAre(FolderListing{{"Good"}, std::nullopt}));
}
