// The browser's record, geometry, columns and drawing. Its input handling is in
// browser_events.cpp, the panels it opens in browser_menus.cpp.
#include "ui/presets/browser.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "ui/editor.h"
#include "ui/paint.h"
#include "ui/presets/unicode.h"

namespace {

// Three blanks put in front of every folder-list label except the headings, so the folder rows sit
// under FACTORY and USER.
constexpr std::string_view kIndent = "   ";
// The label for the user root (place User with no folder), used both in the folder list and in the
// place part of a search label.
constexpr std::string_view kRootName = "Uncategorised";

// Maps a point to a row index. The row area is the list rect inset 1 at the sides and 3 at top and
// bottom, and the row is floor((py - top + scroll) / 18). Example: rect.y 27 gives top 30; py 50
// with scroll 0 gives 20 / 18, so row 1; with scroll 18 it gives 38 / 18, so row 2.
std::optional<size_t> row_of_list(const List& list, size_t rows, float px, float py) {
    const Rect& r = list.rect;
    const float top = r.y + 3;
    if (!(r.x + 1 <= px && px < r.x + r.w - 1 && top <= py && py < r.y + r.h - 3)) return {};
    if (list.has_scroll_bar() && px >= r.x + r.w - 9) return {};  // the bar is the list's own
    const float row = std::floor((py - top + list.scroll) / PresetBrowser::kRowHeight);
    // The negated test also rejects NaN. Any row at or past `rows` gives none, so the empty space
    // below a short list hits nothing.
    if (!(row >= 0) || row >= float(rows)) return {};
    return size_t(row);
}

}  // namespace

// ---- small records ----

BrowserSnapshot BrowserSnapshot::capture(const EditorState& state) {
    // Copies the name, place and status, so two captures can be compared with the defaulted ==.
    return {state.preset_name, state.preset_place, state.status};
}

// The lambda from activate() holds a copy of this PickCell, so the row it stores reaches the
// browser through the cell handle both copies share.
OverlayResponse PickCell::set(size_t row) const {
    *cell_.borrow_mut() = row;
    return {OverlayResponse::Redraw{}};
}

// std::exchange consumes the row, so a second take() answers none until the list activates a row
// again.
std::optional<size_t> PickCell::take() const { return std::exchange(*cell_.borrow_mut(), std::nullopt); }

ListActivate PickCell::activate() const {
    // The callback ignores the EditorState and only records the row; the browser acts on it later
    // through take().
    return [cell = *this](size_t row, EditorState&) { return cell.set(row); };
}

// Example labels: the user root gives "   Uncategorised", user folder "Drums" gives "   Drums",
// and NewFolder gives "   + New Folder".
std::string folder_row_label(const FolderRow& row) {
    switch (row.kind) {
        case FolderRow::Heading: return row.heading;
        case FolderRow::Folder:
            if (row.place.kind == PresetPlace::User && !row.place.folder) return fmt::format("{}{}", kIndent, kRootName);
            return fmt::format("{}{}", kIndent, row.place.folder.value_or(""));
        case FolderRow::NewFolder: return fmt::format("{}+ New Folder", kIndent);
    }
    // Reached only by a kind outside the three enum values; it yields an empty label.
    return {};
}

// ---- construction ----

// Where the editor's save dialog sits too.
Rect PresetBrowser::placement(float width, float height) { return Editor::save_as_rect(width, height); }

// Answers an empty cell when the state has no presets. Otherwise it places the browser for the
// current window size and hands it a store handle made from the editor's store cell.
Shared<Panel> PresetBrowser::open(EditorState& state) {
    if (!state.presets) return {};
    const Rect r = placement(state.layout->width, state.layout->height);
    return Shared<PresetBrowser>::make(r, SharedPresetStore(state.presets->store.cell()), state.presets->factory,
                                       state);
}

