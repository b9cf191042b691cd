#include "ui/dialog.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/widget_support.h"
#include "ui/editor.h"
#include "ui/paint.h"

namespace {

using namespace widgettest;

constexpr Rect kRect{100, 100, 280, 130};
const std::vector<std::string> kFolders = {"Bass", "Drums", "Keys"};

// A save dialog whose callback records its calls and fails while `fail` holds a text.
struct Saving {
    struct Call {
        std::string name;
        std::optional<std::string> folder;
    };
    std::vector<Call> calls;
    std::optional<std::string> fail;
    SaveDialog dialog;

    explicit Saving(std::optional<std::string> folder = std::nullopt, std::vector<std::string> folders = kFolders,
                    float area_h = 300)
        : dialog(kRect, "Init", std::move(folder), std::move(folders), 400, area_h,
                 [this](std::string_view n, std::optional<std::string_view> f, EditorState&) -> Result<OverlayResponse> {
                     calls.push_back({std::string(n), f ? std::optional<std::string>(*f) : std::nullopt});
                     if (fail) return Error{*fail};
                     return OverlayResponse{OverlayResponse::Close{}};
                 }) {}
};

std::vector<std::string> numbered(size_t n) {
    std::vector<std::string> v;
    for (size_t i = 0; i < n; ++i) v.push_back("Folder " + std::to_string(i));
    return v;
}

// The pushed panel as a list; valid while the response lives.
List& popup_of(OverlayResponse& r) {
    const auto* push = r.as<OverlayResponse::Push>();
    if (!push) throw std::runtime_error("not a push");
    return dynamic_cast<List&>(*push->panel.borrow_mut().get());
}

// ---- geometry ----

TEST(SaveDialogGeometry, PartsOfA280By130Dialog) {
    Saving s;
    const SaveDialog& d = s.dialog;
    EXPECT_EQ(text(d.name.rect), "(162, 110, 208, 20)");
    EXPECT_EQ(text(d.name_rect()), "(162, 110, 208, 20)");
    EXPECT_EQ(text(d.folder_rect()), "(162, 138, 208, 20)");
    EXPECT_EQ(text(d.error_rect()), "(110, 198, 106, 22)");
    EXPECT_EQ(text(dialog::button_rect(kRect, 0)), "(220, 198, 72, 22)");
    EXPECT_EQ(text(dialog::button_rect(kRect, 1)), "(298, 198, 72, 22)");
    EXPECT_EQ(text(d.opaque_rect()), "(103, 103, 274, 124)");
    EXPECT_EQ(text(d.bounds()), text(kRect));
    EXPECT_EQ(d.name.text, "Init");
    EXPECT_EQ(d.name.caret, 4u);
    EXPECT_EQ(d.name.anchor, 0u) << "the initial name selected";
    EXPECT_EQ(d.name.placeholder, "Save Preset As");
    EXPECT_TRUE(d.wants_keys());

    struct Point {
        float x, y;
        CursorKind want;
    };
    for (const Point& p : {Point{220, 198, CursorKind::Hand}, Point{369.9f, 219.9f, CursorKind::Hand},
                           Point{292, 205, CursorKind::Arrow}, Point{200, 120, CursorKind::Arrow},
                           Point{370, 205, CursorKind::Arrow}})
        EXPECT_EQ(d.cursor_at(p.x, p.y), p.want) << p.x << "," << p.y;
}

// ---- pointer ----

TEST(SaveDialogPointer, Presses) {
    struct Case {
        const char* name;
        float x, y;
        Answer answer;
        size_t saves;
    };
    const Case cases[] = {
        {"the name field takes the press", 165, 115, Answer::Redraw, 0},
        {"the folder box opens the folder list", 200, 145, Answer::Push, 0},
        {"Cancel closes", 221, 200, Answer::Close, 0},
        {"Save saves (and the callback closes)", 300, 200, Answer::Close, 1},
        {"the gap between the buttons closes nothing", kRect.x + kRect.w - 85, 205, Answer::Redraw, 0},
        {"the label column", 110, 115, Answer::Redraw, 0},
        {"right of the field (x + w - 10)", 370, 115, Answer::Redraw, 0},
        {"the error line", 120, 205, Answer::Redraw, 0},
    };
    for (const Case& c : cases) {
        World w;
        Saving s;
        EXPECT_EQ(kind_of(s.dialog.on_event(press(c.x, c.y), w.state)), c.answer) << c.name;
        EXPECT_EQ(s.calls.size(), c.saves) << c.name;
    }
}

TEST(SaveDialogPointer, TheNameFieldEditsAndDragsThroughTheDialog) {
    World w;
    Saving s;
    SaveDialog& d = s.dialog;
    d.on_event(press(163, 120), w.state);
    EXPECT_EQ(d.name.caret, 0u);
    EXPECT_TRUE(d.name.dragging);
    // Dragging onto Cancel: the hover damage, then the field's.
    const OverlayResponse r = d.on_event(move(230, 205), w.state);
    EXPECT_EQ(text(damage_of(r)), "(220, 198, 72, 22) (162, 110, 208, 20)");
    EXPECT_EQ(d.name.caret, 4u) << "the selection follows the pointer";
    EXPECT_EQ(kind_of(d.on_event(release(230, 205), w.state)), Answer::None);
    EXPECT_FALSE(d.name.dragging);

    // A drag that loses the capture stops where it was.
    d.on_event(press(163, 120), w.state);
    d.on_event(move(230, 205), w.state);
    EXPECT_EQ(kind_of(d.on_event({InputEvent::CaptureLost{}}, w.state)), Answer::None);
    EXPECT_FALSE(d.name.dragging);
    d.on_event(move(163, 120), w.state);
    EXPECT_EQ(d.name.caret, 4u);
}

TEST(SaveDialogPointer, HoverDamagesTheButtonsThatChange) {
    World w;
    Saving s;
    struct Step {
        const char* name;
        float x, y;
        std::string damage;
        std::optional<size_t> hovered;
    };
    const Step steps[] = {
        {"onto Cancel", 230, 205, "(220, 198, 72, 22)", 0},
        {"within Cancel", 240, 210, "", 0},
        {"Cancel to Save", 300, 205, "(220, 198, 72, 22) (298, 198, 72, 22)", 1},
        {"off the buttons", 150, 150, "(298, 198, 72, 22)", std::nullopt},
        {"still off", 160, 150, "", std::nullopt},
    };
    for (const Step& st : steps) {
        const OverlayResponse r = s.dialog.on_event(move(st.x, st.y), w.state);
        EXPECT_EQ(kind_of(r), st.damage.empty() ? Answer::None : Answer::Damage) << st.name;
        EXPECT_EQ(text(damage_of(r)), st.damage) << st.name;
        EXPECT_EQ(s.dialog.hovered_button, st.hovered) << st.name;
    }
    for (const InputEvent& e : {InputEvent{InputEvent::Left{}}, wheel(1), InputEvent{InputEvent::FocusLost{}}})
        EXPECT_EQ(kind_of(s.dialog.on_event(e, w.state)), Answer::None);
}

// ---- the folder popup ----

TEST(SaveDialogFolders, ThePopupListsRootThenFoldersAndCentresTheChoice) {
    struct Case {
        const char* name;
        std::vector<std::string> folders;
        std::optional<std::string> chosen;
        float area_h;
        float top, h;
        size_t selected;
        float scroll;
    };
    const Case cases[] = {
        {"three folders, none chosen: the root", kFolders, std::nullopt, 300, 159, 78, 0, 0},
        {"the chosen folder's row", kFolders, "Keys", 300, 159, 78, 3, 0},
        {"a name matching no folder byte for byte: the root", kFolders, "keys", 300, 159, 78, 0, 0},
        // 13 items, 8 shown: 150 high; row 9 centred: 162 - 63 = 99 (at most 234 - 144 = 90).
        {"12 folders: 8 rows, scrolled to centre folder 8", numbered(12), "Folder 8", 400, 159, 150, 9, 90},
        {"12 folders: folder 4 centred", numbered(12), "Folder 4", 400, 159, 150, 5, 27},
        {"too little room below: above the box", numbered(12), std::nullopt, 300, 2, 150, 0, 0},
        {"just enough room below stays below", kFolders, std::nullopt, 159 + 78 + 2, 159, 78, 0, 0},
        {"one pixel short: above, 1 px over the box", kFolders, std::nullopt, 159 + 78 + 1, 137 - 78, 78, 0, 0},
    };
    for (const Case& c : cases) {
        World w;
        Saving s(c.chosen, c.folders, c.area_h);
        OverlayResponse r = s.dialog.on_event(press(200, 145), w.state);
        ASSERT_EQ(kind_of(r), Answer::Push) << c.name;
        List& l = popup_of(r);
        ASSERT_EQ(l.items.size(), c.folders.size() + 1) << c.name;
        EXPECT_EQ(l.items[0], "Uncategorised") << c.name;
        EXPECT_EQ(l.items.back(), c.folders.back()) << c.name;
        EXPECT_EQ(text(l.rect), text(Rect{162, c.top, 208, c.h})) << c.name;
        EXPECT_EQ(l.selected, c.selected) << c.name;
        EXPECT_FLOAT_EQ(l.scroll, c.scroll) << c.name;
    }
}

// What a refresh asks the editor to redraw: the rectangles, or "whole" / "nothing".
std::string refreshed(SaveDialog& d, EditorState& state) {
    const PanelRefresh r = d.refresh(state);
    if (std::holds_alternative<PanelRefresh::Whole>(r.kind)) return "whole";
    if (const auto* rects = std::get_if<PanelRefresh::Rects>(&r.kind)) return text(rects->rects);
    return "nothing";
}

TEST(SaveDialogFolders, ChoosingARowStoresTheFolderForTheSave) {
    World w;
    Saving s("Drums");
    EXPECT_EQ(refreshed(s.dialog, w.state), "nothing");
    {
        OverlayResponse r = s.dialog.on_event(press(200, 145), w.state);
        List& l = popup_of(r);
        l.on_event(press(200, l.view_top() + 18 * 3 + 9), w.state);
        EXPECT_EQ(kind_of(l.on_event(release(200, l.view_top() + 18 * 3 + 9), w.state)), Answer::Close);
    }
    EXPECT_EQ(*s.dialog.folder.borrow(), std::optional<std::string>("Keys"));
    // The list closed over the dialog but not over its folder box: the box is redrawn
    // once with the new name.
    EXPECT_EQ(refreshed(s.dialog, w.state), text(std::vector<Rect>{s.dialog.folder_rect()}));
    EXPECT_EQ(refreshed(s.dialog, w.state), "nothing");
    s.dialog.on_event(key(KeyCode::Enter), w.state);
    ASSERT_EQ(s.calls.size(), 1u);
    EXPECT_EQ(s.calls[0].folder, std::optional<std::string>("Keys"));

    OverlayResponse again = s.dialog.on_event(press(200, 145), w.state);
    List& l = popup_of(again);
    EXPECT_EQ(l.selected, 3u);
    EXPECT_EQ(kind_of(l.on_event(key(KeyCode::Home), w.state)), Answer::Redraw);
    EXPECT_EQ(kind_of(l.on_event(key(KeyCode::Enter), w.state)), Answer::Close);
    EXPECT_EQ(*s.dialog.folder.borrow(), std::nullopt) << "row 0 is the root";
}

// ---- saving ----

TEST(SaveDialogSubmit, AnErrorStaysOnTheErrorLineUntilASaveSucceeds) {
    World w;
    Saving s("Bass");
    s.fail = "A preset named “Init” already exists";
    s.dialog.on_event(chr(U'X'), w.state);  // replaces the selected name
    EXPECT_EQ(kind_of(s.dialog.on_event(key(KeyCode::Enter), w.state)), Answer::Redraw);
    EXPECT_EQ(s.dialog.error, s.fail);
    EXPECT_EQ(s.dialog.name.text, "X") << "the name stays";
    s.fail = "Disk full";
    EXPECT_EQ(kind_of(s.dialog.on_event(press(300, 200), w.state)), Answer::Redraw);
    EXPECT_EQ(s.dialog.error, std::optional<std::string>("Disk full")) << "replaced by the next error";
    s.fail.reset();
    EXPECT_EQ(kind_of(s.dialog.on_event(key(KeyCode::Enter), w.state)), Answer::Close);
    ASSERT_EQ(s.calls.size(), 3u);
    for (const Saving::Call& c : s.calls) {
        EXPECT_EQ(c.name, "X");
        EXPECT_EQ(c.folder, std::optional<std::string>("Bass"));
    }
    EXPECT_EQ(kind_of(s.dialog.on_event(key(KeyCode::Enter, {}, false), w.state)), Answer::None) << "Enter up";
    EXPECT_EQ(s.calls.size(), 3u);
}

// ---- host-keyboard mode ----

TEST(SaveDialogPrompt, WithoutAnOpenerTheDialogTakesKeys) {
    World w;
    Saving s;
    EXPECT_EQ(kind_of(s.dialog.tick(w.state)), Answer::None);
    EXPECT_FALSE(s.dialog.started);
    EXPECT_TRUE(s.dialog.wants_keys());
}

TEST(SaveDialogPrompt, OKSavesCancelStaysAndAClickAsksAgain) {
    World w;
    Shared<ScriptedPrompt> prompt = w.install_prompt();
    Saving s("Keys");
    SaveDialog& d = s.dialog;
    EXPECT_EQ(kind_of(d.tick(w.state)), Answer::None);
    EXPECT_TRUE(d.started);
    EXPECT_FALSE(d.wants_keys());
    ASSERT_EQ(prompt.borrow()->opens.size(), 1u);
    EXPECT_EQ(prompt.borrow()->opens[0].label, "Save Preset As");
    EXPECT_EQ(prompt.borrow()->opens[0].initial, "Init");
    EXPECT_EQ(kind_of(d.tick(w.state)), Answer::None) << "waiting";

    prompt.borrow_mut()->answer(std::nullopt);
    EXPECT_EQ(kind_of(d.tick(w.state)), Answer::None) << "a cancel leaves the dialog open";
    EXPECT_EQ(d.name.text, "Init");
    EXPECT_TRUE(s.calls.empty());
    EXPECT_EQ(kind_of(d.tick(w.state)), Answer::None);
    EXPECT_EQ(prompt.borrow()->opens.size(), 1u) << "no new prompt by itself";

    EXPECT_EQ(kind_of(d.on_event(press(170, 115), w.state)), Answer::Redraw);
    ASSERT_EQ(prompt.borrow()->opens.size(), 2u) << "a click on the name asks again";
    s.fail = "No space";
    prompt.borrow_mut()->answer("Warm Pad");
    EXPECT_EQ(kind_of(d.tick(w.state)), Answer::Redraw) << "the error keeps it open";
    EXPECT_EQ(d.error, std::optional<std::string>("No space"));
    d.on_event(press(170, 115), w.state);
    s.fail.reset();
    prompt.borrow_mut()->answer("Warm Pad 2");
    EXPECT_EQ(kind_of(d.tick(w.state)), Answer::Close);
    ASSERT_EQ(s.calls.size(), 2u);
    EXPECT_EQ(s.calls[1].name, "Warm Pad 2");
    EXPECT_EQ(s.calls[1].folder, std::optional<std::string>("Keys"));
}

// ---- the confirm dialog ----

struct Confirming {
    int confirmed = 0;
    ConfirmDialog dialog{kRect, "Delete “Init”?", "Delete", [this](EditorState&) {
                             ++confirmed;
                             return OverlayResponse{OverlayResponse::Close{}};
                         }};
};

TEST(ConfirmDialog, ButtonsAndKeys) {
    struct Case {
        const char* name;
        InputEvent event;
        Answer answer;
        int confirmed;
    };
    const Case cases[] = {
        {"Cancel closes", press(221, 200), Answer::Close, 0},
        {"the action runs the callback", press(369, 219), Answer::Close, 1},
        {"Enter is the action button", key(KeyCode::Enter), Answer::Close, 1},
        {"Enter up does nothing", key(KeyCode::Enter, {}, false), Answer::None, 0},
        {"a press in the gap", press(kRect.x + kRect.w - 85, 205), Answer::Redraw, 0},
        {"a press on the message", press(150, 115), Answer::Redraw, 0},
        {"other keys", chr(U'y'), Answer::None, 0},
        {"Escape (the editor closes the dialog itself)", key(KeyCode::Escape), Answer::None, 0},
        {"a release", release(369, 219), Answer::None, 0},
        {"the wheel", wheel(1), Answer::None, 0},
    };
    for (const Case& c : cases) {
        World w;
        Confirming cd;
        EXPECT_EQ(kind_of(cd.dialog.on_event(c.event, w.state)), c.answer) << c.name;
        EXPECT_EQ(cd.confirmed, c.confirmed) << c.name;
    }
    Confirming cd;
    EXPECT_FALSE(cd.dialog.wants_keys());
    EXPECT_EQ(text(cd.dialog.opaque_rect()), "(103, 103, 274, 124)");
    EXPECT_EQ(cd.dialog.cursor_at(300, 200), CursorKind::Hand);
    EXPECT_EQ(cd.dialog.cursor_at(150, 115), CursorKind::Arrow);
}

TEST(ConfirmDialog, HoverDamage) {
    World w;
    Confirming cd;
    EXPECT_EQ(text(damage_of(cd.dialog.on_event(move(300, 205), w.state))), "(298, 198, 72, 22)");
    EXPECT_EQ(kind_of(cd.dialog.on_event(move(301, 206), w.state)), Answer::None);
    EXPECT_EQ(text(damage_of(cd.dialog.on_event(move(230, 205), w.state))), "(298, 198, 72, 22) (220, 198, 72, 22)");
    EXPECT_EQ(cd.dialog.hovered_button, 0u);
}

// A long name used to push the closing quote and the question mark out of the line.
TEST(ConfirmDialog, ALongNameIsShortenedInsideItsQuotesSoTheQuestionStaysWhole) {
    const TextEngine engine = TextEngine::current();
    const std::string name = "Deep Bass Crush with the long tail, resampled twice at 4.7 bits x";
    struct Case {
        const char* name;
        std::string message;
        std::string begins, ends;
    };
    const Case cases[] = {
        {"a preset", "Delete \u201C" + name + "\u201D?", "Delete \u201C", "\u2026\u201D?"},
        {"a folder and its presets", "Delete \u201C" + name + "\u201D and its 12 presets?", "Delete \u201C",
         "\u2026\u201D and its 12 presets?"},
        {"no quotes: the end goes", "Delete every preset " + name + " now?", "Delete every preset ", "\u2026"},
    };
    for (const Case& c : cases) {
        for (const float scale : {1.0f, 1.5f, 2.0f}) {
            const ConfirmDialog d{{100, 100, 260, 74}, c.message, "Delete", {}};
            const std::string shown = d.shown_message(scale);
            EXPECT_EQ(shown.substr(0, c.begins.size()), c.begins) << c.name << " at " << scale;
            ASSERT_GE(shown.size(), c.ends.size()) << c.name;
            EXPECT_EQ(shown.substr(shown.size() - c.ends.size()), c.ends) << c.name << " at " << scale;
            EXPECT_LE(engine.measure(shown, TextStyle::ui_size, scale), 240.0f) << c.name << " at " << scale;
            EXPECT_GT(engine.measure(shown, TextStyle::ui_size, scale), 200.0f) << c.name << ": it uses the line";
        }
    }
    const ConfirmDialog short_one{{100, 100, 260, 74}, "Delete \u201CInit\u201D?", "Delete", {}};
    EXPECT_EQ(short_one.shown_message(2), "Delete \u201CInit\u201D?");
}

// ---- drawing ----

TEST(DialogDraw, SaveDialogPicture) {
    World w;
    const Theme theme;
    for (float scale : {1.0f, 2.0f}) {
        Saving s("Drums");
        s.dialog.hovered_button = 0;
        const canvas::Pixmap plain = picture(s.dialog, 480, 330, scale);
        keep_picture(plain, "save_dialog_" + std::to_string(int(scale)));
        s.dialog.error = "Name taken";
        const canvas::Pixmap with_error = picture(s.dialog, 480, 330, scale);
        keep_picture(with_error, "save_dialog_error_" + std::to_string(int(scale)));

        const canvas::ColorU8 bg = over(theme.colour(Theme::Background), kBackdrop);
        EXPECT_TRUE(near(pixel(plain, 105, 170, scale), bg)) << scale;
        EXPECT_EQ(pixel(plain, 95, 170, scale), kBackdrop) << scale;
        // Save is primary: the accent; Cancel is hovered: the hover fill.
        EXPECT_TRUE(near(pixel(plain, 302, 201, scale), over(theme.colour(Theme::Accent), bg), 3)) << scale;
        EXPECT_TRUE(near(pixel(plain, 224, 201, scale), over(theme.colour(Theme::HoverFill), bg), 3)) << scale;
        // Labels, the folder name and the button texts are drawn.
        EXPECT_GT(count_unlike(plain, {110, 112, 40, 16}, bg, scale, 40), 5u) << scale << ": Name";
        EXPECT_GT(count_unlike(plain, {168, 140, 100, 16}, bg, scale, 40), 5u) << scale << ": the folder";
        EXPECT_GT(count_unlike(plain, {230, 200, 52, 18}, over(theme.colour(Theme::HoverFill), bg), scale, 40), 5u)
            << scale << ": Cancel";
        // The error line shows only with an error.
        EXPECT_EQ(count_unlike(plain, {110, 198, 106, 22}, bg, scale, 3), 0u) << scale;
        EXPECT_GT(count_unlike(with_error, {110, 198, 106, 22}, bg, scale, 40), 5u) << scale;
    }
}

// Long texts used to be cut mid-letter at the end of their line, and the folder's
// name ran on under the box's chevron.
TEST(DialogDraw, LongTextsEndInAnEllipsis) {
    const std::string long_text = "\u201CDeep Bass Crush with the long tail\u201D: the disk is full";
    struct Case {
        const char* name;
        std::function<canvas::Pixmap(const std::string&, float)> draw;
    };
    const Case cases[] = {
        {"the chosen folder, before the chevron",
         [](const std::string& t, float scale) {
             Saving s(t);
             return picture(s.dialog, 480, 330, scale);
         }},
        {"a button's label",
         [](const std::string& t, float scale) {
             Confirming cd;
             cd.dialog.action_label = t;
             return picture(cd.dialog, 480, 330, scale);
         }},
    };
    for (const Case& c : cases) {
        for (const float scale : {1.0f, 2.0f}) {
            const auto draw = [&](const std::string& t) { return c.draw(t, scale); };
            EXPECT_TRUE(shows_cut_with_ellipsis(draw, long_text)) << c.name << " at " << scale;
        }
    }
}

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += (out.empty() ? "" : " ") + l;
    return out;
}

