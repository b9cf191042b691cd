/*
 * Implements EditorState. The constructor checks that the layout, bindings and parameter table
 * agree and faults on the first mismatch. It then builds the parameter-to-controls map and sends
 * page 0 for every page group. flush_edits is how Model journal events become LinkMessages; host
 * polling, loaded state, undo, redo and meter-set gain all end by calling it. state_strings writes
 * the shown pages and the preset identity as key/value pairs, and restore_strings reads them back.
 * It also defines each thread's Theme.
 */
#include "ui/editor.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "base/fault.h"

namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// A decimal page number that fits u16, optionally after one "+".
std::optional<uint16_t> parse_page(std::string_view text) {
    // Only one leading "+" is dropped: "+12" gives 12, while "++3", "-1", "12a" and "70000" give
    // none.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint32_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(v);
}

}  // namespace

Theme& Theme::current() {
    // Each thread gets its own Theme, built from the defaults on its first call.
    thread_local Theme theme;
    return theme;
}

EditorState::EditorState(const Layout& layout_, ParamTable params, Bindings bindings_,
                         std::unique_ptr<HostLink> host_)
    : telemetry(layout_), model(params), bindings(std::move(bindings_)), layout(&layout_), host(std::move(host_)) {
    if (!host) fault("an EditorState needs a HostLink");
    // Counts are checked before any per-control lookup; a missing binding is caught separately
    // below.
    if (bindings.size() != layout->controls.size()) {
        fault(fmt::format("one binding per control is required: {} bindings for {} controls", bindings.size(),
                          layout->controls.size()));
    }

    for (const ControlDef& c : layout->controls) {
        if (c.index >= bindings.size() || !bindings[c.index]) {
            fault(fmt::format("control {} has no binding: there are {} bindings", control_id(c), bindings.size()));
        }
        Binding& b = *bindings[c.index];
        // Faults only on an error status, with the control's id in front of the message.
        auto fail = [&](const Status& s) {
            if (!s) fault(fmt::format("control \"{}\" {}", control_id(c), s.error()));
        };
        // Every parameter index is range-checked here, which the param_controls indexing below
        // relies on.
        for (uint32_t p : b.params()) fail(binding::param_in_range(p, params));
        fail(b.validate(c, params, *layout));
    }

    param_controls.resize(params.size());
    for (const ControlDef& c : layout->controls) {
        for (uint32_t p : bindings[c.index]->params()) param_controls[p].push_back(c.index);
    }

    for (size_t g = 0; g < layout->page_groups.size(); ++g) {
        if (g > 0xFFFF) fault("page groups fit u16");
        // The group index is checked before the cast. Every group starts on page 0, matching
        // `pages` below.
        send(LinkMessage::page_selection(static_cast<uint16_t>(g), 0));
    }
    pages.assign(layout->page_groups.size(), 0);

    // Both cursors start at the journal's end, so events from before construction are never sent.
    sent_cursor = model.journal().end_cursor();
    drawn_cursor = sent_cursor;
}

void EditorState::set_widget(uint16_t control, WidgetFactory factory) {
    // Leaves one factory per control; a replaced one moves to the end.
    std::erase_if(widget_factories, [&](const auto& entry) { return entry.first == control; });
    widget_factories.emplace_back(control, std::move(factory));
}

void EditorState::set_presets(std::unique_ptr<PresetStore> store, std::span<const FactoryPreset> factory) {
    presets.reset();  // the earlier cell goes first
    presets = EditorPresets{SharedPresetStore::wrap(std::move(store)), factory};
}