// Both lists start empty and without a callback; rebuild_folders and rebuild_presets replace them
// at the end. The search field's rect equals search_rect(), and its own callback answers an empty
// response. The shared cell starts with no message, no pending folder and dirty false.
PresetBrowser::PresetBrowser(const Rect& r, SharedPresetStore store, std::span<const FactoryPreset> factory,
                             EditorState& state)
    : folder_list(Rect{}, {}, nullptr),
      preset_list(Rect{}, {}, nullptr),
      search_field({r.x + 5, r.y + 5, r.w - 36, 18}, "", [](std::string_view, EditorState&) { return OverlayResponse{}; }),
      seen(BrowserSnapshot::capture(state)),
      shared(BrowserCell::make(BrowserShared{std::nullopt, std::nullopt, std::move(store), factory, false})),
      text_engine(TextEngine::current()),
      rect(r),
      window_w(state.layout->width),
      window_h(state.layout->height),
      preset_io(state.preset_io) {
    // This one store read feeds the fallback search, the check that the folder still exists, and
    // both columns.
    Contents contents = read_contents(*shared.borrow_mut());
    // The folder of the current preset, else of the first preset of that name, else the
    // first factory folder or the user root.
    if (state.preset_place.kind != PresetPlace::Nowhere) {
        // A known place of the current preset is taken as it stands.
        selected_folder = state.preset_place;
    } else {
        std::optional<PresetPlace> found;
        if (state.preset_name) {
            const std::vector<BrowserEntry>& all = contents.presets;
            const auto it = std::find_if(all.begin(), all.end(),
                                         [&](const BrowserEntry& e) { return e.name == *state.preset_name; });
            if (it != all.end()) found = it->place;
        }
        if (!found) {
            // With no factory presets this falls back to the user root; otherwise it uses the
            // folder of the first factory preset.
            found = factory.empty() ? PresetPlace::user(std::nullopt) : PresetPlace::factory(std::string(factory[0].folder));
        }
        selected_folder = std::move(*found);
    }
    // The current preset's folder may have been deleted or renamed elsewhere since.
    if (std::find(contents.folder_rows.begin(), contents.folder_rows.end(), FolderRow::folder(selected_folder)) ==
        contents.folder_rows.end())
        selected_folder = PresetPlace::user(std::nullopt);
    // selected_folder must be settled before these two calls. rebuild_folders selects its row, and
    // with an empty search rebuild_presets lists only that folder's presets.
    rebuild_folders(std::move(contents.folder_rows));
    rebuild_presets(std::move(contents.presets), state);
}

// ---- geometry ----

float PresetBrowser::folder_width() const { return std::fmin(std::fmax(0.36f * rect.w, 100.0f), 170.0f); }

// Indices from footer_button_at point into this list, and they shift with the PresetIo. Without
// one, index 0 is Random; with one that can share, Random is index 3.
std::vector<std::string> PresetBrowser::footer_labels() const {
    std::vector<std::string> labels;
    if (preset_io) {
        labels.emplace_back("Export");
        labels.emplace_back("Import");
        // can_share() is asked on every call, and draw, hit tests and status_rect each call this.
        if (preset_io.borrow_mut()->can_share()) labels.emplace_back("Share");
    }
    for (const char* l : {"Random", "Init", "Save", "Save As\u2026"}) labels.emplace_back(l);
    return labels;
}

namespace {

// Every footer button's rect: right-aligned, shrunk together when they do not fit.
std::vector<Rect> footer_rects(const PresetBrowser& b, const std::vector<std::string>& labels) {
    // Each button is its label's width at scale 1 plus 16, and the total adds a gap of 4 per
    // button. The scale s = min((w - 6) / total, 1). Example: widths 60 and 50 give a total of
    // 118; with w 100, s = 94 / 118 ≈ 0.80, so both buttons and gaps shrink by that factor.
    std::vector<float> widths;
    widths.reserve(labels.size());
    float total = 0;
    for (const std::string& l : labels) {
        widths.push_back(b.text_engine.measure(l, TextStyle::ui_size, 1) + 16);
        total += widths.back() + 4;
    }
    const Rect& r = b.rect;
    const float s = std::fmin((r.w - 6) / total, 1.0f);
    std::vector<Rect> rects(labels.size());
    float from_right = 0;
    // The loop walks from the last label, so the last label becomes the rightmost button. The `i--
    // > 0` form counts down without wrapping the unsigned index.
    for (size_t i = labels.size(); i-- > 0;) {
        from_right += (widths[i] + 4) * s;
        // Only widths and gaps scale. Every button keeps height 20, with its top 25 above the
        // browser's bottom.
        rects[i] = {std::round(r.x + r.w - 1 - from_right), r.y + r.h - 25, std::floor(s * widths[i]), 20};
    }
    return rects;
}

}  // namespace

// vector::at throws std::out_of_range when the index is not below the label count.
Rect PresetBrowser::footer_button_rect(size_t index) const { return footer_rects(*this, footer_labels()).at(index); }

