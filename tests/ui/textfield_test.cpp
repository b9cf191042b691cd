#include "ui/textfield.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/widget_support.h"
#include "ui/editor.h"

namespace {

using namespace widgettest;

constexpr Rect kRect{10, 10, 120, 20};

TextField field(std::string_view initial, TextCommit commit = {}) { return TextField(kRect, initial, std::move(commit)); }

// Sets text, caret and anchor directly.
TextField field_at(std::string_view t, size_t caret, size_t anchor) {
    TextField f = field(t);
    f.caret = caret;
    f.anchor = anchor;
    return f;
}

std::string repeat(std::string_view s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// ---- building and typing ----

TEST(TextFieldNew, SelectsTheInitialTextSoTypingReplacesIt) {
    World w;
    TextField f = field("Init");
    EXPECT_EQ(f.caret, 4u);
    EXPECT_EQ(f.anchor, 0u);
    EXPECT_EQ(f.placeholder, "Name");
    EXPECT_TRUE(f.wants_keys());
    EXPECT_EQ(kind_of(f.on_event(chr(U'x'), w.state)), Answer::Redraw);
    EXPECT_EQ(f.text, "x");
    EXPECT_EQ(f.caret, 1u);
    EXPECT_EQ(f.anchor, 1u);
}

TEST(TextFieldSetText, KeepsTheFirst64CharactersAllSelected) {
    TextField f = field("x");
    f.scroll = 30;
    f.set_text(repeat("é", 70));
    EXPECT_EQ(f.char_count(), 64u);
    EXPECT_EQ(f.text, repeat("é", 64)) << "cut on a character, never inside one";
    EXPECT_EQ(f.caret, 64u);
    EXPECT_EQ(f.anchor, 0u);
    EXPECT_EQ(f.scroll, 0);
    f.set_text("a\xFF" "b");
    EXPECT_EQ(f.text, "a\xEF\xBF\xBD" "b") << "damaged bytes read as one replacement character";
}

// A name the store took from elsewhere may be longer than the field's limit: the field
// opens on all of it, and the limit applies only to what is typed.
TEST(TextFieldNew, KeepsALongerInitialTextWholeAndLimitsOnlyTyping) {
    World w;
    const std::string long_name = repeat("n", 67);
    TextField f = field(long_name);
    EXPECT_EQ(f.text, long_name);
    EXPECT_EQ(f.caret, 67u);
    EXPECT_EQ(f.anchor, 0u);
    f.on_event(key(KeyCode::End), w.state);
    f.insert_char(U'x');
    EXPECT_EQ(f.text, long_name) << "a field past its limit takes no more characters";
    f.on_event(key(KeyCode::Backspace), w.state);
    f.insert_char(U'x');
    EXPECT_EQ(f.char_count(), 66u) << "nor after one is removed: it is still past 64";
    f.on_event(chr(U'a', ctrl()), w.state);
    f.insert_char(U'x');
    EXPECT_EQ(f.text, "x") << "typing over the selection replaces it";
}

TEST(TextFieldInsertChar, Cases) {
    struct Case {
        const char* name;
        std::string text;
        size_t caret, anchor;
        char32_t c;
        std::string want;
        size_t want_caret;
    };
    const std::string full = repeat("a", 64);
    const Case cases[] = {
        {"at the caret", "abc", 1, 1, U'X', "aXbc", 2},
        {"replaces the selection", "abcdef", 4, 1, U'X', "aXef", 2},
        {"a full field ignores it", full, 10, 10, U'X', full, 10},
        {"a full field with 3 selected replaces them", full, 5, 2, U'X', repeat("a", 2) + "X" + repeat("a", 59), 3},
        {"a control character is ignored", "ab", 1, 1, U'\t', "ab", 1},
        {"DEL is ignored", "ab", 1, 1, 0x7F, "ab", 1},
        {"C1 controls are ignored", "ab", 1, 1, 0x9F, "ab", 1},
        {"no-break space is typed", "ab", 1, 1, 0xA0, "a\xC2\xA0" "b", 2},
        {"positions count characters, not bytes", "ñü", 1, 1, U'€', "ñ€ü", 2},
        {"a character beyond the BMP", "ab", 2, 2, U'🎛', "ab🎛", 3},
    };
    for (const Case& c : cases) {
        TextField f = field_at(c.text, c.caret, c.anchor);
        f.insert_char(c.c);
        EXPECT_EQ(f.text, c.want) << c.name;
        EXPECT_EQ(f.caret, c.want_caret) << c.name;
        EXPECT_EQ(f.anchor, c.want_caret) << c.name;
    }
}

TEST(TextFieldInsertStr, PasteCases) {
    struct Case {
        const char* name;
        std::string text;
        size_t caret, anchor;
        std::string paste;
        std::string want;
        size_t want_caret;
    };
    const Case cases[] = {
        {"blanks trimmed, inner tab and line break become blanks", "", 0, 0, "  a\tb\nc \r\n", "a b c", 5},
        {"Unicode white space is trimmed too", "", 0, 0, "\u3000\u00A0name\u2003", "name", 4},
        {"replaces the selection", "hello world", 11, 6, "there", "hello there", 11},
        {"100 characters keep the first 64", "", 0, 0, repeat("z", 100), repeat("z", 64), 64},
        {"stops at 64 in a part-filled field", repeat("a", 60), 60, 60, "bcdefg", repeat("a", 60) + "bcde", 64},
        {"only white space inserts nothing", "ab", 1, 1, " \t ", "ab", 1},
        {"multi-byte text", "", 0, 0, "Grüße", "Grüße", 5},
    };
    for (const Case& c : cases) {
        TextField f = field_at(c.text, c.caret, c.anchor);
        f.insert_str(c.paste);
        EXPECT_EQ(f.text, c.want) << c.name;
        EXPECT_EQ(f.caret, c.want_caret) << c.name;
        EXPECT_EQ(f.anchor, c.want_caret) << c.name;
    }
}

// ---- keys ----

TEST(TextFieldKeys, Cases) {
    struct Case {
        const char* name;
        std::string text;
        size_t caret, anchor;
        InputEvent event;
        std::string want;
        size_t want_caret, want_anchor;
        Answer answer;
    };
    const Modifiers sh = shift(), ct = ctrl();
    const Case cases[] = {
        {"Backspace removes the selection", "abcdef", 4, 1, key(KeyCode::Backspace), "aef", 1, 1, Answer::Redraw},
        {"Backspace removes the character before the caret", "abc", 2, 2, key(KeyCode::Backspace), "ac", 1, 1, Answer::Redraw},
        {"Backspace at 0 removes nothing", "abc", 0, 0, key(KeyCode::Backspace), "abc", 0, 0, Answer::Redraw},
        {"Backspace removes a whole character", "aé", 2, 2, key(KeyCode::Backspace), "a", 1, 1, Answer::Redraw},
        {"Delete removes the character after the caret", "abc", 1, 1, key(KeyCode::Delete), "ac", 1, 1, Answer::Redraw},
        {"Delete at the end removes nothing", "abc", 3, 3, key(KeyCode::Delete), "abc", 3, 3, Answer::Redraw},
        {"Delete removes the selection", "abcdef", 1, 4, key(KeyCode::Delete), "aef", 1, 1, Answer::Redraw},
        {"Home", "abc", 2, 2, key(KeyCode::Home), "abc", 0, 0, Answer::Redraw},
        {"Arrow up is Home", "abc", 2, 2, key(KeyCode::ArrowUp), "abc", 0, 0, Answer::Redraw},
        {"Shift+Home selects to the start", "abc", 2, 2, key(KeyCode::Home, sh), "abc", 0, 2, Answer::Redraw},
        {"End", "abc", 1, 1, key(KeyCode::End), "abc", 3, 3, Answer::Redraw},
        {"Arrow down is End, with shift too", "abc", 1, 1, key(KeyCode::ArrowDown, sh), "abc", 3, 1, Answer::Redraw},
        {"Arrow left moves one character", "abc", 2, 2, key(KeyCode::ArrowLeft), "abc", 1, 1, Answer::Redraw},
        {"Arrow left at 0 stays", "abc", 0, 0, key(KeyCode::ArrowLeft), "abc", 0, 0, Answer::Redraw},
        {"Shift+Arrow left at 0 keeps caret and anchor", "abcdef", 0, 3, key(KeyCode::ArrowLeft, sh), "abcdef", 0, 3,
         Answer::Redraw},
        {"Arrow left on a selection goes to its start", "abcdef", 5, 2, key(KeyCode::ArrowLeft), "abcdef", 2, 2,
         Answer::Redraw},
        {"Arrow left on a backward selection too", "abcdef", 2, 5, key(KeyCode::ArrowLeft), "abcdef", 2, 2,
         Answer::Redraw},
        {"Shift+Arrow left extends", "abcdef", 3, 5, key(KeyCode::ArrowLeft, sh), "abcdef", 2, 5, Answer::Redraw},
        {"Arrow right on a selection goes to its end", "abcdef", 2, 5, key(KeyCode::ArrowRight), "abcdef", 5, 5,
         Answer::Redraw},
        {"Arrow right at the end stays", "abc", 3, 3, key(KeyCode::ArrowRight), "abc", 3, 3, Answer::Redraw},
        {"Shift+Arrow right extends", "abc", 1, 1, key(KeyCode::ArrowRight, sh), "abc", 2, 1, Answer::Redraw},
        {"Ctrl+A selects all", "abc", 1, 1, chr(U'a', ct), "abc", 3, 0, Answer::Redraw},
        {"Ctrl+Shift+A selects all", "abc", 1, 1, chr(U'A', {.shift = true, .ctrl = true, .primary = true}), "abc", 3, 0,
         Answer::Redraw},
        {"Ctrl+B answers None", "abc", 1, 1, chr(U'b', ct), "abc", 1, 1, Answer::None},
        {"a character with ctrl alone answers None", "abc", 1, 1, chr(U'a', {.ctrl = true}), "abc", 1, 1, Answer::None},
        {"Shift+character types it", "abc", 3, 3, chr(U'D', sh), "abcD", 4, 4, Answer::Redraw},
        {"Escape", "abc", 1, 1, key(KeyCode::Escape), "abc", 1, 1, Answer::None},
        {"Tab", "abc", 1, 1, key(KeyCode::Tab), "abc", 1, 1, Answer::None},
        {"Page up", "abc", 1, 1, key(KeyCode::PageUp), "abc", 1, 1, Answer::None},
        {"Page down", "abc", 1, 1, key(KeyCode::PageDown), "abc", 1, 1, Answer::None},
        {"another named key", "abc", 1, 1, key(KeyCode::Other), "abc", 1, 1, Answer::None},
        {"key up is ignored", "abc", 1, 1, key(KeyCode::Backspace, {}, false), "abc", 1, 1, Answer::None},
        {"a typed character on key up is ignored", "abc", 1, 1, key(KeyCode(U'x'), {}, false), "abc", 1, 1,
         Answer::None},
    };
    for (const Case& c : cases) {
        World w;
        TextField f = field_at(c.text, c.caret, c.anchor);
        EXPECT_EQ(kind_of(f.on_event(c.event, w.state)), c.answer) << c.name;
        EXPECT_EQ(f.text, c.want) << c.name;
        EXPECT_EQ(f.caret, c.want_caret) << c.name;
        EXPECT_EQ(f.anchor, c.want_anchor) << c.name;
    }
}

TEST(TextFieldKeys, PasteGoesThroughTheStatesClipboard) {
    struct Case {
        const char* name;
        bool reader;
        std::optional<std::string> clipboard;
        InputEvent event;
        std::string want;
        Answer answer;
    };
    const Case cases[] = {
        {"Ctrl+V pastes over the selection", true, " Bass\tlead ", chr(U'v', ctrl()), "Bass lead", Answer::Redraw},
        {"Ctrl+Shift+V pastes", true, "X", chr(U'V', {.shift = true, .ctrl = true, .primary = true}), "X",
         Answer::Redraw},
        {"an empty clipboard changes nothing", true, std::nullopt, chr(U'v', ctrl()), "Init", Answer::None},
        {"no reader changes nothing", false, std::nullopt, chr(U'v', ctrl()), "Init", Answer::None},
    };
    for (const Case& c : cases) {
        World w;
        Shared<ScriptedClipboard> clip;
        if (c.reader) clip = w.install_clipboard(c.clipboard);
        TextField f = field("Init");
        EXPECT_EQ(kind_of(f.on_event(c.event, w.state)), c.answer) << c.name;
        EXPECT_EQ(f.text, c.want) << c.name;
        if (clip) {
            EXPECT_EQ(clip.borrow()->reads, 1) << c.name;
        }
    }
}

// A clipboard may hold megabytes: the field asks only for what it can keep, once the
// selection is gone.
TEST(TextFieldKeys, APasteAsksTheClipboardOnlyForWhatTheFieldCanKeep) {
    struct Case {
        const char* name;
        std::string text;
        size_t caret, anchor;
        std::string clipboard;
        size_t want_asked;
        std::string want;
    };
    const Case cases[] = {
        {"an empty field", "", 0, 0, repeat("z", 100), 64, repeat("z", 64)},
        {"room for four", repeat("a", 60), 60, 60, "bcdefg", 4, repeat("a", 60) + "bcde"},
        {"a blank at the cut stays when text follows", repeat("a", 60), 60, 60, "b c d", 4, repeat("a", 60) + "b c "},
        {"the selection makes room", repeat("a", 64), 5, 2, "xyz!", 3, "aaxyz" + repeat("a", 59)},
        {"a full field asks for nothing", repeat("a", 64), 64, 64, "x", 0, repeat("a", 64)},
        {"past the limit, nothing either", repeat("a", 67), 0, 0, "x", 0, repeat("a", 67)},
    };
    for (const Case& c : cases) {
        World w;
        Shared<ScriptedClipboard> clip = w.install_clipboard(c.clipboard);
        TextField f = field_at(c.text, c.caret, c.anchor);
        EXPECT_EQ(kind_of(f.on_event(chr(U'v', ctrl()), w.state)), Answer::Redraw) << c.name;
        EXPECT_EQ(clip.borrow()->asked, std::vector<size_t>{c.want_asked}) << c.name;
        EXPECT_EQ(f.text, c.want) << c.name;
    }
}

TEST(TextFieldKeys, EnterAnswersExactlyWhatTheCommitReturns) {
    World w;
    std::vector<std::string> committed;
    TextField f = field("Lead", [&](std::string_view t, EditorState& s) {
        EXPECT_EQ(&s, &w.state);
        committed.emplace_back(t);
        return OverlayResponse{OverlayResponse::Damage{{Rect{1, 2, 3, 4}}}};
    });
    f.insert_char(U'!');
    const OverlayResponse r = f.on_event(key(KeyCode::Enter), w.state);
    EXPECT_EQ(text(damage_of(r)), "(1, 2, 3, 4)");
    EXPECT_EQ(committed, std::vector<std::string>{"!"});
    EXPECT_EQ(kind_of(field("x").on_event(key(KeyCode::Enter), w.state)), Answer::None) << "no callback";
}

// ---- pointer ----

TEST(TextFieldPointer, PressPlacesTheCaretAtTheNearestBoundaryTiesToTheLeft) {
    World w;
    TextField f = field("WiWi");
    const float x0 = kRect.x + 6;
    const float w1 = f.text_width(1), w2 = f.text_width(2);
    struct Case {
        const char* name;
        float x;
        size_t want;
    };
    const Case cases[] = {
        {"left of the text", kRect.x, 0},
        {"just past the first boundary", x0 + w1 + 0.1f, 1},
        {"exactly halfway between 1 and 2", x0 + (w1 + w2) * 0.5f, 1},
        {"just past halfway", x0 + (w1 + w2) * 0.5f + 0.05f, 2},
        {"far right", kRect.x + kRect.w - 1, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kind_of(f.on_event(press(c.x, 20), w.state)), Answer::Redraw) << c.name;
        EXPECT_EQ(f.caret, c.want) << c.name;
        EXPECT_EQ(f.anchor, c.want) << c.name;
        EXPECT_EQ(kind_of(f.on_event(release(c.x, 20), w.state)), Answer::None) << c.name;
    }
}

TEST(TextFieldPointer, DragSelectsAndShiftPressExtends) {
    World w;
    TextField f = field("abcdef");
    const float x0 = kRect.x + 6;
    f.on_event(press(x0 + f.text_width(1), 20), w.state);
    EXPECT_TRUE(f.dragging);
    const OverlayResponse moved = f.on_event(move(x0 + f.text_width(4), 20), w.state);
    EXPECT_EQ(text(damage_of(moved)), text(kRect));
    EXPECT_EQ(f.selection_start(), 1u);
    EXPECT_EQ(f.selection_end(), 4u);
    f.on_event(release(0, 0), w.state);
    EXPECT_FALSE(f.dragging);
    EXPECT_EQ(kind_of(f.on_event(move(x0, 20), w.state)), Answer::None) << "moves without a press do nothing";
    EXPECT_EQ(f.caret, 4u);

    f.on_event(press(x0 + f.text_width(6), 20, shift()), w.state);
    EXPECT_EQ(f.caret, 6u);
    EXPECT_EQ(f.anchor, 1u) << "shift keeps the anchor";

    for (const InputEvent& e : {InputEvent{InputEvent::Left{}}, wheel(1), InputEvent{InputEvent::FocusLost{}}})
        EXPECT_EQ(kind_of(f.on_event(e, w.state)), Answer::None);
    EXPECT_EQ(f.cursor_at(0, 0), CursorKind::TextBeam);
    EXPECT_FALSE(f.opaque_rect());
}

// ---- scrolling ----

TEST(TextFieldScroll, KeepsTheCaretInsideAndComesBackForShortTexts) {
    World w;
    TextField f = field("");
    for (int i = 0; i < 40; ++i) f.on_event(chr(U'W'), w.state);
    const float inner = kRect.w - 12;
    ASSERT_GT(f.text_width(40), inner) << "the text must be wider than the field";
    const auto caret_x = [&] { return kRect.x + 6 - f.scroll + f.text_width(f.caret); };
    EXPECT_GT(f.scroll, 0);
    EXPECT_NEAR(caret_x(), kRect.x + kRect.w - 6, 0.01f) << "the caret at the right end of the text area";

    f.on_event(key(KeyCode::Home), w.state);
    EXPECT_EQ(f.scroll, 0);
    f.on_event(key(KeyCode::End), w.state);
    for (int i = 0; i < 36; ++i) f.on_event(key(KeyCode::Backspace), w.state);
    EXPECT_EQ(f.scroll, 0) << "a short text needs no scroll";
    EXPECT_GE(caret_x(), kRect.x + 6);
}

TEST(TextFieldScroll, DrawingAtAnotherScaleMeasuresAtThatScale) {
    World w;
    TextField f = field(repeat("W", 30));
    EXPECT_EQ(f.measure_scale, 1);
    const float at1 = f.text_width(30);
    (void)picture(f, 140, 40, 2);
    EXPECT_EQ(f.measure_scale, 2);
    EXPECT_NEAR(f.text_width(30), at1, at1 * 0.05f) << "widths stay logical";
    EXPECT_NEAR(kRect.x + 6 - f.scroll + f.text_width(30), kRect.x + kRect.w - 6, 0.01f);
}

// ---- host-keyboard mode: the native prompt ----

TEST(TextFieldPrompt, WithoutAnOpenerTheFieldTakesKeysItself) {
    World w;
    TextField f = field("Init");
    EXPECT_FALSE(f.request_entry(w.state));
    EXPECT_EQ(kind_of(f.tick(w.state)), Answer::None);
    EXPECT_TRUE(f.wants_keys());
    EXPECT_FALSE(f.native_entry);
}

TEST(TextFieldPrompt, TheAnswerCommitsOrCloses) {
    struct Case {
        const char* name;
        PromptAnswer answer;
        Answer commit_answers;
        Answer want;
        std::vector<std::string> committed;
        size_t opens_after_next_tick;
    };
    const Case cases[] = {
        {"cancel closes the field", std::nullopt, Answer::None, Answer::Close, {}, 0},
        {"a text commits; a Close from the commit is the answer", "Bass", Answer::Close, Answer::Close, {"Bass"}, 0},
        {"a commit that keeps the field open gives Redraw, and asks again", "Lead", Answer::Damage, Answer::Redraw,
         {"Lead"}, 2},
        {"an empty text is a text", "", Answer::None, Answer::Redraw, {""}, 2},
    };
    for (const Case& c : cases) {
        World w;
        Shared<ScriptedPrompt> prompt = w.install_prompt();
        std::vector<std::string> committed;
        TextField f = field("Init", [&](std::string_view t, EditorState&) {
            committed.emplace_back(t);
            if (c.commit_answers == Answer::Close) return OverlayResponse{OverlayResponse::Close{}};
            if (c.commit_answers == Answer::Damage) return OverlayResponse{OverlayResponse::Damage{}};
            return OverlayResponse{};
        });
        f.placeholder = "Rename";
        EXPECT_EQ(kind_of(f.tick(w.state)), Answer::None) << c.name << ": waiting";
        EXPECT_FALSE(f.wants_keys()) << c.name;
        ASSERT_EQ(prompt.borrow()->opens.size(), 1u) << c.name;
        EXPECT_EQ(prompt.borrow()->opens[0].label, "Rename") << c.name;
        EXPECT_EQ(prompt.borrow()->opens[0].initial, "Init") << c.name;
        EXPECT_EQ(kind_of(f.tick(w.state)), Answer::None) << c.name << ": still waiting, no second prompt";
        EXPECT_EQ(prompt.borrow()->opens.size(), 1u) << c.name;

        prompt.borrow_mut()->answer(c.answer);
        EXPECT_EQ(kind_of(f.tick(w.state)), c.want) << c.name;
        EXPECT_EQ(committed, c.committed) << c.name;
        EXPECT_FALSE(f.prompt_reply) << c.name << ": the reply is dropped";
        EXPECT_EQ(prompt.borrow()->closed, 1) << c.name << ": and the popup with it";
        if (c.answer) {
            EXPECT_EQ(f.text, *c.answer) << c.name;
        }
        if (c.opens_after_next_tick == 0) continue;  // the editor has closed the field
        f.tick(w.state);
        EXPECT_EQ(prompt.borrow()->opens.size(), c.opens_after_next_tick) << c.name;
    }
}

TEST(TextFieldPrompt, ALongTextAnsweredUnchangedCommitsWhole) {
    World w;
    Shared<ScriptedPrompt> prompt = w.install_prompt();
    const std::string long_name = repeat("\xC3\xA9", 67);
    std::vector<std::string> committed;
    TextField f = field(long_name, [&](std::string_view t, EditorState&) {
        committed.emplace_back(t);
        return OverlayResponse{OverlayResponse::Close{}};
    });
    EXPECT_EQ(kind_of(f.tick(w.state)), Answer::None);
    ASSERT_EQ(prompt.borrow()->opens.size(), 1u);
    EXPECT_EQ(prompt.borrow()->opens[0].initial, long_name);
    prompt.borrow_mut()->answer(long_name);
    EXPECT_EQ(kind_of(f.tick(w.state)), Answer::Close);
    EXPECT_EQ(committed, std::vector<std::string>{long_name});
    // A longer answer still stops at the longer of the limit and what the field held.
    TextField g = field(long_name);
    g.set_text(repeat("\xC3\xA9", 100));
    EXPECT_EQ(g.char_count(), 67u);
}

TEST(TextFieldPrompt, APromptAnsweredTwiceKeepsTheFirstAnswer) {
    World w;
    Shared<ScriptedPrompt> prompt = w.install_prompt();
    std::vector<std::string> committed;
    TextField f = field("Init", [&](std::string_view t, EditorState&) {
        committed.emplace_back(t);
        return OverlayResponse{OverlayResponse::Close{}};
    });
    EXPECT_TRUE(f.request_entry(w.state));
    prompt.borrow_mut()->answer("first");
    prompt.borrow_mut()->answer(std::nullopt);  // the destruction that follows
    EXPECT_EQ(kind_of(f.tick(w.state)), Answer::Close);
    EXPECT_EQ(committed, std::vector<std::string>{"first"});
}

TEST(TextFieldPrompt, APromptThatCannotBeShownClosesAtTheFirstTick) {
    World w;
    Shared<ScriptedPrompt> prompt = w.install_prompt();
    prompt.borrow_mut()->answer_at_once = PromptAnswer{};
    TextField f = field("Init");
    EXPECT_EQ(kind_of(f.tick(w.state)), Answer::Close);
}

// ---- drawing ----

TEST(TextFieldDraw, BoxSelectionTextCaretAndOutline) {
    World w;
    const Theme theme;
    for (float scale : {1.0f, 2.0f}) {
        TextField f = field("Init Patch");
        f.caret = 4;  // the blank selected, the caret on its left
        f.anchor = 5;
        const canvas::Pixmap p = picture(f, 140, 40, scale);
        keep_picture(p, "textfield_" + std::to_string(int(scale)));
        const LineMetrics lm = f.text_engine.line_metrics(11);
        const float line = lm.ascent - lm.descent;
        const float top = kRect.y + kRect.h * 0.5f - line * 0.5f;
        const float x0 = kRect.x + 6;
        const canvas::ColorU8 box = over(theme.colour(Theme::Background), kBackdrop);

        // Outside the box: the backdrop; the outline's top edge on one device row, over
        // the box's half-covered edge row.
        EXPECT_EQ(pixel(p, 60, 5, scale), kBackdrop) << scale;
        const canvas::ColorU8 edge = over(theme.colour(Theme::Background), kBackdrop, 0.5f);
        EXPECT_TRUE(near(pixel(p, 100, kRect.y, scale), over(theme.colour(Theme::Border), edge), 3))
            << scale << " " << text(pixel(p, 100, kRect.y, scale));
        EXPECT_TRUE(near(pixel(p, 100, kRect.y + 1.0f / scale, scale), box)) << scale;
        // Inside the box right of the text: the background colour.
        EXPECT_TRUE(near(pixel(p, 125, 20, scale), box)) << scale;
        // The selection band over the blank, one line high.
        const float mid = x0 + (f.text_width(4) + f.text_width(5)) * 0.5f;
        EXPECT_TRUE(near(pixel(p, mid, top + line * 0.5f, scale), over(theme.colour(Theme::Accent), box), 3))
            << scale << " " << text(pixel(p, mid, top + line * 0.5f, scale));
        EXPECT_TRUE(near(pixel(p, mid, top - 1, scale), box)) << scale << ": the band is one line high";
        // The caret: one device pixel column in the text colour at the caret.
        const float cx = std::round((x0 + f.text_width(4)) * scale) / scale;
        EXPECT_TRUE(near(pixel(p, cx, top + line * 0.5f, scale), over(theme.colour(Theme::Text), box), 3)) << scale;
        // Some text was drawn: light pixels within the line beyond the selection.
        EXPECT_GT(count_unlike(p, {x0 + f.text_width(5), top, f.text_width(10) - f.text_width(5), line},
                               over_backdrop(theme.colour(Theme::Background)), scale, 40),
                  10u)
            << scale;
    }
}

TEST(TextFieldDraw, TheTextIsClippedToTheField) {
    World w;
    TextField f = field(repeat("W", 40));
    f.on_event(key(KeyCode::Home), w.state);
    const canvas::Pixmap p = picture(f, 140, 40, 1);
    keep_picture(p, "textfield_long");
    EXPECT_EQ(count_unlike(p, {kRect.x + kRect.w + 1, 0, 140 - (kRect.x + kRect.w + 1), 40}, kBackdrop), 0u)
        << "nothing right of the field";
}

}  // namespace