// The error line beside the buttons showed about 18 characters of any refusal.
TEST(DialogDraw, EverySaveErrorReadsWhole) {
    struct Case {
        std::string error;
        bool beside;   // on the line beside the buttons, as before
        size_t lines;  // else over the dialog's width, this many lines
    };
    const Case cases[] = {
        {"Name taken", true, 1},
        {"Couldn't import: the file is larger than 32 MiB", false, 1},
        {"line 4: the comment is longer than 16 KiB", false, 1},
        {"line 4100: a preset holds at most 4096 values", false, 1},
        {"the library holds more than 10000 presets and folders", false, 2},
        {"Couldn't save \u201CDeep Bass Crush with the long tail, resampled twice at 4.7 bits\u201D: "
         "the disk is full, and the folder \u201CBasses that were made for the long night drive\u201D "
         "could not be written either",
         false, 4},
    };
    World w;
    Sheet sheet;  // each dialog at 1 and 0.75
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        Saving s;
        s.fail = c.error;
        EXPECT_EQ(kind_of(s.dialog.on_event(key(KeyCode::Enter), w.state)), Answer::Redraw);
        const SaveDialog::ErrorLayout e = s.dialog.error_layout();
        EXPECT_EQ(joined(e.lines), c.error) << "every word, in order, no ellipsis";
        EXPECT_EQ(e.lines.size(), c.lines);
        EXPECT_EQ(text(e.rect) == text(s.dialog.error_rect()), c.beside);
        // More than two lines: the dialog grows down, the buttons stay below the text.
        const float grown = float(c.lines > 2 ? c.lines - 2 : 0) * dialog::kLinePitch;
        EXPECT_EQ(text(s.dialog.rect), text(Rect{kRect.x, kRect.y, kRect.w, kRect.h + grown}));
        if (!c.beside) {
            EXPECT_LE(e.rect.y + e.rect.h, dialog::button_rect(s.dialog.rect, 0).y);
            EXPECT_GE(e.rect.y, s.dialog.folder_rect().y + s.dialog.folder_rect().h);
        }
        EXPECT_GE(e.rect.h, float(e.lines.size()) * dialog::kLinePitch);
        for (const float scale : {0.75f, 1.0f, 1.5f, 2.0f})
            for (const std::string& line : e.lines)
                EXPECT_LE(kRect.x + 10 + TextEngine::current().measure(line, 11, scale), e.rect.x + e.rect.w)
                    << "\"" << line << "\" at " << scale;
        for (const float scale : {0.75f, 1.0f}) {
            const canvas::Pixmap p = picture(s.dialog, 480, 330, scale);
            const canvas::ColorU8 bg = pixel(p, kRect.x + 4, kRect.y + 4, scale);
            const float n = float(e.lines.size());
            for (size_t i = 0; i < e.lines.size(); ++i) {
                const float end = kRect.x + 10 + TextEngine::current().measure(e.lines[i], 11, scale);
                const float cy = e.rect.y + e.rect.h / 2 + (float(i) - (n - 1) / 2) * dialog::kLinePitch;
                EXPECT_GT(count_unlike(p, {end - 6, cy - 5, 6, 8}, bg, scale, 12), 0u)
                    << "the end of line " << i << " at " << scale;
            }
            sheet.add(p, paint::inset(s.dialog.rect, -2), scale);
        }
        // A short error after a long one: the dialog is its own size again.
        s.fail = "Name taken";
        s.dialog.on_event(key(KeyCode::Enter), w.state);
        EXPECT_EQ(text(s.dialog.rect), text(kRect));
    }
    const std::string out = std::string(MORVEX_BINARY_DIR) + "/save_dialog_errors.png";
    EXPECT_TRUE(sheet.write(out)) << out;
}