// The rects are measured again on each call. While the status text takes the footer, no button is
// hit, which matches draw skipping the buttons.
std::optional<size_t> PresetBrowser::footer_button_at(float px, float py) const {
    if (!footer_rect().contains(px, py) || status_layout().buttons_give_way) return {};
    const std::vector<Rect> rects = footer_rects(*this, footer_labels());
    for (size_t i = 0; i < rects.size(); ++i)
        if (rects[i].contains(px, py)) return i;
    return {};
}

// The status line runs from x + 1 to 4 px before the first button, so it narrows as Export, Import
// and Share appear. footer_labels always holds the four fixed labels, so index 0 exists.
Rect PresetBrowser::status_rect() const {
    const float first = footer_button_rect(0).x;
    return {rect.x + 1, rect.y + rect.h - 29, (first - 4) - (rect.x + 1), 28};
}

// The message, when set, wins over the store's note. The borrow of the shared cell ends at the
// block's close, before any layout runs.
PresetBrowser::StatusLayout PresetBrowser::status_layout() const {
    // Widths of a text differ a little from scale to scale (hinting): lines laid out at
    // scale 1 keep this much room.
    constexpr float kSpare = 3;
    std::optional<std::string> text;
    {
        auto sh = shared.borrow_mut();
        text = sh->message ? sh->message : sh->store.note();
    }
    const Rect beside = status_rect();
    const float x = rect.x + 7;
    // With no text there are no lines, and the buttons stay.
    if (!text) return {beside, x, {}, false};
    // At most two lines at scale 1 are tried within the room beside the buttons. `whole` false
    // means two lines did not hold the text.
    paint::Wrapped lines = paint::wrap_text(text_engine, *text, beside.x + beside.w - x - kSpare, 1, 2);
    if (lines.whole) return {beside, x, std::move(lines.lines), false};
    const Rect whole = footer_rect();
    // The second wrap uses the whole footer, ending 6 px before its right edge, and keeps whatever
    // lines wrap_text gives.
    return {whole, x, paint::wrap_text(text_engine, *text, whole.x + whole.w - 6 - x - kSpare, 1, 2).lines, true};
}

// This counts headings and the New Folder row too; the caller decides what each kind does.
std::optional<size_t> PresetBrowser::folder_row_at(float px, float py) const {
    return row_of_list(folder_list, folder_rows.size(), px, py);
}

// The count is of `entries`, the filtered rows shown, not of every preset.
std::optional<size_t> PresetBrowser::preset_row_at(float px, float py) const {
    return row_of_list(preset_list, entries.size(), px, py);
}

// Example: a list at x 0 with w 200 has its zone at 169 ≤ px < 191.
bool PresetBrowser::in_menu_zone(const Rect& list, float px) {
    return list.x + list.w - 31 <= px && px < list.x + list.w - 9;
}

// Both the x (rect.x + 5 = list x + 1) and the top (rect.y + 30 = list top + 3) match
// row_of_list's row area, so a row rect lines up with the row that hit testing finds.
Rect PresetBrowser::folder_row_rect(size_t row) const {
    return {rect.x + 5, rect.y + 30 + kRowHeight * float(row) - folder_list.scroll, folder_width() - 2, kRowHeight};
}

Rect PresetBrowser::preset_row_rect(size_t row) const {
    const Rect& l = preset_list.rect;
    return {l.x + 1, rect.y + 30 + kRowHeight * float(row) - preset_list.scroll, l.w - 2, kRowHeight};
}

Rect PresetBrowser::confirm_rect() const { return paint::place_popup(rect, 260, 74, window_w, window_h); }

// The bounds are the folder list's row area: list x + 1 up to its right edge - 1, and list top + 3
// down to rect.y + rect.h - 32, which is the list's bottom - 3. Only user Folder rows accept a
// drop, the root included. Dropping on the preset's own folder gives none.
std::optional<std::pair<size_t, std::optional<std::string>>> PresetBrowser::drop_target(const PointerHold& d) const {
    // An entry index left over after `entries` was rebuilt gives no target.
    if (d.entry >= entries.size()) return {};
    const float f = folder_width();
    if (!(rect.x + 5 <= d.x && d.x < rect.x + 3 + f && rect.y + 30 <= d.y && d.y < rect.y + rect.h - 32)) return {};
    const float row = std::floor((d.y - (rect.y + 30) + folder_list.scroll) / kRowHeight);
    if (!(row >= 0) || row >= float(folder_rows.size())) return {};
    const FolderRow& target = folder_rows[size_t(row)];
    if (target.kind != FolderRow::Folder || target.place.kind != PresetPlace::User) return {};
    if (target.place == entries[d.entry].place) return {};
    return std::pair{size_t(row), target.place.folder};
}

