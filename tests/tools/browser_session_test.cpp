// The preset browser end to end: scripted sessions on the live editor (editor action 1)
// over the demonstration library in a temporary folder, each checking the store on disk
// afterwards. Exports go through the session's folder PresetIo into another folder.
//
// Where things are (logical faceplate pixels; the browser is (226, 190, 520, 320)):
//   folder rows at y = 229 + 18 i: USER, Uncategorised, Bass, Drums, Keys, Lo-Fi, Vocals, + New Folder
//   Bass presets: BASSLINE Fuzz 229, Deep Bass Crush 247, Growl 4-bit 265, Sub Bitter 283
//   a preset row's menu zone at x = 720, its menu opens at the pointer: rows 12, 30, 48 below
//   footer buttons at y = 500: Export 460, Import 511, Random 566, Init 614, Save 653, Save As… 709
//   the confirmation (356, 313, 260, 74): Cancel at (492, 366), the action at (570, 366)
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/files.h"
#include "product/params.h"
#include "tools/render/demo_store.h"
#include "tools/render/session.h"
#include "ui/presets/file_store.h"
#include "ui/presets/library.h"

namespace {

namespace fs = std::filesystem;

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
    return s;
}

class BrowserSession : public ::testing::Test {
protected:
    fs::path store() const { return scratch_.path() / "Presets"; }
    fs::path exports() const { return scratch_.path() / "Exports"; }

    // Plays the script after opening the browser over the demo library (or an empty
    // store); {exports} stands for the export folder.
    void play(const std::string& script, const std::string& library = "demo") {
        const std::string head = "store " + library + " \"" + store().generic_string() + "\"\nio \"" +
                                 exports().generic_string() + "\"\naction browser\ntick\n";
        const Status done = session::run(head + replace_all(script, "{exports}", exports().generic_string()),
                                         [](const std::string&, const canvas::Pixmap&) -> Status { return {}; });
        ASSERT_TRUE(done) << done.error();
    }

    // "folder: a, b" per listing, the root as "-".
    std::vector<std::string> listing() const {
        std::vector<std::string> out;
        for (const FolderListing& l : FilePresetStore(store()).list()) {
            std::string line = l.folder.value_or("-") + ":";
            for (const std::string& n : l.names) line += " " + n;
            out.push_back(line);
        }
        return out;
    }
    std::string folder_line(const std::string& folder) const {
        for (const std::string& l : listing())
            if (l.rfind(folder + ":", 0) == 0) return l;
        return "<no folder " + folder + ">";
    }
    std::optional<Preset> stored(std::optional<std::string> folder, const std::string& name) const {
        const auto text = FilePresetStore(store()).load(PresetRef(std::move(folder), name));
        if (!text) return std::nullopt;
        auto p = Preset::parse(*text);
        if (!p) return std::nullopt;
        return *p;
    }
    std::string exported(const std::string& file) const {
        auto t = files::read_file(exports() / files::from_utf8(file));
        return t ? *t : "<missing>";
    }
    static float value_of(const Preset& p, uint32_t index) {
        return p.values_for(morvex::param_table()).at(index);
    }

    demo::ScratchFolder scratch_;
};

TEST_F(BrowserSession, TheDemoLibraryIsWhatTheScriptsExpect) {
    play("");
    EXPECT_EQ(listing(), (std::vector<std::string>{
                             "-: Gentle Grit My First Crush",
                             "Bass: BASSLINE Fuzz Deep Bass Crush Growl 4-bit Sub Bitter",
                             "Drums: Breakbeat Dust Hat Sizzle Snare Snap Tape Kick",
                             "Keys: Broken Organ Rhodes Warm Toy Piano",
                             "Lo-Fi: 8-Bit Arcade Cassette Memory Radio Bass Sampler 12 Vinyl Haze",
                             "Vocals: Robot Choir Telephone",
                         }));
}

TEST_F(BrowserSession, SearchOpensAPresetFromAnotherFolderAndExportsIt) {
    // Typing searches every folder; Arrow down selects the one match, Enter opens it;
    // then Export, "This preset…".
    play(R"(
text "bitter"
key ArrowDown
key Enter
move 460 500
click
move 512 455
click
tick
)");
    const std::string text = exported("Sub Bitter.preset");
    auto p = Preset::parse(text);
    ASSERT_TRUE(p) << text;
    EXPECT_EQ(p->name, "Sub Bitter");
    const auto original = stored("Bass", "Sub Bitter");
    ASSERT_TRUE(original);
    using namespace morvex;
    EXPECT_FLOAT_EQ(value_of(*p, band_param(0, kSlotBitDepth)), 1.5f);
    EXPECT_FLOAT_EQ(value_of(*p, kParamMix), 70);
    EXPECT_EQ(folder_line("Bass"), "Bass: BASSLINE Fuzz Deep Bass Crush Growl 4-bit Sub Bitter");  // untouched
}

