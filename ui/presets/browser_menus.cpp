// The panels the browser pushes over itself, and what their callbacks do. Each callback
// holds copies of what it works on and the browser's BrowserShared cell; it touches the
// browser only through that cell (message, pending folder, dirty), so it still works
// after the browser below has rebuilt its columns.
#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "ui/editor.h"
#include "ui/paint.h"
#include "ui/presets/browser.h"
#include "ui/presets/library.h"
#include "ui/presets/unicode.h"

namespace {

// The label the Move to list shows for the user root, whose folder is nullopt.
constexpr std::string_view kRootName = "Uncategorised";
// Every menu has this width, and it is used to keep the menus inside the window.
constexpr float kMenuWidth = 150;

OverlayResponse close() { return {OverlayResponse::Close{}}; }
OverlayResponse redraw() { return {OverlayResponse::Redraw{}}; }
// The menu is swapped for the next panel instead of a new panel stacking over it.
OverlayResponse replace(Shared<Panel> panel) { return {OverlayResponse::Replace{std::move(panel)}}; }

// Whether the editor's current preset is this one.
bool is_current(const EditorState& state, const PresetRef& preset, const PresetPlace& place) {
    return state.preset_place == place && state.preset_name == preset.name;
}

// A failed store call: its one line goes to the footer.
void report(const BrowserCell& shared, const Status& failed) {
    auto s = shared.borrow_mut();
    s->message = failed.error();
    s->dirty = true;
}

// A nullopt message clears the footer; dirty always forces the next refresh to reread.
void done(const BrowserCell& shared, std::optional<std::string> message) {
    auto s = shared.borrow_mut();
    s->message = std::move(message);
    s->dirty = true;
}

}  // namespace

// x is kept between 2 and window_w - kMenuWidth - 2. The menu flips above the point when it would
// pass the bottom, but never above 2. In an 800x600 window, a menu of height 66 at (700, 580) has
// x = 648, and since 598 < 646, y = 514.
Rect PresetBrowser::menu_rect(float px, float py, float height, float window_w, float window_h) {
    // fmin drops a NaN x, which puts the menu at the right edge.
    const float x = std::fmax(std::fmin(px, window_w - (kMenuWidth + 2)), 2.0f);
    float y = py;
    if (window_h - 2 < py + height) y = std::fmax(py - height, 2.0f);
    return {x, y, kMenuWidth, height};
}

// ---- row menus ----

Shared<Panel> PresetBrowser::preset_menu(size_t entry, float px, float py) const {
    // at() throws for a bad index. The context copies everything the callbacks need, so the menu
    // keeps working after the browser has rebuilt its entries.
    const BrowserEntry& e = entries.at(entry);
    PresetMenuContext menu{PresetRef(e.place.folder, e.name), e.place, shared, preset_row_rect(entry), px, py,
                           window_w, window_h, confirm_rect()};
    return Shared<List>::make(menu_rect(px, py, 3 * kRowHeight + 6, window_w, window_h),
                              std::vector<std::string>{"Rename", "Move to\u2026", "Delete"},
                              [menu = std::move(menu)](size_t row, EditorState&) { return preset_menu_action(menu, row); });
}

Shared<Panel> PresetBrowser::folder_menu(size_t row, float px, float py) const {
    // The selected flag is fixed when the menu opens; a root row would give an empty folder name.
    const FolderRow& r = folder_rows.at(row);
    FolderMenuContext menu{r.place.folder.value_or(""), shared, folder_row_rect(row), confirm_rect(),
                           r.place == selected_folder};
    return Shared<List>::make(menu_rect(px, py, 2 * kRowHeight + 6, window_w, window_h),
                              std::vector<std::string>{"Rename", "Delete"},
                              [menu = std::move(menu)](size_t choice, EditorState&) { return folder_menu_action(menu, choice); });
}