// Example: with the browser at x 0 and w 520, a label 100 wide and d.x 500, x = min(510, 419) =
// 419. The y clamp keeps the 18-high label between rect.y + 1 and the bottom - 1.
std::optional<Rect> PresetBrowser::drag_label_rect(const PointerHold& d, float scale) const {
    if (d.entry >= entries.size()) return {};
    // A name wider than the browser is cut in its label, which stays inside.
    const float width =
        std::fmin(text_engine.measure(entries[d.entry].name, TextStyle::ui_size, scale) + 12, rect.w - 2);
    const float x = std::fmin(d.x + 10, rect.x + rect.w - 1 - width);
    const float y = std::fmin(std::fmax(d.y - 9, rect.y + 1), rect.y + rect.h - 19);
    return Rect{x, y, width, kRowHeight};
}

// The label here is measured at scale 1, while draw measures it at the transform's scale, so the
// two widths can differ a little.
std::vector<Rect> PresetBrowser::drag_damage(const PointerHold& d) const {
    std::vector<Rect> out;
    if (const auto target = drop_target(d)) out.push_back(paint::inset(folder_row_rect(target->first), -2));
    if (const auto label = drag_label_rect(d, 1)) out.push_back(paint::inset(*label, -2));
    return out;
}

// ---- columns ----

PresetBrowser::Contents PresetBrowser::read_contents(BrowserShared& s) {
    // The folder rows read the listing by const reference before it is moved into listed_presets.
    // In the other order the folder column would come from a moved-from listing.
    std::vector<FolderListing> listing = s.store.list();
    std::vector<FolderRow> rows = folder_rows_of(s.factory_presets, listing);
    return {std::move(rows), listed_presets(std::move(listing), s.factory_presets)};
}

// Each call lists the store again.
std::vector<FolderRow> PresetBrowser::folder_rows_of(BrowserShared& s) {
    return folder_rows_of(s.factory_presets, s.store.list());
}

// Factory folders are deduplicated in first-seen order. Example: presets in folders A, B, A give
// FACTORY, A, B, USER, the user folders, then + New Folder. The FACTORY heading appears only when
// there are factory presets; USER and New Folder always appear.
std::vector<FolderRow> PresetBrowser::folder_rows_of(std::span<const FactoryPreset> factory,
                                                     const std::vector<FolderListing>& listing) {
    std::vector<FolderRow> rows;
    std::vector<std::string_view> factory_folders;
    for (const FactoryPreset& p : factory)
        if (std::find(factory_folders.begin(), factory_folders.end(), p.folder) == factory_folders.end())
            factory_folders.push_back(p.folder);
    if (!factory_folders.empty()) {
        rows.push_back(FolderRow::heading_row("FACTORY"));
        for (std::string_view f : factory_folders) rows.push_back(FolderRow::folder(PresetPlace::factory(std::string(f))));
    }
    rows.push_back(FolderRow::heading_row("USER"));
    for (const FolderListing& l : listing) rows.push_back(FolderRow::folder(PresetPlace::user(l.folder)));
    rows.push_back(FolderRow::new_folder());
    return rows;
}

// Each call lists the store again.
std::vector<BrowserEntry> listed_presets(PresetStore& store, std::span<const FactoryPreset> factory) {
    return listed_presets(store.list(), factory);
}

// The listing is taken by value so its names can be moved out. Every name of one folder shares a
// copy of that folder's place.
std::vector<BrowserEntry> listed_presets(std::vector<FolderListing> listing, std::span<const FactoryPreset> factory) {
    size_t count = factory.size();
    for (const FolderListing& l : listing) count += l.names.size();
    std::vector<BrowserEntry> all;
    all.reserve(count);
    for (const FactoryPreset& p : factory) all.push_back({std::string(p.name), PresetPlace::factory(std::string(p.folder))});
    for (FolderListing& l : listing) {
        const PresetPlace place = PresetPlace::user(std::move(l.folder));
        for (std::string& n : l.names) all.push_back({std::move(n), place});
    }
    return all;
}

// The shared cell is borrowed only for the store read.
void PresetBrowser::rebuild_folders() { rebuild_folders(folder_rows_of(*shared.borrow_mut())); }