TEST_F(BrowserSession, RenameRefusesAClashAndKeepsTheFieldOpenThenRenames) {
    // Bass, the menu of "Deep Bass Crush", Rename, a name that is taken: nothing moves
    // and the field stays; a free name then renames the file.
    play(R"(
move 290 265
click
move 720 247
click
move 795 259
click
text "Sub Bitter"
key Enter
key a ctrl
text "Deep Crush"
key Enter
)");
    EXPECT_EQ(folder_line("Bass"), "Bass: BASSLINE Fuzz Deep Crush Growl 4-bit Sub Bitter");
    const auto renamed = stored("Bass", "Deep Crush");
    ASSERT_TRUE(renamed);
    EXPECT_FLOAT_EQ(value_of(*renamed, morvex::band_param(0, morvex::kSlotBitDepth)), 2.5f);
}

TEST_F(BrowserSession, NewFolderIsMadeAndNamedAtOnce) {
    play(R"(
move 290 355
click
text "Textures"
key Enter
tick
move 290 373
click
key Escape
)");
    // Textures sorts before Vocals, so "+ New Folder" is one row lower; the second click
    // made another "New Folder", left unnamed by Escape.
    const auto l = listing();
    EXPECT_NE(std::find(l.begin(), l.end(), "Textures:"), l.end());
    EXPECT_NE(std::find(l.begin(), l.end(), "New Folder:"), l.end());
    EXPECT_EQ(l.size(), 8u);
}

TEST_F(BrowserSession, MovesByDragAndByMoveTo) {
    // Drag "Deep Bass Crush" onto Keys (the browser follows it there); back in Bass,
    // "Growl 4-bit" is row 1: "Move to…" lists the root, Drums, Keys, Lo-Fi and Vocals.
    play(R"(
move 290 265
click
move 500 247
press
drag -210 54
release
tick
move 290 265
click
move 720 247
click
move 795 277
click
move 795 331
click
tick
)");
    EXPECT_EQ(folder_line("Bass"), "Bass: BASSLINE Fuzz Sub Bitter");
    EXPECT_EQ(folder_line("Keys"), "Keys: Broken Organ Deep Bass Crush Rhodes Warm Toy Piano");
    EXPECT_EQ(folder_line("Vocals"), "Vocals: Growl 4-bit Robot Choir Telephone");
}

TEST_F(BrowserSession, DeleteAsksFirstAndCancelKeepsEverything) {
    // "Growl 4-bit": Delete, Cancel; Delete again, confirm. Then the Drums folder's menu:
    // Delete, confirm; the folder goes with its four presets.
    play(R"(
move 290 265
click
move 720 265
click
move 795 313
click
move 492 366
click
move 720 265
click
move 795 313
click
move 570 366
click
tick
move 380 283
click
move 455 313
click
move 570 366
click
tick
)");
    EXPECT_EQ(folder_line("Bass"), "Bass: BASSLINE Fuzz Deep Bass Crush Sub Bitter");
    EXPECT_EQ(folder_line("Drums"), "<no folder Drums>");
    EXPECT_FALSE(files::exists(store() / "Drums"));
    EXPECT_EQ(listing().size(), 5u);
}

TEST_F(BrowserSession, ExportsTheWholeLibrary) {
    play(R"(
move 460 500
click
move 512 473
click
tick
)");
    const std::string text = exported("User presets.presetbank");
    auto library = PresetLibrary::parse(text);
    ASSERT_TRUE(library) << text.substr(0, 200);
    EXPECT_EQ(library->presets.size(), demo::presets().size());
    EXPECT_EQ(library->product, "Morvex");
    EXPECT_EQ(library->version, "0.3.1");
}

TEST_F(BrowserSession, ExportOfAnEmptyLibraryWritesNothing) {
    play(R"(
move 460 500
click
move 512 473
click
tick
)",
         "empty");
    EXPECT_FALSE(files::exists(exports()));
}

// In Bass, Mix moved to 12 %; Save As… "Sub Bitter" asks to replace it; Cancel.
constexpr const char* kSaveAsOverSubBitterThenCancel = R"(
move 290 265
click
set Mix=12
move 709 500
click
text "Sub Bitter"
key Enter
move 492 366
click
tick
)";

TEST_F(BrowserSession, SaveAsAsksBeforeReplacingAndCancelLeavesTheOldPreset) {
    // After the Cancel, the second time Replace writes the new values.
    play(std::string(kSaveAsOverSubBitterThenCancel) + R"(
move 709 500
click
text "Sub Bitter"
key Enter
tick
move 570 366
click
tick
)");
    const auto saved = stored("Bass", "Sub Bitter");
    ASSERT_TRUE(saved);
    EXPECT_FLOAT_EQ(value_of(*saved, morvex::kParamMix), 12);
    EXPECT_EQ(folder_line("Bass"), "Bass: BASSLINE Fuzz Deep Bass Crush Growl 4-bit Sub Bitter");
}

TEST_F(BrowserSession, SaveAsCancelledAtTheQuestionKeepsTheFile) {
    play(kSaveAsOverSubBitterThenCancel);
    const auto kept = stored("Bass", "Sub Bitter");
    ASSERT_TRUE(kept);
    EXPECT_FLOAT_EQ(value_of(*kept, morvex::kParamMix), 70);
}

}  // namespace
