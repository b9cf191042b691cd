// PresetBrowser: the modal panel over the editor that lists the factory presets and the
// user presets of the store, searches across every folder, opens a preset, and manages
// presets and folders through small panels it pushes over itself (row menus, rename
// fields, confirmations, "Move to…", the export menu, the save dialog).
//
//   Shared<Panel> b = PresetBrowser::open(state);   // empty without a store
//   editor.open_overlay(state, b);                   // then the editor routes to it
//
// Layout of a browser rect (x, y, w, h), F = min(max(0.36 w, 100), 170):
//   header 26 high: search field (x + 5, y + 5, w - 36, 18), close button at the right;
//   folder list (x + 4, y + 27, F, h - 56), preset list (x + F + 8, y + 27, w - F - 12, h - 56);
//   footer 28 high: the status line, then the action buttons right-aligned.
// The panels it opens hold its BrowserShared cell and report back through it (message,
// pending folder, dirty); refresh() picks that up and rebuilds the columns. The lists
// are built anew on each rebuild, and every rebuild reads the store afresh, once for
// both columns; a keystroke of search filters the presets of the last read and reads
// nothing from disk, so typing stays quick over a hundred thousand presets.
// [main-thread] everything; draws with the thread's Theme and TextEngine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/cell.h"
#include "base/result.h"
#include "core/input.h"
#include "core/layout.h"
#include "platform/canvas/pixmap.h"
#include "text/text.h"
#include "ui/dialog.h"
#include "ui/list.h"
#include "ui/panel.h"
#include "ui/presets/preset_io.h"
#include "ui/presets/presets.h"
#include "ui/textfield.h"

// One row of the preset list: a factory preset (place Factory with its folder) or a user
// preset (place User, none for the root).
struct BrowserEntry {
    std::string name;
    PresetPlace place;

    bool is_user() const { return place.kind == PresetPlace::User; }
    friend bool operator==(const BrowserEntry&, const BrowserEntry&) = default;
};

// Every preset in list order: the factory list, then the store's folders as it lists them.
std::vector<BrowserEntry> listed_presets(PresetStore& store, std::span<const FactoryPreset> factory);
// The same from a listing already read.
std::vector<BrowserEntry> listed_presets(std::vector<FolderListing> listing, std::span<const FactoryPreset> factory);

// One row of the folder list.
struct FolderRow {
    enum Kind : uint8_t { Heading = 0, Folder = 1, NewFolder = 2 };

    Kind kind = Heading;
    std::string heading;  // Heading: "FACTORY" or "USER"
    PresetPlace place;    // Folder: a factory folder, the user root or a user folder

    static FolderRow heading_row(std::string text) { return {Heading, std::move(text), {}}; }
    static FolderRow folder(PresetPlace place) { return {Folder, {}, std::move(place)}; }
    static FolderRow new_folder() { return {NewFolder, {}, {}}; }

    // A Folder row of a user folder other than the root: the rows with a menu.
    bool is_named_user_folder() const {
        return kind == Folder && place.kind == PresetPlace::User && place.folder.has_value();
    }
    friend bool operator==(const FolderRow&, const FolderRow&) = default;
};

// The editor's preset identity and status as the browser last saw them.
struct BrowserSnapshot {
    std::optional<std::string> preset_name;
    PresetPlace preset_place;
    std::optional<std::string> status;

    static BrowserSnapshot capture(const EditorState& state);
    friend bool operator==(const BrowserSnapshot&, const BrowserSnapshot&) = default;
};

// What the browser shares with the callbacks of the panels it opens.
struct BrowserShared {
    std::optional<std::string> message;         // the footer's status line
    std::optional<PresetPlace> pending_folder;  // the next refresh selects it
    SharedPresetStore store;
    std::span<const FactoryPreset> factory_presets;  // static
    bool dirty = false;                              // the next refresh rebuilds
};
using BrowserCell = Shared<BrowserShared>;

