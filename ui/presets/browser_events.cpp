// The browser's input: presses on its parts, the drag of a user preset onto a folder,
// hover, keys for the search and the preset list, the footer actions, opening a preset,
// and the refresh that keeps it in step with the editor and the panels it opened.
#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "ui/editor.h"
#include "ui/presets/browser.h"

namespace {

OverlayResponse redraw() { return {OverlayResponse::Redraw{}}; }

// An empty Shared panel gives an empty response instead of a Push, so a menu builder that yields
// nothing stacks nothing over the browser.
OverlayResponse push(Shared<Panel> panel) {
    if (!panel) return {};
    return {OverlayResponse::Push{std::move(panel)}};
}

// These keys go to the preset list alone; every other key goes to the search field in on_key, so
// typing filters while arrows and Enter move through or open presets.
bool is_list_key(KeyCode k) {
    return k == KeyCode::Enter || k == KeyCode::ArrowUp || k == KeyCode::ArrowDown || k == KeyCode::PageUp ||
           k == KeyCode::PageDown;
}

}  // namespace

// Each event kind goes to one branch. A press first ends any drag still held, and that drag's
// damage is merged with what the press itself produces, so a new press never starts while an old
// drag survives.
OverlayResponse PresetBrowser::on_event(const InputEvent& event, EditorState& state) {
    if (const auto* e = event.as<InputEvent::ButtonDown>()) {
        // A drag still held here lost its release somewhere: it goes without a drop.
        OverlayResponse ended = end_drag();
        return OverlayResponse::merge(std::move(ended), on_button_down(*e, event, state));
    }
    // A release either drops the drag under way or is passed on to the search field and the lists.
    if (event.as<InputEvent::ButtonUp>()) return on_button_up(event, state);
    if (const auto* e = event.as<InputEvent::Moved>()) return on_moved(*e, event, state);
    // Wheel events go only to the lists; list_event sends each one to the list under the pointer.
    if (event.as<InputEvent::Wheel>()) return list_event(event, state);
    if (const auto* k = event.as<InputEvent::Key>()) return on_key(*k, event, state);
    if (event.as<InputEvent::CaptureLost>()) {
        // No release will come: nothing is dropped, and the field and lists let go too.
        OverlayResponse ended = end_drag();
        OverlayResponse field = search_field.on_event(event, state);
        return OverlayResponse::merge(OverlayResponse::merge(std::move(ended), std::move(field)),
                                      list_event(event, state));
    }
    return {};  // Left keeps the hover; drops and focus changes are not the browser's
}

// Clears the pending press as well as the drag, and returns an empty response when no drag was
// under way, so a press or a lost capture can call it whatever the state.
OverlayResponse PresetBrowser::end_drag() {
    press_candidate.reset();
    // Read and cleared in one step, so drag is already empty by the time the damage is worked out
    // and returned.
    const std::optional<PointerHold> dragged = std::exchange(drag, std::nullopt);
    if (!dragged) return {};
    // The old label and highlight go, and the hovered rows' menu dots come back.
    std::vector<Rect> d = drag_damage(*dragged);
    for (const Rect& r : menu_hover_damage()) d.push_back(r);
    return OverlayResponse::damage(std::move(d));
}

// The order of the hit tests matters: close, search, footer buttons, footer text, then rows. A
// footer button is tested before the footer rectangle, so it wins over the click that dismisses a
// message.
OverlayResponse PresetBrowser::on_button_down(const InputEvent::ButtonDown& e, const InputEvent& event,
                                              EditorState& state) {
    const float px = e.x, py = e.y;
    if (close_hit_rect().contains(px, py)) return {OverlayResponse::Close{}};
    if (search_rect().contains(px, py)) return search_field.on_event(event, state);
    if (const auto button = footer_button_at(px, py)) return footer_action(footer_labels()[*button], state);
    if (footer_rect().contains(px, py) && status_layout().buttons_give_way) {
        // The text has been read: the buttons come back.
        shared.borrow_mut()->message.reset();
        return OverlayResponse::damage({footer_rect()});
    }

    // Both lists are hit-tested. Only user presets can be dragged or get a row menu, and only
    // named user folders get a folder menu.
    const std::optional<size_t> preset_row = preset_row_at(px, py);
    const std::optional<size_t> folder_row = folder_row_at(px, py);
    const bool user_preset = preset_row && entries[*preset_row].is_user();
    const bool named_folder = folder_row && folder_rows[*folder_row].is_named_user_folder();
    // Any button but the right one: a press in a row's menu zone opens that row's menu. Otherwise
    // the press goes to the lists as usual, and a user preset also becomes a drag candidate at the
    // press point.
    if (e.button.tag != MouseButton::Right) {
        if (user_preset && in_menu_zone(preset_list.rect, px)) return push(preset_menu(*preset_row, px, py));
        if (named_folder && in_menu_zone(folder_list.rect, px)) return push(folder_menu(*folder_row, px, py));
        // Reset first, so a press on a factory preset or an empty area leaves no candidate from an
        // earlier press.
        press_candidate.reset();
        if (user_preset) press_candidate = PointerHold{*preset_row, px, py};
        return list_event(event, state);
    }
    // Right button: a user preset opens its menu, and any other preset row or an empty area only
    // redraws. The preset list is checked before the folder list.
    if (preset_row) return user_preset ? push(preset_menu(*preset_row, px, py)) : redraw();
    if (named_folder) return push(folder_menu(*folder_row, px, py));
    return redraw();
}