void EditorState::flush_edits() {
    const uint32_t count = model.param_count();
    bool value_sent = false;
    model.journal().unread(sent_cursor).for_each([&](const ModelEvent& e) {
        // Host-sourced events are skipped so that host values are not sent back to the host.
        if (e.source == EditSource::Host) return;
        if (e.index >= count) {
            fault(fmt::format("journal event for param {} but the table has {}", e.index, count));
        }
        switch (e.kind) {
            case ModelEventKind::Value:
                send(LinkMessage::value_of(e.index, e.value));
                value_sent = true;
                break;
            case ModelEventKind::GestureBegin:
                send(LinkMessage::gesture_begin(e.index));
                break;
            case ModelEventKind::GestureEnd:
                send(LinkMessage::gesture_end(e.index));
                break;
        }
        // Set for gesture events too, not only value changes.
        edits_sent = true;
    });
    // Only a value edit outside apply_preset marks the preset modified.
    if (value_sent && !applying_preset && !preset_modified) preset_modified = true;
    if (!editor_attached) drawn_cursor = sent_cursor;
    const uint64_t cursors[] = {sent_cursor, drawn_cursor};
    // trim is given both readers' positions.
    model.journal().trim(cursors);
}

size_t EditorState::poll_host_values() {
    std::vector<std::pair<uint32_t, float>> changed;
    // Values are collected first and loaded after poll returns, so the Model does not change while
    // the host link is being polled.
    host->poll([&](uint32_t index, float value) { changed.emplace_back(index, value); });
    for (const auto& [index, value] : changed) model.load_values(index, value);
    // The loaded values are host-sourced and so are not sent back; the flush still sends any
    // editor edits waiting in the journal.
    flush_edits();
    return changed.size();
}

void EditorState::apply_loaded_values(std::span<const std::pair<uint32_t, float>> values) {
    model.load_values(values);
    flush_edits();
    const std::vector<float> all = model.values();
    // The audio side gets every value, not only the loaded ones.
    host->push_values(all);
    // The audio side ends every host gesture at the reload; a drag that goes on gets
    // a gesture of its own for the rest of its values.
    for (uint32_t i = 0; i < model.param_count(); ++i)
        if (model.gesture(i).owner == EditSource::Editor) send(LinkMessage::gesture_begin(i));
    // Set even when the journal held nothing, so the plug-in still asks the host to flush after a
    // load.
    edits_sent = true;
}

bool EditorState::undo() {
    const bool done = model.undo();
    flush_edits();
    return done;
}

bool EditorState::redo() {
    const bool done = model.redo();
    flush_edits();
    return done;
}

StatePairs EditorState::state_strings() const {
    StatePairs out;
    // Uses only the groups present in both the layout and `pages`.
    const size_t groups = std::min(layout->page_groups.size(), pages.size());
    for (size_t g = 0; g < groups; ++g) {
        // A group named "main" showing page 2 gives ("page.main", "2").
        out.emplace_back(fmt::format("page.{}", layout->page_groups[g].name), fmt::format("{}", pages[g]));
    }
    if (preset_name) out.emplace_back("preset.name", *preset_name);
    if (preset_comment) out.emplace_back("preset.comment", *preset_comment);
    switch (preset_place.kind) {
        case PresetPlace::Factory:
            // A place without a folder is written as just "factory:" or "user:".
            out.emplace_back("preset.place", "factory:" + preset_place.folder.value_or(""));
            break;
        case PresetPlace::User:
            out.emplace_back("preset.place", "user:" + preset_place.folder.value_or(""));
            break;
        case PresetPlace::Nowhere:
            break;
    }
    // Written only when set; restore_strings takes an absent key as false.
    if (preset_modified) out.emplace_back("preset.modified", "1");
    return out;
}