// A one-slot cell that a list's activate callback fills with the activated row.
class PickCell {
public:
    PickCell() : cell_(Shared<std::optional<size_t>>::make()) {}

    // Stores the row; answers Redraw.
    OverlayResponse set(size_t row) const;
    // The stored row, leaving the cell empty.
    std::optional<size_t> take() const;
    ListActivate activate() const;

private:
    Shared<std::optional<size_t>> cell_;
};

// The folder list's label of a row: headings unchanged, the rest indented by three blanks.
std::string folder_row_label(const FolderRow& row);

class PresetBrowser final : public Panel {
public:
    static constexpr float kRowHeight = 18;
    static constexpr float kDragDistance = 4;
    static constexpr uint32_t kDropColour = 0xff2e26e2;  // the accent at full opacity

    // A pressed preset row that may turn into a drag, and a drag in progress: the entry
    // and a pointer point (the press point, then the last move).
    struct PointerHold {
        uint64_t entry = 0;
        float x = 0, y = 0;
    };

    // The browser over the middle of the faceplate (520 x 320 at most, 8 px inside it);
    // an empty cell when the state has no store.
    static Shared<Panel> open(EditorState& state);
    static Rect placement(float width, float height);

    // The store is a handle on the editor's store cell; the factory list is static.
    PresetBrowser(const Rect& rect, SharedPresetStore store, std::span<const FactoryPreset> factory,
                  EditorState& state);

    // --- geometry ---
    float folder_width() const;
    Rect search_rect() const { return {rect.x + 5, rect.y + 5, rect.w - 36, 18}; }
    Rect close_hit_rect() const { return {rect.x + rect.w - 27, rect.y + 1, 26, 26}; }
    Rect close_box_rect() const { return {rect.x + rect.w - 23, rect.y + 5, 18, 18}; }
    Rect folder_list_rect() const { return {rect.x + 4, rect.y + 27, folder_width(), rect.h - 56}; }
    Rect preset_list_rect() const {
        const float f = folder_width();
        return {rect.x + f + 8, rect.y + 27, rect.w - f - 12, rect.h - 56};
    }
    // The status line beside the footer's buttons.
    Rect status_rect() const;
    // The footer's text (the message, else the store's note) and where it shows: beside
    // the buttons, over two lines when one does not hold it; when two do not either, the
    // buttons give way to it while it shows and it takes the footer's width. Laid out at
    // scale 1 with room to spare, so that it reads whole at every scale.
    struct StatusLayout {
        Rect rect;
        float text_x = 0;
        std::vector<std::string> lines;
        bool buttons_give_way = false;
    };
    StatusLayout status_layout() const;
    // The footer, buttons and status line: from the lists' bottom to the browser's.
    Rect footer_rect() const { return {rect.x + 1, rect.y + rect.h - 29, rect.w - 2, 28}; }
    // The footer labels: Export, Import (and Share when the PresetIo shares) with a
    // PresetIo, then Random, Init, Save, "Save As…".
    std::vector<std::string> footer_labels() const;
    // Index below the label count.
    Rect footer_button_rect(size_t index) const;
    // None while the buttons give way to a long status text.
    std::optional<size_t> footer_button_at(float px, float py) const;
    // The row of a list under a point of its row area (inset 1 and 3), any row kind.
    std::optional<size_t> folder_row_at(float px, float py) const;
    std::optional<size_t> preset_row_at(float px, float py) const;
    // Whether the point is in the row-menu zone of a list (22 px ending 8 before its
    // inner right edge).
    static bool in_menu_zone(const Rect& list, float px);
    // The folder row's rect as the row menus and rename fields use it.
    Rect folder_row_rect(size_t row) const;
    Rect preset_row_rect(size_t row) const;
    // The 260 x 74 confirmation centred on the browser, 2 px inside the window.
    Rect confirm_rect() const;
    // The folder row a drag would drop on, with its user folder (none: the root).
    std::optional<std::pair<size_t, std::optional<std::string>>> drop_target(const PointerHold& drag) const;
    // The label that follows the pointer, kept inside the browser.
    std::optional<Rect> drag_label_rect(const PointerHold& drag, float scale) const;
    // The drop-target highlight and the drag label (scale 1), each grown by 2.
    std::vector<Rect> drag_damage(const PointerHold& drag) const;

