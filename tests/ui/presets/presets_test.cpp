#include "ui/presets/presets.h"

#include <cerrno>
#include <compare>

#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/fault.h"
#include "tests/ui/presets/temp_folder.h"
#include "ui/presets/lines.h"
#include "ui/presets/unicode.h"

namespace {

using ::testing::ElementsAre;

// Records the calls that reach it; `during` runs inside list() and save().
struct Recorder final : PresetStore {
    std::vector<std::string>* calls;
    std::function<void()> during;
    int* alive;

    Recorder(std::vector<std::string>& c, int& a) : calls(&c), alive(&a) { ++*alive; }
    ~Recorder() override { --*alive; }

    std::vector<FolderListing> list() override {
        calls->push_back("list");
        if (during) during();
        return {FolderListing{{"a", "b"}, std::nullopt}};
    }
    std::optional<std::string> load(const PresetRef& p) override {
        calls->push_back("load " + p.display());
        return "text";
    }
    Status save(const PresetRef& p, std::span<const uint8_t> bytes) override {
        calls->push_back("save " + p.display() + " " + std::to_string(bytes.size()));
        if (during) during();
        return Error{"disk full"};
    }
    Result<bool> save_new(const PresetRef& p, std::span<const uint8_t>) override {
        calls->push_back("save new " + p.display());
        return false;
    }
    Status remove(const PresetRef&) override { return {}; }
    Status create_folder(std::string_view f) override {
        calls->push_back("create " + std::string(f));
        return {};
    }
    Status rename_folder(std::string_view, std::string_view) override { return {}; }
    Result<FolderRemoval> delete_folder(std::string_view, std::span<const std::string>) override {
        return FolderRemoval{};
    }
    bool exists(const PresetRef&) override { return true; }
    Status rename(const PresetRef&, std::string_view) override { return {}; }
    Status move_to(const PresetRef&, std::optional<std::string_view>) override { return {}; }
    Result<std::string> new_folder() override { return std::string("New folder"); }
};

TEST(SharedPresetStore, ForwardsEveryCallAndItsResultUnchanged) {
    std::vector<std::string> calls;
    int alive = 0;
    SharedPresetStore s = SharedPresetStore::wrap(std::make_unique<Recorder>(calls, alive));
    EXPECT_EQ(s.list().front().names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(s.load(PresetRef("Bass", "Deep")), "text");
    const uint8_t bytes[3] = {};
    EXPECT_EQ(s.save(PresetRef(std::nullopt, "Top"), bytes).error(), "disk full");
    EXPECT_EQ(s.save_new(PresetRef(std::nullopt, "Top"), bytes).value(), false);
    EXPECT_TRUE(s.create_folder("Pads"));
    EXPECT_EQ(s.note(), std::nullopt);  // the interface's default
    EXPECT_EQ(*s.new_folder(), "New folder");
    EXPECT_THAT(calls, ElementsAre("list", "load Bass/Deep", "save Top 3", "save new Top", "create Pads"));
}

TEST(SharedPresetStore, ReadsShareTheCellAndChangesTakeItAlone) {
    std::vector<std::string> calls;
    int alive = 0;
    auto store = std::make_unique<Recorder>(calls, alive);
    Recorder* raw = store.get();
    SharedPresetStore a = SharedPresetStore::wrap(std::move(store));
    SharedPresetStore b(a.cell());

    raw->during = [&] { EXPECT_TRUE(b.exists(PresetRef(std::nullopt, "x"))); };
    EXPECT_NO_THROW(a.list());  // a read inside a read

    raw->during = [&] { b.list(); };
    EXPECT_THROW((void)a.save(PresetRef(std::nullopt, "x"), {}), Fault);  // a read inside a change
    raw->during = [&] { (void)b.create_folder("F"); };
    EXPECT_THROW(a.list(), Fault);  // a change inside a read
    raw->during = nullptr;
    EXPECT_TRUE(a.cell().is_free());  // released also when the call faulted
}

TEST(SharedPresetStore, TheStoreGoesWithTheLastHandle) {
    std::vector<std::string> calls;
    int alive = 0;
    auto a = std::make_optional(SharedPresetStore::wrap(std::make_unique<Recorder>(calls, alive)));
    SharedPresetStore b(a->cell());
    a.reset();
    EXPECT_EQ(alive, 1);
    { SharedPresetStore gone = std::move(b); }
    EXPECT_EQ(alive, 0);
    EXPECT_THROW(SharedPresetStore::wrap(nullptr), Fault);
}

TEST(PresetPlace, KindsAndFolders) {
    EXPECT_EQ(PresetPlace::user(std::nullopt), PresetPlace::user(std::nullopt));
    EXPECT_NE(PresetPlace::user(std::nullopt), PresetPlace::user("Bass"));
    EXPECT_NE(PresetPlace::user("Bass"), PresetPlace::factory("Bass"));
    EXPECT_EQ(PresetPlace::nowhere().kind, PresetPlace::Nowhere);
    EXPECT_EQ(PresetRef("F", "n").display(), "F/n");
    EXPECT_EQ(PresetRef(std::nullopt, "n").display(), "n");
}

}  // namespace

namespace {

TEST(PresetNames, CheckedAndCleaned) {
    struct Case {
        const char* in;
        std::string preset;  // the result of check_preset_name
        std::string folder;  // of check_folder_name
    };
    const std::string bad_p = "can't be a preset name (no / \\ : or leading dot)";
    const std::string bad_f = "can't be a folder name (no / \\ : or leading dot)";
    const auto dev_p = [](const char* name) {
        return fmt::format("\"{}\" can't be a preset name (Windows keeps it for a device)", name);
    };
    const auto dev_f = [](const char* name) {
        return fmt::format("\"{}\" can't be a folder name (Windows keeps it for a device)", name);
    };
    const Case cases[] = {
        {"Bass", "Bass", "Bass"},
        {" \t Bass \xC2\xA0\xE3\x80\x80", "Bass", "Bass"},  // Unicode blanks at the ends go
        {"a  b", "a  b", "a  b"},                           // inside they stay
        {"Crunch \xE2\x80\x93 \xC3\x91" "and\xC3\xBA", "Crunch \xE2\x80\x93 \xC3\x91" "and\xC3\xBA",
         "Crunch \xE2\x80\x93 \xC3\x91" "and\xC3\xBA"},
        {"", "a preset needs a name", "a folder needs a name"},
        {" \n ", "a preset needs a name", "a folder needs a name"},
        // the characters Windows keeps out of file names, named (every one: the store's table)
        {"a/b", "a name cannot contain \u201C/\u201D", "a name cannot contain \u201C/\u201D"},
        {"a\\b", "a name cannot contain \u201C\\\u201D", "a name cannot contain \u201C\\\u201D"},
        {"x:y", "a name cannot contain \u201C:\u201D", "a name cannot contain \u201C:\u201D"},
        {"why?", "a name cannot contain \u201C?\u201D", "a name cannot contain \u201C?\u201D"},
        {" .hidden", "\".hidden\" ", "\".hidden\" "},
        {"..", "\"..\" ", "\"..\" "},
        {"a.b.", "a.b.", "\"a.b.\" can't be a folder name (no dot at the end)"},  // Windows drops it
        {"Drums. ", "Drums.", "\"Drums.\" can't be a folder name (no dot at the end)"},
        // Windows devices, in any case, with any extension, blanks before the dot
        {"CON", dev_p("CON"), dev_f("CON")},
        {"nul", dev_p("nul"), dev_f("nul")},
        {"Aux.Drums", dev_p("Aux.Drums"), dev_f("Aux.Drums")},
        {"prn .x", dev_p("prn .x"), dev_f("prn .x")},
        {"COM1", dev_p("COM1"), dev_f("COM1")},
        {"lpt9.preset", dev_p("lpt9.preset"), dev_f("lpt9.preset")},
        {"COM\xC2\xB9", dev_p("COM\xC2\xB9"), dev_f("COM\xC2\xB9")},
        {"LPT\xC2\xB3", dev_p("LPT\xC2\xB3"), dev_f("LPT\xC2\xB3")},
        {"conin$", dev_p("conin$"), dev_f("conin$")},
        {"CONOUT$.txt", dev_p("CONOUT$.txt"), dev_f("CONOUT$.txt")},
        // and what only looks like one
        {"COM0", "COM0", "COM0"},
        {"COM10", "COM10", "COM10"},
        {"LPT", "LPT", "LPT"},
        {"Console", "Console", "Console"},
        {"NULL", "NULL", "NULL"},
        {"Auxiliary bus", "Auxiliary bus", "Auxiliary bus"},
        {"COM\xC2\xB4", "COM\xC2\xB4", "COM\xC2\xB4"},
        {"x.CON", "x.CON", "x.CON"},
        {"a\x07" "b", "a name cannot contain the control character U+0007",
         "a name cannot contain the control character U+0007"},
        {"a\x7F" "b", "a name cannot contain the control character U+007F",
         "a name cannot contain the control character U+007F"},
        {"a\xC2\x9F" "b", "a name cannot contain the control character U+009F",
         "a name cannot contain the control character U+009F"},
        {"a\xC2\xA0" "b", "a\xC2\xA0" "b", "a\xC2\xA0" "b"},  // 160 is allowed
        {"a\xFF" "b", "\"a\xFF" "b\" ", "\"a\xFF" "b\" "},     // not UTF-8
        {" UNCATEGORISED ", "UNCATEGORISED", "\"UNCATEGORISED\" is the root's name; choose another"},
        {"uncategorised", "uncategorised", "\"uncategorised\" is the root's name; choose another"},
        {"Uncategorized", "Uncategorized", "Uncategorized"},
    };
    const auto text = [](const Result<std::string>& r, const std::string& bad) {
        if (r) return *r;
        // The long refusal is shortened to its quoted name in the table.
        const std::string& e = r.error();
        return e.ends_with(bad) ? e.substr(0, e.size() - bad.size()) : e;
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(check_preset_name(c.in), bad_p), c.preset) << c.in;
        EXPECT_EQ(text(check_folder_name(c.in), bad_f), c.folder) << c.in;
    }
    // A name whose file name would be longer than 255 bytes never reaches the file system.
    EXPECT_TRUE(check_preset_name(std::string(248, 'a')));
    EXPECT_EQ(check_preset_name(std::string(249, 'a')).error(),
              "\"" + std::string(64, 'a') + "\u2026\" can't be a preset name (too long for a file name)");
    EXPECT_TRUE(check_folder_name(std::string(255, 'a')));
    EXPECT_EQ(check_folder_name(std::string(256, 'a')).error(),
              "\"" + std::string(64, 'a') + "\u2026\" can't be a folder name (too long for a file name)");
    EXPECT_TRUE(check_preset_name(" " + std::string(248, 'a') + " ")) << "counted as trimmed";
    // A refused name of any length is quoted by its start.
    const std::string long_name = "." + std::string(100000, 'n');
    EXPECT_EQ(check_preset_name(long_name).error(), "\"." + std::string(63, 'n') + "\u2026\" " + bad_p);
}

TEST(PresetNames, ValidatedChecksTheFolderFirst) {
    EXPECT_EQ(PresetRef(" Bass ", " Deep ").validated()->display(), "Bass/Deep");
    EXPECT_EQ(PresetRef("a:b", ".x").validated().error(), "a name cannot contain \u201C:\u201D");
    EXPECT_EQ(PresetRef(std::nullopt, ".x").validated().error(), "\".x\" can't be a preset name (no / \\ : or leading dot)");
}

TEST(PresetNames, SortOrder) {
    std::vector<std::string> names = {"beta", "Beta", "alpha", "Alpha", "\xC3\x89t\xC3\xA9", "eta", "a", "B", "\xC3\xA9t\xC3\xA9", "Zulu"};
    sort_names(names);
    // Lower-case forms byte by byte (so accented letters after z), then the texts.
    EXPECT_THAT(names, ElementsAre("a", "Alpha", "alpha", "B", "Beta", "beta", "eta", "Zulu", "\xC3\x89t\xC3\xA9",
                                   "\xC3\xA9t\xC3\xA9"));
    // All ASCII: '[' and '_' sit between upper and lower case, so they come before "zulu".
    std::vector<std::string> ascii = {"beta", "Zulu", "_x", "Beta", "[y", "alpha", "Alpha", "a", "B", "ab", "a b"};
    sort_names(ascii);
    EXPECT_THAT(ascii, ElementsAre("[y", "_x", "a", "a b", "ab", "Alpha", "alpha", "B", "Beta", "beta", "Zulu"));
    EXPECT_EQ(compare_names("[y", "Zulu"), std::strong_ordering::less);
    EXPECT_EQ(compare_names("\xC3\x89", "zz"), std::strong_ordering::greater);
    EXPECT_EQ(compare_names("Alpha", "alpha"), std::strong_ordering::less);
    EXPECT_EQ(compare_names("ab", "a"), std::strong_ordering::greater);
    EXPECT_EQ(compare_names("same", "same"), std::strong_ordering::equal);
}

TEST(PresetNames, FullLowerCase) {
    struct Case {
        const char* in;
        const char* want;
    };
    const Case cases[] = {
        {"ABC xyz", "abc xyz"},
        {"\xC3\x91" "AND\xC3\x9A", "\xC3\xB1" "and\xC3\xBA"},                      // ÑANDÚ
        {"\xC4\xB0", "i\xCC\x87"},                                                  // İ: two characters
        {"\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},   // ΟΔΟΣ: final sigma
        {"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"},                                   // ΣΑ: not final
        {"\xCE\xA3", "\xCF\x83"},                                                   // Σ alone
        {"\xCE\x91\xCE\xA3'", "\xCE\xB1\xCF\x82'"},                                 // ΑΣ': final, the quote is ignorable
        {"\xCE\x91\xCE\xA3 \xCE\x92", "\xCE\xB1\xCF\x82 \xCE\xB2"},                 // at the end of a word
        {"Stra\xC3\x9F" "e", "stra\xC3\x9F" "e"},                                   // ß has no lower form
        {"\xD0\x9C\xD0\xA0", "\xD0\xBC\xD1\x80"},                                   // Cyrillic
        {"\xE2\x84\xAA", "k"},                                                      // the Kelvin sign
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},                                   // Deseret, beyond 16 bits
        {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},
    };
    for (const Case& c : cases) EXPECT_EQ(unicode::to_lower(c.in), c.want) << c.in;
}

// "The same name" as Windows folds it: each character by its simple upper-case mapping.
TEST(Unicode, FoldsCaseAsWindowsComparesNames) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"Drums", "dRUMS", true},
        {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", true},                // été, ÉTÉ
        {"\xCF\x82", "\xCF\x83", true},                                    // ς and σ both fold to Σ
        {"\xC5\xBF", "s", true},                                           // long s
        {"\xE1\xBE\x80", "\xE1\xBE\x88", true},                            // ᾀ and its title case
        {"\xD0\xB4\xD1\x80\xD1\x83\xD0\xB3", "\xD0\x94\xD0\xA0\xD0\xA3\xD0\x93", true},  // друг, ДРУГ
        {"Stra\xC3\x9F" "e", "STRASSE", false},                             // ß has no simple upper case
        {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", false},                   // Deseret: beyond 16 bits, as Windows
        {"\xC4\xB1", "i", true},                                           // dotless ı folds to I, as i does
    };
    for (const Case& c : cases) EXPECT_EQ(unicode::same_folded(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(PresetNames, DroppedFileNames) {
    struct Case {
        const char* name;
        bool want;
    };
    const Case cases[] = {
        {"a.preset", true},     {"X.PRESET", true},      {"lib.PresetBank", true}, {".preset", false},
        {".presetbank", false}, {"a.presets", false},    {"a.preset.txt", false},  {"preset", false},
        {"a.txt", false},       {"\xC3\x91.PRESET", true}, {"..preset", true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_preset_file_name(c.name), c.want) << c.name;
    EXPECT_EQ(numbered_folder_name(2), "New Folder 2");
}

// What the editor reads of a dropped or imported file: nothing beyond the bound, known
// from the size before a byte is read (a sparse file of gigabytes costs nothing) and
// held to by the read itself where the size says nothing.
TEST(PresetFiles, ReadUpToTheBoundAndNoFurther) {
    TempFolder tmp;
    const auto sized = [&](const char* name, uintmax_t size) {
        put_file(tmp / name, "");
        std::filesystem::resize_file(tmp / name, size);  // sparse where the system allows
        return tmp / name;
    };
    put_file(tmp / "small.preset", "name = Small\n");
    struct Case {
        const char* name;
        std::filesystem::path path;
        size_t bound;
        std::string want;  // the text's size, "too large", or the error
    };
    const Case cases[] = {
        {"a preset", tmp / "small.preset", 100, "13 bytes"},
        {"exactly the bound", tmp / "small.preset", 13, "13 bytes"},
        {"a byte more", tmp / "small.preset", 12, "too large"},
        {"empty", sized("empty.preset", 0), 0, "0 bytes"},
        {"2 GiB", sized("huge.preset", uintmax_t(2) << 30), kMaxPresetFileBytes, "too large"},
        {"missing", tmp / "gone.preset", 100, files::os_error_text(ENOENT)},
#ifndef _WIN32
        // A device is never read, however it presents itself.
        {"endless device", "/dev/zero", 1000, files::os_error_text(ENODEV)},
#endif
    };
    for (const Case& c : cases) {
        const auto text = files::read_file_at_most(c.path, c.bound);
        EXPECT_EQ(!text ? text.error() : !*text ? "too large" : std::to_string((*text)->size()) + " bytes", c.want)
            << c.name;
    }
#ifndef _WIN32
    // A pipe nobody writes to answers at once instead of holding the editor.
    ASSERT_EQ(::mkfifo((tmp / "pipe.preset").c_str(), 0600), 0);
    EXPECT_EQ(files::read_file_at_most(tmp / "pipe.preset", 100).error(), files::os_error_text(ENODEV));
#endif
    // The presets' bound, and what the user is told.
    EXPECT_EQ(read_preset_file(tmp / "small.preset").value(), "name = Small\n");
    EXPECT_EQ(read_preset_file(sized("more.presetbank", kMaxPresetFileBytes + 1)).error(),
              "the file is larger than 32 MiB");
    EXPECT_EQ(read_preset_file(tmp / "gone.preset").error(), files::os_error_text(ENOENT));
}

// A file is checked as its bytes arrive, a piece at a time: UTF-8 across the pieces, and
// of a line longer than the readers look only its start kept, so a single preset with
// one long line is known to be refused after a piece or two, however long the line is.
TEST(PresetFiles, CheckedAsTheBytesArrive) {
    TempFolder tmp;
    constexpr size_t kPiece = 1000;
    const size_t cap = lines::kMaxLineBytes;
    struct Case {
        const char* name;
        std::string text;
        std::string want;  // the text kept, or the error
    };
    const std::string e_acute = "\xC3\xA9";
    const std::string across = std::string(kPiece - 1, 'a') + e_acute + "\n";  // é across the first two pieces
    const std::string long_line = "name = " + std::string(4 * cap, 'n');
    const Case cases[] = {
        {"a character across two pieces", across, across},
        {"a bad byte in the second piece", std::string(kPiece + 5, 'a') + "\xFF", not_utf8_message()},
        {"a character cut at the end", "name = a" + e_acute.substr(0, 1), not_utf8_message()},
        {"a long line keeps its start", long_line + "\np1 = 3\n", long_line.substr(0, cap + 1) + "\np1 = 3\n"},
        {"\\r\\n lines kept as they are", "a\r\nb\r\n", "a\r\nb\r\n"},
    };
    for (const Case& c : cases) {
        put_file(tmp / "f.preset", c.text);
        auto reader = PresetFileReader::open(tmp / "f.preset");
        ASSERT_TRUE(reader) << c.name;
        Result<bool> end = false;
        while ((end = reader->read_some(kPiece)) && !*end) {
        }
        EXPECT_EQ(end ? reader->text() : end.error(), c.want) << c.name;
        EXPECT_EQ(read_preset_file(tmp / "f.preset") ? *read_preset_file(tmp / "f.preset") : c.want, c.want) << c.name;
    }
    // A single line of 16 MiB: cut after at most the readers' look and one piece more.
    put_file(tmp / "one line.preset", "name = " + std::string(size_t(16) << 20, 'n'));
    auto reader = PresetFileReader::open(tmp / "one line.preset");
    ASSERT_TRUE(reader);
    while (!reader->cut()) ASSERT_FALSE(reader->read_some(kPiece).value());
    EXPECT_LE(reader->read_bytes(), cap + 1 + kPiece);
    EXPECT_EQ(reader->text().size(), cap + 1);
    EXPECT_EQ(Preset::parse(reader->text()).error(), "line 1: the name is longer than 16 KiB");
    // Read to its end, it holds no more.
    while (!reader->read_some(size_t(1) << 20).value()) {
    }
    EXPECT_EQ(reader->read_bytes(), (size_t(16) << 20) + 7);
    EXPECT_EQ(reader->text().size(), cap + 1);
}

}  // namespace