void EditorState::restore_strings(std::span<const std::pair<std::string, std::string>> pairs) {
    // A state that lacks these keys leaves no earlier identity behind.
    preset_comment.reset();
    preset_name.reset();
    preset_place = PresetPlace::nowhere();
    preset_modified = false;

    constexpr std::string_view kFactory = "factory:", kUser = "user:", kPage = "page.";
    for (const auto& [key, value] : pairs) {
        if (key == "preset.name") {
            preset_name = value;
        } else if (key == "preset.comment") {
            preset_comment = value;
        } else if (key == "preset.place") {
            const std::string_view v = value;
            // An unknown prefix, or a factory folder no preset has, leaves the place nowhere.
            preset_place = PresetPlace::nowhere();
            if (starts_with(v, kFactory)) {
                const std::string_view folder = v.substr(kFactory.size());
                if (presets) {
                    // A factory place is accepted only when presets are installed and some factory
                    // preset has that folder.
                    for (const FactoryPreset& f : presets->factory) {
                        if (f.folder == folder) {
                            preset_place = PresetPlace::factory(std::string(folder));
                            break;
                        }
                    }
                }
            } else if (starts_with(v, kUser)) {
                const std::string_view folder = v.substr(kUser.size());
                // "user:" with nothing after it is the root folder.
                preset_place = folder.empty() ? PresetPlace::user(std::nullopt)
                                              : PresetPlace::user(std::string(folder));
            }
        } else if (key == "preset.modified") {
            // Any value other than "1" reads as false.
            preset_modified = value == "1";
        } else if (starts_with(key, kPage)) {
            const auto group = layout->page_group_by_name(std::string_view(key).substr(kPage.size()));
            const auto page = parse_page(value);
            // An unknown group, a malformed number or a page past the group is skipped, so
            // select_page's faults cannot fire from stored state.
            if (group && page && *page < layout->page_groups[*group].pages.size()) select_page(*group, *page);
        }
    }
}

void EditorState::select_page(uint16_t group, uint16_t page) {
    if (group >= layout->page_groups.size() || group >= pages.size()) {
        fault(fmt::format("no page group {}: the layout has {}", group, layout->page_groups.size()));
    }
    const PageGroup& g = layout->page_groups[group];
    if (page >= g.pages.size()) fault(fmt::format("page group {} has no page {}", g.name, page));
    // Choosing the shown page again sends nothing and leaves pages_changed alone.
    if (pages[group] == page) return;
    pages[group] = page;
    pages_changed = true;
    send(LinkMessage::page_selection(group, page));
}

bool EditorState::set_gain_from_meter(uint64_t slot, uint32_t param, float level_db) {
    if (slot >= telemetry.meter_pairs.size()) return false;
    const auto [a, b] = telemetry.meter_pairs[slot];
    // The larger reading of the pair. A NaN first value yields the second; a NaN second value
    // yields the first.
    const float r = std::isnan(a) ? b : (b > a ? b : a);
    // A reading of 0.001 or less is refused, since dividing by it would give a huge gain.
    if (std::isnan(r) || r <= 0.001f || param >= model.param_count()) return false;
    // The linear target over the reading: -6 dB is about 0.501, and over a reading of 0.5 gives
    // about 1.002 before sanitize limits it to the parameter's range.
    const float v = model.spec(param).sanitize(std::pow(10.0f, level_db / 20.0f) / r);
    EditContext ctx = model.edit(EditSource::Editor);
    ctx.begin_gesture(param);
    ctx.set_value(param, v);
    ctx.end_gesture(param);
    flush_edits();
    return true;
}

std::string EditorState::control_id(const ControlDef& control) {
    if (control.kind.tag == ControlKind::Radio) {
        return fmt::format("radio.{}.{}", control.kind.group, control.kind.value);
    }
    return fmt::format("{}.{}", control.kind.name(), control.name);
}

std::optional<std::string> EditorState::hover_text(uint16_t control) const {
    if (control >= layout->controls.size() || control >= bindings.size()) {
        fault(fmt::format("no control {}: the layout has {}", control, layout->controls.size()));
    }
    const Binding& b = *bindings[control];
    if (auto text = b.tooltip_text(model)) return text;
    // A status in the box is read whole here (the box may cut it); else the comment.
    if (layout->controls[control].kind.tag == ControlKind::Preset) return status ? status : preset_comment;
    const auto params = b.params();
    if (params.empty()) return std::nullopt;
    const ParamSpec& spec = model.spec(params.front());
    // The first parameter's name and value text, two spaces apart.
    return fmt::format("{}  {}", spec.name, spec.value_text(model.value(params.front())));
}