// Near the bottom of the editor the grown dialog moves up, its name field with it.
TEST(DialogDraw, AGrownDialogStaysInsideTheEditor) {
    World w;
    Saving s(std::nullopt, kFolders, kRect.y + kRect.h + 10);
    s.fail = std::string(40, 'x') + " " + std::string(40, 'y') + " " + std::string(40, 'z') + " " + std::string(40, 'w');
    s.dialog.on_event(key(KeyCode::Enter), w.state);
    ASSERT_GT(s.dialog.rect.h, kRect.h);
    EXPECT_LE(s.dialog.rect.y + s.dialog.rect.h, kRect.y + kRect.h + 10 - 2);
    EXPECT_EQ(text(s.dialog.name.rect), text(s.dialog.name_rect()));
}

TEST(DialogDraw, ConfirmDialogPicture) {
    const Theme theme;
    Confirming cd;
    cd.dialog.hovered_button = 1;
    const canvas::Pixmap p = picture(cd.dialog, 480, 330, 2);
    keep_picture(p, "confirm_dialog");
    const canvas::ColorU8 bg = over(theme.colour(Theme::Background), kBackdrop);
    const canvas::ColorU8 hot_action = over(theme.colour(Theme::HoverFill), over(theme.colour(Theme::Accent), bg));
    EXPECT_TRUE(near(pixel(p, 302, 201, 2), hot_action, 3)) << "hover fill over the accent";
    EXPECT_TRUE(near(pixel(p, 224, 201, 2), bg)) << "Cancel: neither";
    EXPECT_GT(count_unlike(p, {110, 110, 150, 18}, bg, 2, 40), 10u) << "the message";
}

}  // namespace