// The cases follow the label order: Rename, Move to…, Delete. Any other row does nothing.
OverlayResponse PresetBrowser::preset_menu_action(const PresetMenuContext& m, size_t choice) {
    switch (choice) {
        case 0: return replace(preset_rename_field(m.shared, m.row, m.preset, m.place));
        case 1: return replace(move_to_list(m.shared, m.x, m.y, m.window_w, m.window_h, m.preset, m.place));
        case 2: return replace(confirm_delete_preset(m.shared, m.confirm, m.preset, m.place));
        default: return {};
    }
}

OverlayResponse PresetBrowser::folder_menu_action(const FolderMenuContext& m, size_t choice) {
    switch (choice) {
        case 0: return replace(folder_rename_field(m.shared, m.row, m.folder, m.selected));
        case 1: return replace(confirm_delete_folder(m.shared, m.confirm, m.folder));
        default: return {};
    }
}

// ---- rename fields ----

Shared<Panel> PresetBrowser::preset_rename_field(BrowserCell shared, const Rect& row, PresetRef preset,
                                                 PresetPlace place) {
    // The name is copied before the lambda moves preset, because function arguments may be
    // evaluated in any order.
    const std::string name = preset.name;
    auto field = Shared<TextField>::make(
        row, name, [shared = std::move(shared), preset = std::move(preset), place = std::move(place)](
                       std::string_view text, EditorState& state) {
            return commit_preset_rename(shared, preset, place, text, state);
        });
    field.borrow_mut()->placeholder = "Preset Name";
    return field;
}

Shared<Panel> PresetBrowser::folder_rename_field(BrowserCell shared, const Rect& row, std::string folder,
                                                 bool selected) {
    // The same copy is made before the lambda moves folder.
    const std::string name = folder;
    auto field = Shared<TextField>::make(
        row, name,
        [shared = std::move(shared), folder = std::move(folder), selected](std::string_view text, EditorState& state) {
            return commit_folder_rename(shared, folder, selected, text, state);
        });
    field.borrow_mut()->placeholder = "Folder Name";
    return field;
}

OverlayResponse PresetBrowser::commit_preset_rename(const BrowserCell& shared, const PresetRef& preset,
                                                    const PresetPlace& place, std::string_view text,
                                                    EditorState& state) {
    // The store gets the text untrimmed. On success the editor's name takes the trimmed text, and
    // only when this is the current preset.
    const Status renamed = shared.borrow_mut()->store.rename(preset, text);
    if (!renamed) {
        report(shared, renamed);
        return redraw();  // the field stays open for another try
    }
    if (is_current(state, preset, place)) state.preset_name = std::string(unicode::trim(text));
    done(shared, std::nullopt);
    return close();
}

// The editor's place follows the folder's new name. When the folder was selected, pending_folder
// asks the browser to select the new name at refresh; without it, refresh would find the old name
// gone and fall back to the root.
OverlayResponse PresetBrowser::commit_folder_rename(const BrowserCell& shared, const std::string& folder,
                                                    bool selected, std::string_view text, EditorState& state) {
    const Status renamed = shared.borrow_mut()->store.rename_folder(folder, text);
    if (!renamed) {
        report(shared, renamed);
        return redraw();
    }
    const std::string name(unicode::trim(text));
    if (state.preset_place == PresetPlace::user(folder)) state.preset_place = PresetPlace::user(name);
    if (selected) shared.borrow_mut()->pending_folder = PresetPlace::user(name);
    done(shared, std::nullopt);
    return close();
}

// ---- delete confirmations ----

Shared<Panel> PresetBrowser::confirm_delete_preset(BrowserCell shared, const Rect& confirm, PresetRef preset,
                                                   PresetPlace place) {
    const std::string message = fmt::format("Delete \u201C{}\u201D?", preset.name);
    return Shared<ConfirmDialog>::make(
        confirm, message, "Delete",
        [shared = std::move(shared), preset = std::move(preset), place = std::move(place)](EditorState& state) {
            return delete_preset_confirmed(shared, preset, place, state);
        });
}