// Labels and styles run parallel to folder_rows, style 1 marking headings. Activation lands in
// folder_pick. When selected_folder has no row, nothing is selected.
void PresetBrowser::rebuild_folders(std::vector<FolderRow> rows) {
    folder_rows = std::move(rows);
    std::vector<std::string> labels;
    labels.reserve(folder_rows.size());
    std::vector<uint8_t> styles;
    styles.reserve(folder_rows.size());
    for (const FolderRow& row : folder_rows) {
        labels.push_back(folder_row_label(row));
        styles.push_back(row.kind == FolderRow::Heading ? 1 : 0);
    }
    folder_list = List(folder_list_rect(), std::move(labels), folder_pick.activate());
    folder_list.row_styles = std::move(styles);
    // The new list shows no hover; neither do its menu dots until the pointer moves.
    folder_menu_hover.reset();
    const FolderRow wanted = FolderRow::folder(selected_folder);
    const auto it = std::find(folder_rows.begin(), folder_rows.end(), wanted);
    if (it != folder_rows.end()) folder_list.select_centred(size_t(it - folder_rows.begin()));
}

// The borrow is released before filter_presets runs.
void PresetBrowser::rebuild_presets(const EditorState& state) {
    std::vector<BrowserEntry> all;
    {
        auto s = shared.borrow_mut();
        all = listed_presets(s->store, s->factory_presets);
    }
    rebuild_presets(std::move(all), state);
}

// Clearing the lower-case cache makes the next non-empty search rebuild it, so its indices match
// the new `listed`.
void PresetBrowser::rebuild_presets(std::vector<BrowserEntry> presets, const EditorState& state) {
    listed = std::move(presets);
    listed_lower.clear();
    filter_presets(state);
}

void PresetBrowser::rebuild(const EditorState& state) {
    Contents contents = read_contents(*shared.borrow_mut());
    rebuild_folders(std::move(contents.folder_rows));
    rebuild_presets(std::move(contents.presets), state);
}

// The cache is rebuilt only when its size differs from `listed`, which relies on rebuild_presets
// clearing it. An empty query keeps the selected folder's presets; otherwise a substring match in
// any folder keeps a preset. Example: " Bass " becomes "bass", which keeps "Deep Bass".
void PresetBrowser::filter_presets(const EditorState& state) {
    const std::string q = unicode::to_lower(unicode::trim(applied_search));
    if (!q.empty() && listed_lower.size() != listed.size()) {
        listed_lower.clear();
        listed_lower.reserve(listed.size());
        for (const BrowserEntry& e : listed) listed_lower.push_back(unicode::to_lower(e.name));
    }
    entries.clear();
    for (size_t i = 0; i < listed.size(); ++i) {
        const bool keep = q.empty() ? listed[i].place == selected_folder : listed_lower[i].find(q) != std::string::npos;
        if (keep) entries.push_back(listed[i]);
    }
    std::vector<std::string> labels;
    labels.reserve(entries.size());
    std::vector<uint32_t> kept;  // a match's place stays whole; its name is cut first
    if (!applied_search.empty()) kept.reserve(entries.size());
    for (const BrowserEntry& e : entries) {
        labels.push_back(preset_row_label(e));
        // This is the byte length of the place suffix. Example: "Pad" in the user root gets "  ·
        // User · " (14 bytes, each dot 2) plus "Uncategorised" (13), so 27.
        if (!applied_search.empty()) kept.push_back(uint32_t(labels.back().size() - e.name.size()));
    }
    // The new list drops the old hover, so the menu dots are cleared too.
    preset_list = List(preset_list_rect(), std::move(labels), preset_pick.activate());
    preset_list.kept_ends = std::move(kept);
    preset_menu_hover.reset();

    // The first entry with the current name is selected, and it must also match the place when
    // that is known. When nothing matches, no row is selected.
    if (!state.preset_name) return;
    const PresetPlace& current = state.preset_place;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].name != *state.preset_name) continue;
        if (current.kind != PresetPlace::Nowhere && entries[i].place != current) continue;
        preset_list.select_centred(i);
        break;
    }
}

// The reserve is the exact length of the finished label, so appending never reallocates.
std::string PresetBrowser::preset_row_label(const BrowserEntry& e) const {
    if (applied_search.empty()) return e.name;
    // "{name}  ·  {User|Factory} · {folder}", built by hand: a search makes one per match.
    const std::string_view place = e.is_user() ? "  \u00B7  User \u00B7 " : "  \u00B7  Factory \u00B7 ";
    const std::string_view folder = e.place.folder ? std::string_view(*e.place.folder) : kRootName;
    std::string label;
    label.reserve(e.name.size() + place.size() + folder.size());
    label.append(e.name).append(place).append(folder);
    return label;
}