    // --- columns ---
    // Both columns' contents as the store and the factory list give them now, from one
    // read of the store.
    struct Contents {
        std::vector<FolderRow> folder_rows;
        std::vector<BrowserEntry> presets;  // every preset, as listed_presets
    };
    static Contents read_contents(BrowserShared& shared);
    // What the store and the factory list give now (the store is read each time).
    static std::vector<FolderRow> folder_rows_of(BrowserShared& shared);
    // The same from a listing already read.
    static std::vector<FolderRow> folder_rows_of(std::span<const FactoryPreset> factory,
                                                 const std::vector<FolderListing>& listing);
    void rebuild_folders();
    // The same over rows the caller has just read.
    void rebuild_folders(std::vector<FolderRow> rows);
    // The preset column from a fresh store read: the search across every folder, or the
    // selected folder when the trimmed search is empty; the current preset selected.
    void rebuild_presets(const EditorState& state);
    // The same over presets the caller has just read.
    void rebuild_presets(std::vector<BrowserEntry> presets, const EditorState& state);
    // Both columns from one store read.
    void rebuild(const EditorState& state);
    // The preset column again from the presets of the last read (a keystroke of search).
    void filter_presets(const EditorState& state);
    std::string preset_row_label(const BrowserEntry& entry) const;

    // --- interaction ---
    OverlayResponse list_event(const InputEvent& event, EditorState& state);
    OverlayResponse open_entry(size_t index, EditorState& state);
    OverlayResponse footer_action(std::string_view label, EditorState& state);
    // The save dialog over the browser, in the selected user folder; None without a store.
    OverlayResponse save_as(EditorState& state);

    // --- the panels it opens and what they run ---
    // What a preset row's menu and a folder row's menu hold for their choices.
    struct PresetMenuContext {
        PresetRef preset;
        PresetPlace place;
        BrowserCell shared;
        Rect row;            // for the rename field
        float x = 0, y = 0;  // the pointer point the menu opened at
        float window_w = 0, window_h = 0;
        Rect confirm;
    };
    struct FolderMenuContext {
        std::string folder;
        BrowserCell shared;
        Rect row;
        Rect confirm;
        bool selected = false;  // the browser's selected folder
    };