// Counts the folder's presets when the dialog opens; a folder missing from the listing counts as
// 0. With 3 presets the message reads as the folder name followed by "and its 3 presets?".
Shared<Panel> PresetBrowser::confirm_delete_folder(BrowserCell shared, const Rect& confirm, std::string folder) {
    std::vector<std::string> presets;
    for (FolderListing& l : shared.borrow_mut()->store.list())
        if (l.folder == folder) presets = std::move(l.names);
    const size_t n = presets.size();
    std::string message;
    if (n == 0)
        message = fmt::format("Delete \u201C{}\u201D?", folder);
    else if (n == 1)
        message = fmt::format("Delete \u201C{}\u201D and its preset?", folder);
    else
        message = fmt::format("Delete \u201C{}\u201D and its {} presets?", folder, n);
    // The confirmation removes exactly the presets it counted.
    return Shared<ConfirmDialog>::make(confirm, message, "Delete",
                                       [shared = std::move(shared), folder = std::move(folder),
                                        presets = std::move(presets)](EditorState& state) {
                                           return delete_folder_confirmed(shared, folder, presets, state);
                                       });
}

// Unlike a failed rename, a failed delete reports the error and closes.
OverlayResponse PresetBrowser::delete_preset_confirmed(const BrowserCell& shared, const PresetRef& preset,
                                                       const PresetPlace& place, EditorState& state) {
    const Status removed = shared.borrow_mut()->store.remove(preset);
    if (!removed) {
        report(shared, removed);
        return close();
    }
    // The name stays; without a place a later Save asks where to write.
    if (is_current(state, preset, place)) state.preset_place = PresetPlace::nowhere();
    done(shared, fmt::format("Deleted \u201C{}\u201D", preset.name));
    return close();
}

// Only the presets counted earlier are passed on to be deleted; others counts the files the folder
// still holds. If anything is kept, the current preset is gone only when its name is one of those
// deleted.
OverlayResponse PresetBrowser::delete_folder_confirmed(const BrowserCell& shared, const std::string& folder,
                                                       std::span<const std::string> presets, EditorState& state) {
    const Result<FolderRemoval> removed = shared.borrow_mut()->store.delete_folder(folder, presets);
    if (!removed) {
        done(shared, removed.error());
        return close();
    }
    const bool kept = removed->others > 0;
    // The current preset went with its folder, or on its own when the folder stays.
    const bool current_gone = !kept || (state.preset_name && std::find(presets.begin(), presets.end(),
                                                                       *state.preset_name) != presets.end());
    if (current_gone && state.preset_place == PresetPlace::user(folder)) state.preset_place = PresetPlace::nowhere();
    if (kept) {
        // Adds an s unless n is 1: with presets 2 and others 1, the message reads "Deleted 2
        // presets; “X” still holds 1 other file".
        const auto count = [](uint64_t n, const char* one) { return fmt::format("{} {}{}", n, one, n == 1 ? "" : "s"); };
        done(shared, fmt::format("Deleted {}; \u201C{}\u201D still holds {} other {}", count(removed->presets, "preset"),
                                 folder, removed->others, removed->others == 1 ? "file" : "files"));
    } else {
        done(shared, fmt::format("Deleted \u201C{}\u201D", folder));
    }
    return close();
}

// ---- "Move to…" ----

Shared<Panel> PresetBrowser::move_to_list(BrowserCell shared, float px, float py, float window_w, float window_h,
                                          PresetRef preset, PresetPlace place) {
    // The user root comes first, then each named folder. The preset's own folder, including the
    // root, is erased so it cannot be moved onto itself. Height is at least one row even when no
    // targets are left.
    std::vector<std::optional<std::string>> targets{std::nullopt};
    for (FolderListing& l : shared.borrow_mut()->store.list())
        if (l.folder) targets.push_back(std::move(l.folder));
    std::erase(targets, place.folder);
    std::vector<std::string> labels;
    labels.reserve(targets.size());
    for (const auto& t : targets) labels.push_back(t ? *t : std::string(kRootName));
    const float height = float(std::max<size_t>(targets.size(), 1)) * kRowHeight + 6;
    return Shared<List>::make(menu_rect(px, py, height, window_w, window_h), std::move(labels),
                              [shared = std::move(shared), targets = std::move(targets), preset = std::move(preset),
                               place = std::move(place)](size_t row, EditorState& state) {
                                  // A row index past the targets does nothing.
                                  if (row >= targets.size()) return OverlayResponse{};
                                  return move_to_folder(shared, targets[row], preset, place, state);
                              });
}