// The candidate is cleared even without a drag, so a later move cannot turn an old press into a
// drag.
OverlayResponse PresetBrowser::on_button_up(const InputEvent& event, EditorState& state) {
    press_candidate.reset();
    const std::optional<PointerHold> dragged = std::exchange(drag, std::nullopt);
    if (!dragged) {
        (void)search_field.on_event(event, state);
        return list_event(event, state);
    }
    return drop(*dragged, state);
}

// Missing targets and non-user entries only redraw. After a move the editor's place follows the
// preset if it was the current one, the browser selects the destination, and the message clears. A
// failed move leaves the store's error as the message. The columns are rebuilt either way.
OverlayResponse PresetBrowser::drop(const PointerHold& d, EditorState& state) {
    // Where the pointer last moved, not where it was released.
    const auto target = drop_target(d);
    if (!target) return redraw();
    const BrowserEntry entry = entries[d.entry];
    if (!entry.is_user()) return redraw();
    const std::optional<std::string>& folder = target->second;
    Status moved;
    {
        auto s = shared.borrow_mut();
        moved = s->store.move_to(PresetRef(entry.place.folder, entry.name), folder_view(folder));
        if (!moved) s->message = moved.error();
    }
    if (moved) {
        // Only the current preset's place is changed; its name stays the same across a move.
        if (state.preset_place == entry.place && state.preset_name == entry.name)
            state.preset_place = PresetPlace::user(folder);
        selected_folder = PresetPlace::user(folder);
        shared.borrow_mut()->message.reset();
    }
    rebuild(state);
    return redraw();
}

// The rows now hovered in both lists, repainted with no hover, which is how their menu dots
// disappear when a drag begins.
std::vector<Rect> PresetBrowser::menu_hover_damage() const {
    std::vector<Rect> out = folder_list.row_damage(folder_menu_hover, std::nullopt);
    for (const Rect& r : preset_list.row_damage(preset_menu_hover, std::nullopt)) out.push_back(r);
    return out;
}

// A pending press becomes a drag once the pointer is more than kDragDistance from the press point.
// Squared distances are compared, so a move of 3 and 4 from the press counts as 25 against
// kDragDistance squared. After that, every move updates the drag position.
OverlayResponse PresetBrowser::on_moved(const InputEvent::Moved& e, const InputEvent& event, EditorState& state) {
    const float px = e.x, py = e.y;
    if (press_candidate) {
        const double dx = double(px) - press_candidate->x, dy = double(py) - press_candidate->y;
        if (drag || dx * dx + dy * dy > double(kDragDistance) * kDragDistance) {
            // The menu dots go when the drag starts; then the old label and highlight.
            std::vector<Rect> d = drag ? drag_damage(*drag) : menu_hover_damage();
            drag = PointerHold{press_candidate->entry, px, py};
            for (const Rect& r : drag_damage(*drag)) d.push_back(r);
            // During a drag the move returns here, so the hover state, the search field and the
            // lists do not see it.
            return OverlayResponse::damage(std::move(d));
        }
    }

    // Each hover target is compared with the one stored. Only the ones that changed are damaged,
    // both old and new, before the stored values are replaced.
    const std::optional<size_t> folder_hover = folder_row_at(px, py);
    const std::optional<size_t> preset_hover = preset_row_at(px, py);
    const std::optional<size_t> footer = footer_button_at(px, py);
    const bool close = close_hit_rect().contains(px, py);
    std::vector<Rect> d;
    if (close != close_hover) d.push_back(close_hit_rect());
    if (folder_hover != folder_menu_hover)
        for (const Rect& r : folder_list.row_damage(folder_menu_hover, folder_hover)) d.push_back(r);
    if (preset_hover != preset_menu_hover)
        for (const Rect& r : preset_list.row_damage(preset_menu_hover, preset_hover)) d.push_back(r);
    if (footer != footer_hover) {
        for (const std::optional<size_t>& b : {footer_hover, footer})
            if (b) d.push_back(footer_button_rect(*b));
    }
    close_hover = close;
    folder_menu_hover = folder_hover;
    preset_menu_hover = preset_hover;
    footer_hover = footer;

    // After the hover bookkeeping, every move also goes to the field and both lists, and all three
    // responses are merged.
    OverlayResponse field = search_field.on_event(event, state);
    OverlayResponse lists = list_event(event, state);
    return OverlayResponse::merge(OverlayResponse::merge(OverlayResponse::damage(std::move(d)), std::move(field)),
                                  std::move(lists));
}