// ---- drawing ----

void PresetBrowser::draw_text(canvas::PixmapMut canvas, std::string_view text, float x, const Rect& r, uint32_t colour,
                              const canvas::Transform& ts) const {
    dialog::draw_label(canvas, text_engine, text, x, r, colour, ts);
}

// The layers paint in order: background, search field, lists, menu dots, footer, drag overlays,
// then the border last, over everything.
void PresetBrowser::draw(canvas::PixmapMut canvas, const canvas::Transform& ts) const {
    const Theme& theme = Theme::current();
    const float s = ts.sx;
    paint::fill_round_rect(canvas, rect, theme.colour(Theme::Background), ts);

    search_field.draw(canvas, ts);
    if (search_field.text.empty()) draw_text(canvas, "Search", rect.x + 13, search_field.rect, theme.colour(Theme::DimText), ts);
    paint::close_button(canvas, close_box_rect(), close_hover, ts);

    // A row that shows its menu dots has its label cut before the menu zone.
    std::optional<size_t> preset_dots, folder_dots;
    // No dots show during a drag. A hover index is checked against the current rows, since a
    // rebuild may have shortened them.
    if (!drag) {
        if (preset_menu_hover && *preset_menu_hover < entries.size() && entries[*preset_menu_hover].is_user())
            preset_dots = preset_menu_hover;
        if (folder_menu_hover && *folder_menu_hover < folder_rows.size() &&
            folder_rows[*folder_menu_hover].is_named_user_folder())
            folder_dots = folder_menu_hover;
    }
    // The cut at the list's right - 31 is the left edge of in_menu_zone, so labels stop where the
    // dots begin.
    const auto label_end = [](const List& l, std::optional<size_t> row) -> std::optional<List::LabelEnd> {
        if (!row) return {};
        return List::LabelEnd{*row, l.rect.x + l.rect.w - 31};
    };
    folder_list.draw(canvas, ts, label_end(folder_list, folder_dots));
    preset_list.draw(canvas, ts, label_end(preset_list, preset_dots));

    const uint32_t dots = theme.colour(Theme::Text);
    if (preset_dots) {
        const Rect& l = preset_list.rect;
        // x = right - 20 falls inside the menu zone, and y = row top + 9 is the middle of an
        // 18-high row.
        paint::menu_dots(canvas, l.x + l.w - 20, preset_row_rect(*preset_dots).y + 9, dots, ts);
    }
    if (folder_dots) {
        const Rect& l = folder_list.rect;
        paint::menu_dots(canvas, l.x + l.w - 20, folder_row_rect(*folder_dots).y + 9, dots, ts);
    }

    // Laid out again on each draw. Skipping the buttons here matches footer_button_at answering
    // none.
    const StatusLayout status = status_layout();
    dialog::draw_lines(canvas, text_engine, status.lines, status.text_x, status.rect, theme.colour(Theme::Text), ts);
    if (!status.buttons_give_way) {
        const std::vector<std::string> labels = footer_labels();
        const std::vector<Rect> buttons = footer_rects(*this, labels);
        for (size_t i = 0; i < labels.size(); ++i)
            dialog::draw_button(canvas, text_engine, labels[i], buttons[i], footer_hover == i, false, ts);
    }

    // The drop target gets a 2-wide stroke in kDropColour. The label is measured at the draw scale
    // and filled before its text, so it covers the rows beneath.
    if (drag) {
        if (const auto target = drop_target(*drag))
            paint::stroke_round_rect(canvas, folder_row_rect(target->first), kDropColour, 2, ts);
        if (const auto label = drag_label_rect(*drag, s)) {
            paint::fill_round_rect(canvas, *label, theme.colour(Theme::Background), ts);
            paint::stroke_round_rect(canvas, *label, theme.colour(Theme::Border), 1 / s, ts);
            // The text is fitted to the label's width minus 12, which leaves the 6 px inset on
            // each side.
            draw_text(canvas, paint::fit_text(text_engine, entries[drag->entry].name, label->w - 12, s), label->x + 6,
                      *label, theme.colour(Theme::Text), ts);
        }
    }

    // Stroked last, so the border sits over the lists and the drag label.
    paint::stroke_round_rect(canvas, rect, theme.colour(Theme::Border), 1 / s, ts);
}