OverlayResponse PresetBrowser::move_to_folder(const BrowserCell& shared, const std::optional<std::string>& target,
                                              const PresetRef& preset, const PresetPlace& place, EditorState& state) {
    const Status moved = shared.borrow_mut()->store.move_to(preset, folder_view(target));
    if (!moved) {
        report(shared, moved);
        return close();
    }
    // On success the editor's place follows, if this was the current preset, and pending_folder
    // makes the browser select the target at its next refresh.
    if (is_current(state, preset, place)) state.preset_place = PresetPlace::user(target);
    shared.borrow_mut()->pending_folder = PresetPlace::user(target);  // the browser follows the preset
    done(shared, std::nullopt);
    return close();
}

// ---- export ----

Rect PresetBrowser::export_menu_rect() const {
    const std::vector<std::string> labels = footer_labels();
    Rect b{rect.x + 1, rect.y + rect.h - 29, 0, 0};
    const auto at = std::find(labels.begin(), labels.end(), "Export");
    if (at != labels.end()) b = footer_button_rect(size_t(at - labels.begin()));
    const float x = std::fmax(std::fmin(b.x, window_w - (kMenuWidth + 2)), 2.0f);
    const float h = 2 * kRowHeight + 6;
    const float y = b.y <= window_h - 2 ? b.y - h : std::fmax(b.y - 2 * h, 2.0f);
    return {x, y, kMenuWidth, h};
}

Shared<Panel> PresetBrowser::export_menu() const {
    return Shared<List>::make(export_menu_rect(), std::vector<std::string>{"This preset\u2026", "All user presets\u2026"},
                              [io = preset_io, shared = shared](size_t row, EditorState& state) {
                                  return export_presets(row, io, shared, state);
                              });
}

// Index 0 saves the current preset as "name.preset", and index 1 saves the whole user library. Any
// other index does nothing. The outcome of each save dialog arrives later.
OverlayResponse PresetBrowser::export_presets(size_t index, const Shared<PresetIo>& io, const BrowserCell& shared,
                                              EditorState& state) {
    // Views the string's bytes without copying, so the string must outlive the call it is passed
    // to.
    const auto bytes = [](const std::string& s) {
        return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    };
    if (index == 0) {
        const auto [name, text] = state.export_current();
        // Cleared so that a note left by an earlier library export does not come with this single
        // preset.
        state.export_note.reset();
        if (io) io.borrow_mut()->export_dialog(fmt::format("{}.preset", name), bytes(text));
        return close();  // the outcome comes later through the PresetIo's results
    }
    if (index != 1) return {};
    std::string left_out;
    // Without a preset store, this falls through to the "No user presets to export" message.
    if (state.presets) {
        const WrittenLibrary written = write_library(state.presets->store, state.product_identity());
        if (written.left_out > 0) {
            left_out = fmt::format("left out {} preset{} that could not be read", written.left_out,
                                   written.left_out == 1 ? "" : "s");
        }
        // A library that import would refuse is no backup: nothing is offered for saving.
        if (const auto readable = PresetLibrary::parse(written.text); written.count >= 1 && !readable) {
            done(shared, fmt::format("Couldn't export: {}", readable.error()));
            return close();
        }
        if (written.count >= 1) {
            // The file's name comes with the outcome; what was left out is said with it.
            state.export_note = left_out.empty() ? std::nullopt : std::optional<std::string>(left_out);
            if (io) io.borrow_mut()->export_dialog("User presets.presetbank", bytes(written.text));
            return close();
        }
    }
    // Reached with no store, or when the library holds no readable user presets. Any presets that
    // were left out are still mentioned.
    done(shared, left_out.empty() ? std::string("No user presets to export")
                                  : fmt::format("No user presets to export; {}", left_out));
    return close();
}