// Key releases are ignored. A list key that makes the list set preset_pick, as Enter does, opens
// that preset at once.
OverlayResponse PresetBrowser::on_key(const InputEvent::Key& k, const InputEvent& event, EditorState& state) {
    if (!k.is_down) return {};
    if (is_list_key(k.code)) {
        OverlayResponse r = preset_list.on_event(event, state);
        if (const auto picked = preset_pick.take()) return open_entry(*picked, state);
        return r;
    }
    // Typing filters at once, wherever the pointer is.
    OverlayResponse r = search_field.on_event(event, state);
    // applied_search holds the text that was last filtered on, so a key that leaves the text as it
    // was does not filter again.
    if (search_field.text != applied_search) {
        applied_search = search_field.text;
        filter_presets(state);  // over the last store read
        return redraw();
    }
    return r;
}

// A fresh empty field whose commit does nothing replaces the old one. applied_search is cleared
// with it, so the next key compares against empty text.
void PresetBrowser::clear_search() {
    applied_search.clear();
    search_field = TextField(search_rect(), "", [](std::string_view, EditorState&) { return OverlayResponse{}; });
}

// Presses and wheel events go only to the list under the pointer. Other events, such as a release,
// a move or a lost capture, go to both lists so each can finish its own gesture. After that the
// pick slots the lists filled are taken.
OverlayResponse PresetBrowser::list_event(const InputEvent& event, EditorState& state) {
    OverlayResponse folders, presets;
    const InputEvent::ButtonDown* down = event.as<InputEvent::ButtonDown>();
    const InputEvent::Wheel* wheel = event.as<InputEvent::Wheel>();
    if (down || wheel) {
        const float px = down ? down->x : wheel->x, py = down ? down->y : wheel->y;
        if (folder_list.rect.contains(px, py)) folders = folder_list.on_event(event, state);
        if (preset_list.rect.contains(px, py)) presets = preset_list.on_event(event, state);
    } else {
        folders = folder_list.on_event(event, state);
        presets = preset_list.on_event(event, state);
    }
    OverlayResponse merged = OverlayResponse::merge(std::move(folders), std::move(presets));

    // An index past folder_rows means the list acted on rows that have since been rebuilt, so the
    // rows are rebuilt again and nothing is chosen.
    if (const auto picked = folder_pick.take()) {
        if (*picked >= folder_rows.size()) {
            rebuild_folders();
            return redraw();
        }
        const FolderRow row = folder_rows[*picked];
        switch (row.kind) {
            case FolderRow::Heading:
                rebuild_folders();  // the highlight goes back to the selected folder
                return redraw();
            // Choosing a folder clears the search, so the new folder's presets all show, and
            // rebuilds both columns.
            case FolderRow::Folder:
                selected_folder = row.place;
                clear_search();
                rebuild(state);
                return redraw();
            // On failure the store's error goes to the footer, and the folder rows are rebuilt so
            // the highlight returns. On success the new folder is selected and its rename field
            // opens, marked as the selected folder so that a rename moves the selection with it.
            case FolderRow::NewFolder: {
                Result<std::string> made = shared.borrow_mut()->store.new_folder();
                if (!made) {
                    shared.borrow_mut()->message = made.error();
                    rebuild_folders();
                    return redraw();
                }
                shared.borrow_mut()->message.reset();
                selected_folder = PresetPlace::user(*made);
                clear_search();
                rebuild(state);
                // The row is looked up after rebuild because rebuilding orders the rows anew. If
                // the row is not found, the field opens over row 0.
                const auto it = std::find(folder_rows.begin(), folder_rows.end(), FolderRow::folder(selected_folder));
                const size_t i = it == folder_rows.end() ? 0 : size_t(it - folder_rows.begin());
                // Named at once: the field opens on the new row.
                return push(folder_rename_field(shared, folder_row_rect(i), *made, true));
            }
        }
    }
    // Reached only when no folder was picked, or when the pick was one the switch did not return
    // for.
    if (const auto picked = preset_pick.take()) return open_entry(*picked, state);
    return merged;
}