    // Menus at a pointer point: 150 wide, x kept 2 px inside the window, the menu above
    // the point when it would come closer than 2 px to the bottom.
    static Rect menu_rect(float px, float py, float height, float window_w, float window_h);
    Shared<Panel> preset_menu(size_t entry, float px, float py) const;
    Shared<Panel> folder_menu(size_t row, float px, float py) const;
    Rect export_menu_rect() const;
    Shared<Panel> export_menu() const;
    // Each answers Replace with the next panel: 0 rename, 1 "Move to…", 2 delete.
    static OverlayResponse preset_menu_action(const PresetMenuContext& menu, size_t choice);
    // 0 rename, 1 delete.
    static OverlayResponse folder_menu_action(const FolderMenuContext& menu, size_t choice);
    static Shared<Panel> preset_rename_field(BrowserCell shared, const Rect& row, PresetRef preset,
                                             PresetPlace place);
    static Shared<Panel> folder_rename_field(BrowserCell shared, const Rect& row, std::string folder,
                                             bool selected);
    static Shared<Panel> confirm_delete_preset(BrowserCell shared, const Rect& confirm, PresetRef preset,
                                               PresetPlace place);
    static Shared<Panel> confirm_delete_folder(BrowserCell shared, const Rect& confirm, std::string folder);
    // The user folders other than the preset's own, the root ("Uncategorised") first.
    static Shared<Panel> move_to_list(BrowserCell shared, float px, float py, float window_w, float window_h,
                                      PresetRef preset, PresetPlace place);
    // The callbacks: each reports through the cell (message, pending folder, dirty). A
    // failed rename answers Redraw, so its field stays open; the others close.
    static OverlayResponse commit_preset_rename(const BrowserCell& shared, const PresetRef& preset,
                                                const PresetPlace& place, std::string_view text, EditorState& state);
    static OverlayResponse commit_folder_rename(const BrowserCell& shared, const std::string& folder, bool selected,
                                                std::string_view text, EditorState& state);
    static OverlayResponse delete_preset_confirmed(const BrowserCell& shared, const PresetRef& preset,
                                                   const PresetPlace& place, EditorState& state);
    static OverlayResponse delete_folder_confirmed(const BrowserCell& shared, const std::string& folder,
                                                   std::span<const std::string> presets,
                                                   EditorState& state);
    static OverlayResponse move_to_folder(const BrowserCell& shared, const std::optional<std::string>& target,
                                          const PresetRef& preset, const PresetPlace& place, EditorState& state);
    // 0: the current preset to a ".preset" file; 1: every user preset to a library.
    static OverlayResponse export_presets(size_t index, const Shared<PresetIo>& io, const BrowserCell& shared,
                                          EditorState& state);

    // --- Panel ---
    Rect bounds() const override { return rect; }
    void draw(canvas::PixmapMut canvas, const canvas::Transform& transform) const override;
    // A hand over any row of either list, headings too; an arrow elsewhere.
    CursorKind cursor_at(float x, float y) const override;
    OverlayResponse on_event(const InputEvent& event, EditorState& state) override;
    std::optional<Rect> opaque_rect() const override { return panel::inset_opaque_rect(rect); }
    bool wants_keys() const override { return true; }
    PanelRefresh refresh(EditorState& state) override;

    // Size 11, baseline centred in the rect, clipped to it.
    void draw_text(canvas::PixmapMut canvas, std::string_view text, float x, const Rect& rect, uint32_t colour,
                   const canvas::Transform& transform) const;

    // Fields; tests read them.
    List folder_list;
    List preset_list;
    std::optional<size_t> folder_menu_hover;
    std::optional<size_t> preset_menu_hover;
    std::optional<size_t> footer_hover;
    std::optional<PointerHold> press_candidate;
    std::optional<PointerHold> drag;
    TextField search_field;
    std::string applied_search;
    std::vector<FolderRow> folder_rows;
    std::vector<BrowserEntry> entries;
    std::vector<BrowserEntry> listed;       // every preset of the last store read
    std::vector<std::string> listed_lower;  // their lower-case names, made at the first search
    BrowserSnapshot seen;
    PresetPlace selected_folder;
    BrowserCell shared;
    PickCell folder_pick, preset_pick;
    TextEngine text_engine;
    Rect rect;
    float window_w = 0, window_h = 0;
    Shared<PresetIo> preset_io;  // empty: none
    bool close_hover = false;

private:
    OverlayResponse on_button_down(const InputEvent::ButtonDown& e, const InputEvent& event, EditorState& state);
    OverlayResponse on_button_up(const InputEvent& event, EditorState& state);
    OverlayResponse on_moved(const InputEvent::Moved& e, const InputEvent& event, EditorState& state);
    OverlayResponse on_key(const InputEvent::Key& k, const InputEvent& event, EditorState& state);
    OverlayResponse drop(const PointerHold& drag, EditorState& state);
    // Forgets the press and the drag, dropping nothing.
    OverlayResponse end_drag();
    void clear_search();
    std::vector<Rect> menu_hover_damage() const;
};