// An out-of-range index does nothing. The preset is loaded from the user store or the factory set
// by its listed place. A failure shows its error. A success applies the preset, records where it
// came from and clears the message.
OverlayResponse PresetBrowser::open_entry(size_t index, EditorState& state) {
    if (index >= entries.size()) return {};
    const BrowserEntry entry = entries[index];
    // The lambda keeps the borrow to the load alone; the cell is borrowed again afterwards for the
    // message.
    Result<Preset> preset = [&] {
        auto s = shared.borrow_mut();
        return load_listed_preset(s->store, s->factory_presets, entry.place, entry.name);
    }();
    if (!preset) {
        shared.borrow_mut()->message = preset.error();
        return redraw();
    }
    // The product is not checked on this road.
    state.apply_preset(*preset);
    state.preset_place = entry.place;
    shared.borrow_mut()->message.reset();
    return redraw();
}

// The dialog starts in the selected user folder, which is nullopt for the root. Any other kind of
// selection passes no preference.
OverlayResponse PresetBrowser::save_as(EditorState& state) {
    std::optional<std::string> preferred;
    if (selected_folder.kind == PresetPlace::User) preferred = selected_folder.folder;
    return push(state.save_as_dialog(rect, std::move(preferred)));
}

// The dispatch compares label text, so these strings, ellipsis character included, must match what
// footer_labels gives.
OverlayResponse PresetBrowser::footer_action(std::string_view label, EditorState& state) {
    if (label == "Save As\u2026") return save_as(state);
    if (label == "Random" || label == "Init") {
        if (label == "Random")
            state.random_preset();
        else
            state.init_preset();
        shared.borrow_mut()->message.reset();
        return redraw();
    }
    if (label == "Save") {
        // A successful save sets the editor's status text. refresh later notices that the status
        // changed in the snapshot and copies it into the footer message.
        const std::optional<Status> saved = state.save_current();
        if (!saved) return save_as(state);  // no named user preset to write back
        if (*saved)
            state.set_status_text(fmt::format("Saved \u201C{}\u201D", state.preset_name.value_or("")));
        else
            shared.borrow_mut()->message = saved->error();
        return redraw();
    }
    // Without preset_io, Export, Import, Share and any unknown label all do nothing.
    if (!preset_io) return {};
    if (label == "Export") return push(export_menu());
    if (label == "Import") {
        preset_io.borrow_mut()->import_dialog();  // the file arrives through the editor's tick
        return redraw();
    }
    if (label == "Share") {
        // Only the text is shared; the name is unused here.
        const auto [name, text] = state.export_current();
        const Status shared_out = preset_io.borrow_mut()->share(text);
        shared.borrow_mut()->message = shared_out ? std::string("Link copied") : shared_out.error();
        return redraw();
    }
    return {};
}

// Work is done only when the editor's snapshot changed or a menu callback set dirty. A pending
// folder from a callback is applied before the store is read. If the selected folder is missing
// from the new rows, the selection falls back to the user root. Both columns are then rebuilt and
// the whole panel repainted.
PanelRefresh PresetBrowser::refresh(EditorState& state) {
    BrowserSnapshot now = BrowserSnapshot::capture(state);
    bool changed = false;
    if (now != seen) {
        if (now.status != seen.status) shared.borrow_mut()->message = now.status;
        seen = std::move(now);
        changed = true;
    }
    // The dirty flag is cleared even when the snapshot alone changed, since this one refresh
    // rereads everything.
    const bool dirty = std::exchange(shared.borrow_mut()->dirty, false);
    if (!changed && !dirty) return {};

    if (std::optional<PresetPlace> pending = std::exchange(shared.borrow_mut()->pending_folder, std::nullopt))
        selected_folder = std::move(*pending);
    Contents contents = read_contents(*shared.borrow_mut());
    const std::vector<FolderRow>& rows = contents.folder_rows;
    if (std::find(rows.begin(), rows.end(), FolderRow::folder(selected_folder)) == rows.end())
        selected_folder = PresetPlace::user(std::nullopt);  // gone or renamed elsewhere
    rebuild_folders(std::move(contents.folder_rows));
    rebuild_presets(std::move(contents.presets), state);
    return {PanelRefresh::Whole{}};
}

// A hand over any folder or preset row; an arrow everywhere else, including the footer buttons and
// the close box.
CursorKind PresetBrowser::cursor_at(float x, float y) const {
    return folder_row_at(x, y) || preset_row_at(x, y) ? CursorKind::Hand : CursorKind::Arrow;
}
