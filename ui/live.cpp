// The live side of the editor: the TelemetryView the tick fills, and the Editor itself
// (window events through the InputTracker to the bindings, the tick, the action dispatch,
// the overlay stack, then the paint pass: painters per control, damage, paint).
#include "ui/live.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#include <fmt/format.h>

#include "base/fault.h"
#include "core/widget.h"
#include "ui/dropdown.h"
#include "ui/editor.h"
#include "ui/paint.h"
#include "ui/presets/preset_box.h"
#include "ui/tooltip.h"

// Keeps one MeterEntry per Meter control, in layout order, with the entry's source left at its
// defaults.
TelemetryView::TelemetryView(const Layout& layout) {
    for (const ControlDef& c : layout.controls) {
        if (c.kind.tag != ControlKind::Meter) continue;
        MeterEntry e;
        e.control = c.index;
        meters.push_back(e);
    }
}

// Each part (scope, snapshot, frame, meters) bumps its own stamp only when its data changed, so a
// reader can tell new data by comparing stamps.
void TelemetryView::update(TelemetryReader& reader, double now) {
    // Scope.
    if (scope_read != 1 || now - scope_time >= scope_style.read_interval_ms) {
        if (reader.read_scope(scope_buffer)) {
            scope_read = 1;
            scope_time = now;
            ++scope_reads;
            const size_t k = telemetry::find_trigger(scope_buffer, kScopeWindow, scope_style.trigger_threshold);
            // The trigger must leave a whole window after it; any k past size - kScopeWindow
            // faults.
            if (k > scope_buffer.size() - kScopeWindow) {
                fault(fmt::format("scope trigger {} leaves no window of {} samples", k, kScopeWindow));
            }
            const auto window = std::span<const float>(scope_buffer).subspan(k, kScopeWindow);
            // Compared as floats, so a NaN sample always counts as new.
            const bool same = scope_history.size() == kScopeWindow &&
                              std::equal(window.begin(), window.end(), scope_history.begin());
            // An unchanged window keeps its stamp, so scope widgets are not damaged by a reread of
            // the same data.
            if (!same) {
                scope_history.assign(window.begin(), window.end());
                ++scope_stamp;
            }
        }
    }

    // Snapshot.
    const auto words = reader.snapshot();
    // Compares the whole snapshot byte by byte; a copy and a new stamp follow only when some byte
    // differs.
    if (std::memcmp(words.data(), snapshot.data(), sizeof(snapshot)) != 0) {
        snapshot = words;
        ++snapshot_stamp;
    }

    // Frame.
    if (auto f = reader.read_frame()) {
        // A frame is copied and stamped only when the reader has one to give.
        frame.assign(f->begin(), f->end());
        ++frame_stamp;
    }

    // Channel peaks and meter pairs; reading takes them.
    const ChannelWords channels = reader.channel_words();
    for (uint32_t i = 0; i < meter_pairs.size(); ++i) {
        const auto [a, b] = reader.meter_pair(i);
        // The reader's raw words carry float bit patterns; std::bit_cast reinterprets them without
        // conversion.
        meter_pairs[i] = {std::bit_cast<float>(a), std::bit_cast<float>(b)};
    }

    // Meters.
    for (MeterEntry& m : meters) {
        uint64_t count = 2;
        float p0 = 0.0f, p1 = 0.0f;
        // A pair_source of 0 reads the channel peaks with their channel count; another value reads
        // its meter pair.
        if (m.source.pair_source == 0) {
            count = channels.count;
            p0 = std::bit_cast<float>(channels.peaks[0]);
            p1 = std::bit_cast<float>(channels.peaks[1]);
        } else if (m.source.pair < meter_pairs.size()) {
            p0 = meter_pairs[m.source.pair].first;
            p1 = meter_pairs[m.source.pair].second;
        }
        // The reading and the stamp change only when the meter state reports a change.
        if (m.state.update(count, p0, p1, now, meter_style)) {
            m.reading.channels = m.state.channels;
            m.reading.level = m.state.level;
            m.reading.peak = m.state.peak;
            ++m.stamp;
        }
    }
}

// --- the Editor ---

namespace {

// The position of a pointer, wheel or drop event.
std::optional<std::pair<float, float>> position_of(const InputEvent& e) {
    return std::visit(
        [](const auto& k) -> std::optional<std::pair<float, float>> {
            using K = std::decay_t<decltype(k)>;
            // Events without coordinates give none; every other alternative must have x and y
            // members or the lambda would not compile.
            if constexpr (std::is_same_v<K, InputEvent::Left> || std::is_same_v<K, InputEvent::Key> ||
                          std::is_same_v<K, InputEvent::FocusLost> ||
                          std::is_same_v<K, InputEvent::CaptureLost>) {
                return std::nullopt;
            } else {
                return std::pair{k.x, k.y};
            }
        },
        e.kind);
}

bool is_move(const ControlEvent& e) { return e.as<ControlEvent::Move>() != nullptr; }

void trim_journal(EditorState& s) {
    // The journal is trimmed against both cursors, the sending one and the drawing one.
    const uint64_t cursors[] = {s.sent_cursor, s.drawn_cursor};
    s.model.journal().trim(cursors);
}

}  // namespace

CursorKind Editor::kind_cursor(ControlKind::Tag kind) {
    switch (kind) {
        case ControlKind::Knob:
        case ControlKind::Fader:
        case ControlKind::Selector:
            return CursorKind::UpDown;
        case ControlKind::Scope:
        case ControlKind::Meter:
        case ControlKind::Canvas:
            return CursorKind::Arrow;
        case ControlKind::Toggle:
        case ControlKind::Button:
        case ControlKind::Dropdown:
        case ControlKind::Preset:
        case ControlKind::Action:
        case ControlKind::Radio:
        case ControlKind::Tab:
            return CursorKind::Hand;
    }
    // Reached for a tag value outside the cases above.
    return CursorKind::Arrow;
}

// Checks the unread journal, attaches, builds the widgets and compositor, then applies page
// groups. The compositor needs the widgets, and apply_page_groups needs the compositor.
Editor::Editor(EditorState& state, std::unique_ptr<FaceplateProvider> faceplate)
    : layout_(state.layout),
      input_(kDoubleClickMs, kHoverDelayMs, kDragThreshold),
      faceplate_(std::move(faceplate)),
      text_(TextEngine::current()) {
    if (!faceplate_) fault("an editor needs a faceplate provider");
    // What happened before this window is not drawn piece by piece: the first frame is whole.
    const uint32_t count = state.model.param_count();
    // The loop only checks each unread event's param index against the table; an index past it
    // faults.
    state.model.journal().unread(state.drawn_cursor).for_each([&](const ModelEvent& e) {
        if (e.index >= count) fault(fmt::format("journal event for param {} but the table has {}", e.index, count));
    });
    state.editor_attached = true;
    trim_journal(state);

    std::vector<std::unique_ptr<Widget>> widgets;
    build_widgets(state, widgets);
    compositor_ = std::make_unique<Compositor>(*layout_, std::move(widgets));
    theme_ = state.theme;
    // One state per control; paint fills in the ones for damaged controls.
    control_states_.assign(layout_->controls.size(), ControlState{});
    apply_page_groups(state);
}

Editor::~Editor() = default;

// The editor reads the journal while attached; after cancel_gesture (the window closing)
// the EditorState lets its drawing cursor follow the sends. Used again, the editor cannot
// know what changed meanwhile and redraws everything.
void Editor::attach(EditorState& state) {
    // An editor already attached keeps its cursor. Re-attaching skips everything unread, so the
    // whole window is damaged and a draw is due.
    if (state.editor_attached) return;
    state.editor_attached = true;
    state.drawn_cursor = state.model.journal().end_cursor();
    trim_journal(state);
    compositor_->damage_all();
    drawn_ = false;
}

void Editor::tick(EditorState& state, double now) {
    attach(state);
    // Only the first tick mixes the bit pattern of its time into the random seed.
    if (!started_) {
        state.random_seed ^= std::bit_cast<uint64_t>(now);
        started_ = true;
    }
    now_ = now;
    state.last_tick = now;
    // The input tracker may queue timed events (such as hover after its delay) into events_, which
    // run_actions then dispatches.
    input_.tick(now, events_);
    run_actions(state);

    if (state.preset_io) {
        // Drains every finished preset file operation in this tick.
        for (;;) {
            std::optional<PresetIoResult> result = state.preset_io.borrow_mut()->poll();
            if (!result) break;
            switch (result->kind) {
                case PresetIoResult::Opened: state.import_text(result->text); break;
                case PresetIoResult::Exported:
                    state.status = fmt::format("Exported “{}”", result->text);
                    // The export note shows once, with the export's status, and is cleared; a
                    // failure drops it too.
                    if (state.export_note) *state.status += "; " + *state.export_note;
                    state.export_note.reset();
                    break;
                case PresetIoResult::Failed:
                    state.status = result->text;
                    state.export_note.reset();
                    break;
            }
        }
    }

    // A slice of a library import, so the editor keeps painting and taking input meanwhile.
    if (!state.imports.empty()) state.continue_imports(std::chrono::steady_clock::now() + kImportSlice);

    // Only the top overlay ticks. Its bounds are taken first so a response that moves or resizes
    // it damages both the old and the new area.
    if (!overlays_.empty()) {
        const Shared<Panel> top = overlays_.back();
        const Rect before = top.borrow()->bounds();
        OverlayResponse r = top.borrow_mut()->tick(state);
        apply_overlay_response(state, top, before, std::move(r));
    }

    if (shown_status_ && now >= status_expiry_) {
        // Only the text that was shown expires. One set since (earlier in this tick by a
        // file dialog's result or the top panel) is shown by the draw below for its own time.
        if (state.status == shown_status_) state.status.reset();
        shown_status_.reset();
    }
    state.poll_host_values();
    // Telemetry updates only when the host provides a reader.
    if (TelemetryReader* reader = state.host->telemetry()) state.telemetry.update(*reader, now);
    draw(state);
}

void Editor::run_actions(EditorState& state) {
    // A queue of moves alone needs no draw unless one is forced; any other event does.
    bool draw_needed = force_draw_ || std::any_of(events_.begin(), events_.end(), [](const auto& e) { return !is_move(e); });
    const uint64_t journal_end = state.model.journal().end_cursor();
    std::vector<ControlEvent> events;
    // The queue is swapped out so it can be walked while dispatch runs. Its storage is handed back
    // afterwards when nothing new was queued.
    events.swap(events_);
    for (const ControlEvent& e : events) {
        // A press or leave hides a hover tooltip, a hover names its control, and a drag keeps its
        // control for the tooltip until it ends.
        if (e.as<ControlEvent::Press>() || e.as<ControlEvent::Leave>()) hover_control_.reset();
        if (e.as<ControlEvent::Hover>()) hover_control_ = e.control;
        if (e.as<ControlEvent::DragStart>()) drag_control_ = e.control;
        if (e.as<ControlEvent::DragEnd>()) drag_control_.reset();
        binding::dispatch_event(state.bindings, state.model, e.control, e);
        // Edits are flushed after each event, before the next is dispatched.
        state.flush_edits();
    }
    events.clear();
    if (events_.empty()) events_.swap(events);  // keeps the queue's storage

    const std::vector<EditorAction> actions = state.model.take_actions();
    // Queued actions or new journal entries also need a draw.
    draw_needed = draw_needed || !actions.empty() || state.model.journal().end_cursor() != journal_end;
    for (const EditorAction& a : actions) run_action(state, a);
    if (draw_needed) draw(state);
}

void Editor::run_action(EditorState& state, const EditorAction& a) {
    switch (a.kind) {
        case EditorActionKind::ValuePopup: {
            // The popup is built at the compositor's current scale.
            List popup = dropdown::value_popup(state, a.control, a.param, compositor_->scale());
            open_overlay(state, Shared<List>::make(std::move(popup)));
            break;
        }
        case EditorActionKind::PresetBrowser:
            if (Shared<Panel> browser = state.open_preset_browser()) open_overlay(state, std::move(browser));
            break;
        case EditorActionKind::WidgetAction: {
            // The first builder registered for the control is used; with none the action does
            // nothing.
            const auto builder = std::find_if(state.action_builders.begin(), state.action_builders.end(),
                                              [&](const auto& b) { return b.first == a.control; });
            if (builder == state.action_builders.end()) break;
            if (Shared<Panel> panel = builder->second(state)) open_overlay(state, std::move(panel));
            break;
        }
        case EditorActionKind::SelectTabPage: {
            if (a.control >= layout_->controls.size())
                fault(fmt::format("no control {}: the layout has {}", a.control, layout_->controls.size()));
            const ControlDef& c = layout_->controls[a.control];
            // Only Tab controls select a page, in the page group named by the control; other kinds
            // are ignored.
            if (c.kind.tag != ControlKind::Tab) break;
            if (const auto group = layout_->page_group_by_name(c.kind.group)) state.select_page(*group, c.kind.page());
            break;
        }
        case EditorActionKind::PresetStep:
            // A non-zero direction steps one way and zero the other; a failure puts its error in
            // the status.
            if (Status s = state.step_preset(a.direction != 0); !s) state.status = s.error();
            break;
        case EditorActionKind::Save: {
            const std::optional<Status> saved = state.save_current();
            // An empty result opens the Save As dialog instead; a Status reports either the saved
            // name or its error.
            if (!saved)
                save_as(state);
            else if (*saved)
                state.status = fmt::format("Saved “{}”", state.preset_name.value_or(""));
            else
                state.status = saved->error();
            break;
        }
        case EditorActionKind::SaveAs: save_as(state); break;
        case EditorActionKind::Init: state.init_preset(); break;
        case EditorActionKind::Random: state.random_preset(); break;
        // Its result is discarded.
        case EditorActionKind::GainFromMeter: (void)state.set_gain_from_meter(a.meter_slot, a.param, a.level_db); break;
    }
}

void Editor::on_window_event(EditorState& state, const InputEvent& e) {
    attach(state);
    drawn_ = false;
    now_ = e.time;
    state.last_tick = e.time;
    const auto at = position_of(e);
    // These three events always carry coordinates, so at is present here.
    if (e.as<InputEvent::ButtonDown>() || e.as<InputEvent::ButtonUp>() || e.as<InputEvent::Moved>()) {
        state.pointer_inside = 1;
        state.pointer = {at->first, at->second};
    } else if (e.as<InputEvent::Left>()) {
        state.pointer_inside = 0;
    }

    // Dropped files the state imports are drawn and go no further; other drops fall through to
    // overlays or controls.
    if ((e.as<InputEvent::FilesDropped>() || e.as<InputEvent::ItemsDropped>()) && state.import_dropped_files(e)) {
        draw(state);
        return;
    }

    // While an overlay is open it takes every event, and the controls below see none.
    if (!overlays_.empty()) {
        const Shared<Panel> top = overlays_.back();
        const Rect before = top.borrow()->bounds();
        // inside uses the bounds from before delivery, the same bounds apply_overlay_response
        // damages.
        const bool inside = at && before.contains(at->first, at->second);
        const auto deliver = [&] {
            OverlayResponse r = top.borrow_mut()->on_event(e, state);
            apply_overlay_response(state, top, before, std::move(r));
        };
        if (e.as<InputEvent::ButtonDown>()) {
            // A press outside the top panel closes it and is consumed.
            if (inside)
                deliver();
            else
                close_overlay();  // the press goes nowhere else
        } else if (e.as<InputEvent::ButtonUp>() || e.as<InputEvent::Moved>() || e.as<InputEvent::CaptureLost>()) {
            // Releases, moves and capture losses reach the panel wherever they are, so a drag
            // begun inside it can end outside.
            deliver();  // a drag in the panel ends on its release or on the capture's loss
        } else if (e.as<InputEvent::Wheel>()) {
            if (inside) deliver();
        } else if (const auto* key = e.as<InputEvent::Key>()) {
            // Only Escape pressed down closes; any other key event, a release of Escape included,
            // goes to the panel.
            if (key->code == KeyCode::Escape && key->is_down)
                close_overlay();
            else
                deliver();
        }
        draw(state);
        return;
    }

    // Anything but a release or a key hides a hover tooltip; force_draw_ makes run_actions draw
    // even if only moves follow.
    if (!e.as<InputEvent::ButtonUp>() && !e.as<InputEvent::Key>()) {
        if (hover_control_) force_draw_ = true;  // the tooltip goes at once
        hover_control_.reset();
    }
    input_.handle(e, layout_->controls, events_);
    run_actions(state);
}

CursorKind Editor::cursor_at(const EditorState& state) const {
    if (!overlays_.empty()) {
        const auto top = overlays_.back().borrow();
        const float x = state.pointer.x, y = state.pointer.y;
        // With an overlay open, only the top panel sets the cursor, and only while the pointer is
        // in the window and inside its bounds.
        if (state.pointer_inside == 1 && top->bounds().contains(x, y)) return top->cursor_at(x, y);
        return CursorKind::Arrow;
    }
    // A pressed control outranks the hovered one.
    std::optional<uint16_t> c = input_.pressed();
    if (!c) c = input_.hovered();
    if (!c) return CursorKind::Arrow;
    if (*c >= state.bindings.size() || *c >= layout_->controls.size())
        fault(fmt::format("no control {}: there are {} bindings", *c, state.bindings.size()));
    // A binding's own cursor wins over the default for the control's kind.
    if (const auto k = state.bindings[*c]->cursor()) return *k;
    return kind_cursor(layout_->controls[*c].kind.tag);
}

bool Editor::overlay_wants_keys() const { return !overlays_.empty() && overlays_.back().borrow()->wants_keys(); }

// Opening the first overlay ends any gesture and sends a synthetic Left so controls drop hover and
// press, and runs the events that result. Overlays stacked on top skip this.
void Editor::open_overlay(EditorState& state, Shared<Panel> panel) {
    if (!panel) return;
    if (overlays_.empty()) {
        input_.cancel(events_);
        InputEvent left{InputEvent::Left{}, now_};
        input_.handle(left, layout_->controls, events_);
        run_actions(state);
        hover_control_.reset();
        drag_control_.reset();
    }
    push_overlay(std::move(panel));
    show_tooltip();
}

void Editor::push_overlay(Shared<Panel> panel) {
    drawn_ = false;
    // Panels are drawn opaque only when the theme's background alpha is 255.
    const bool opaque = Theme::alpha(theme_.colour(Theme::Background)) == 255;
    compositor_->push_overlay(std::make_unique<PanelOverlay>(panel, opaque));
    overlays_.push_back(std::move(panel));
    tooltip_.text.reset();
}

// Keeps the compositor's layers in step with overlays_ by popping both, and clears the tooltip
// layer.
void Editor::close_overlay() {
    if (overlays_.empty()) return;
    overlays_.pop_back();
    drawn_ = false;
    tooltip_.text.reset();
    compositor_->pop_overlay();
    compositor_->set_top_overlay(nullptr);
}

void Editor::apply_overlay_response(EditorState&, const Shared<Panel>& top, const Rect& before,
                                    OverlayResponse r) {
    if (r.as<OverlayResponse::None>()) return;
    // Damaging the bounds both before and after clears the area a panel left when it moved or
    // resized.
    if (r.as<OverlayResponse::Redraw>()) {
        const Rect after = top.borrow()->bounds();
        damage_rect(before);
        damage_rect(after);
    } else if (const auto* d = r.as<OverlayResponse::Damage>()) {
        for (const Rect& rect : d->rects) damage_rect(rect);
    } else if (r.as<OverlayResponse::Close>()) {
        close_overlay();
    } else if (auto* push = std::get_if<OverlayResponse::Push>(&r.kind)) {
        // The panel below is damaged, then the new one is stacked above it.
        damage_rect(before);
        push_overlay(std::move(push->panel));
        show_tooltip();
    } else if (auto* replace = std::get_if<OverlayResponse::Replace>(&r.kind)) {
        close_overlay();
        push_overlay(std::move(replace->panel));
        show_tooltip();
    }
}

// Rebuilds every overlay layer, so a theme change updates each panel's opacity.
void Editor::sync_overlays() {
    const bool opaque = Theme::alpha(theme_.colour(Theme::Background)) == 255;
    std::vector<std::unique_ptr<Overlay>> layers;
    layers.reserve(overlays_.size());
    for (const Shared<Panel>& cell : overlays_) layers.push_back(std::make_unique<PanelOverlay>(cell, opaque));
    compositor_->set_overlays(std::move(layers));
}

// The dialog is 520 × 320, shrunk to leave 8 px on each side and centred at whole pixels. A 600 ×
// 300 window gives 520 × 284 at (40, 8); a NaN size keeps the default size.
Rect Editor::save_as_rect(float width, float height) {
    float w = 520, h = 320;
    if (!std::isnan(width - 16) && !std::isnan(height - 16)) {
        w = std::min(w, width - 16);
        h = std::min(h, height - 16);
    }
    return {std::round((width - w) * 0.5f), std::round((height - h) * 0.5f), w, h};
}

void Editor::save_as(EditorState& state) {
    if (Shared<Panel> dialog = state.save_as_dialog(save_as_rect(layout_->width, layout_->height), std::nullopt))
        open_overlay(state, std::move(dialog));
}

// Only groups both the layout and the state know are applied; unchanged pages are skipped, and the
// tabs of changed groups are damaged.
void Editor::apply_page_groups(EditorState& state) {
    const size_t groups = std::min(layout_->page_groups.size(), state.pages.size());
    for (size_t g = 0; g < groups; ++g) {
        if (g > 0xFFFF) fault("page groups fit u16");
        const uint16_t group = uint16_t(g), page = state.pages[g];
        if (page == compositor_->shown_pages()[g]) continue;
        compositor_->set_page(group, page);
        for (const ControlDef* tab : layout_->group_tabs(group)) compositor_->damage_control(tab->index);
    }
    input_.sync_pages(layout_->controls, compositor_->shown_pages());
}

void Editor::set_scale(float scale) {
    // A pointer that stays put has another logical position at the new scale: a rest's
    // tooltip goes with the old scale (a drag's follows its control), and the highlight
    // moves to what is under the pointer now, with the next events and draw.
    if (scale != compositor_->scale()) {
        // The ratio of the old scale to the new one lets the tracker rebase its logical positions.
        input_.rebase(layout_->controls, compositor_->scale() / scale, events_);
        hover_control_.reset();
    }
    drawn_ = false;
    compositor_->set_scale(scale);
    tooltip_.text.reset();
    compositor_->set_top_overlay(nullptr);
}

void Editor::set_badge_text(std::optional<std::string> text) { compositor_->set_badge(std::move(text)); }

// Ends any gesture, runs the resulting events, then detaches so the next attach redraws
// everything.
void Editor::cancel_gesture(EditorState& state) {
    attach(state);
    drawn_ = false;
    input_.cancel(events_);
    run_actions(state);
    // The window is closing: nothing reads the journal for drawing any more.
    state.editor_attached = false;
}

// Logical rects are turned into device rects at the current scale before the compositor sees them.
void Editor::damage_rect(const Rect& r) { compositor_->add_damage(layout::device_rect(r, compositor_->scale())); }

// --- the Editor's paint pass: painters per control, damage from the EditorState's
// changes, and the paint itself ---

void Editor::build_widgets(EditorState& state, std::vector<std::unique_ptr<Widget>>& widgets) {
    std::vector<Shared<RasterCache>> caches;  // one per skin, shared by its controls
    widgets.reserve(layout_->controls.size());
    const auto wrap = [&](uint16_t control, Shared<LiveWidget> cell) {
        if (!cell) fault(fmt::format("control {} got no widget from its factory", control));
        live_widgets_.emplace_back(control, cell);
        widgets.push_back(std::make_unique<SharedWidget>(std::move(cell)));
    };
    for (const ControlDef& def : layout_->controls) {
        const auto factory = std::find_if(state.widget_factories.begin(), state.widget_factories.end(),
                                          [&](const auto& f) { return f.first == def.index; });
        if (factory != state.widget_factories.end()) {
            wrap(def.index, factory->second(state));
            continue;
        }
        switch (def.kind.tag) {
            case ControlKind::Dropdown: {
                std::vector<std::string> labels;
                if (def.index < state.bindings.size()) {
                    const auto params = state.bindings[def.index]->params();
                    // The labels come from the first bound param's spec; with no binding or no
                    // params the dropdown gets none.
                    if (!params.empty()) labels = dropdown::choice_labels(state.model.spec(params.front()));
                }
                widgets.push_back(std::make_unique<Dropdown>(std::move(labels)));
                break;
            }
            case ControlKind::Preset: wrap(def.index, preset_box_widget(text_)); break;
            case ControlKind::Scope:
                wrap(def.index, Shared<ScopeWidget>::make(state.telemetry.scope_style, Shared<std::vector<float>>::make()));
                break;
            case ControlKind::Meter:
                wrap(def.index,
                     Shared<MeterWidget>::make(state.telemetry.meter_style, Shared<MeterReading>::make(), def.index));
                break;
            case ControlKind::Canvas:
                fault(fmt::format("control \"{}\" has nothing to paint it: give it a widget with EditorState::set_widget",
                                  EditorState::control_id(def)));
            default: widgets.push_back(widget::skin_widget(def, caches)); break;
        }
    }
}

// A new or changed status restarts its display time; the same text keeps its expiry.
void Editor::update_status(const EditorState& state) {
    if (!state.status) {
        shown_status_.reset();
    } else if (!shown_status_ || *shown_status_ != *state.status) {
        shown_status_ = state.status;
        status_expiry_ = now_ + kStatusMs;
    }
}

// Works out damage and the tooltip without painting. status_changed is taken before update_status
// copies the status.
void Editor::draw(EditorState& state) {
    const bool status_changed = state.status != shown_status_;
    update_status(state);
    force_draw_ = false;

    if (state.theme != theme_) {
        theme_ = state.theme;
        sync_overlays();
        compositor_->damage_all();
    }

    bool refresh = false;  // the tooltip's value may have changed
    const auto& param_controls = state.param_controls;
    // Each unread journal event damages every control bound to its param and may change the
    // tooltip's value.
    state.model.journal().unread(state.drawn_cursor).for_each([&](const ModelEvent& e) {
        if (e.index >= param_controls.size())
            fault(fmt::format("journal event for param {} but {} params have controls", e.index, param_controls.size()));
        for (uint16_t c : param_controls[e.index]) compositor_->damage_control(c);
        refresh = true;
    });
    trim_journal(state);

    if (state.pages_changed) {
        state.pages_changed = false;
        apply_page_groups(state);
    }

    // When the hovered, pressed or focused control changes, both the old and the new control are
    // damaged.
    const auto follow = [&](std::optional<uint16_t>& shown, std::optional<uint16_t> now) {
        if (shown == now) return;
        if (shown) compositor_->damage_control(*shown);
        if (now) compositor_->damage_control(*now);
        shown = now;
    };
    follow(shown_hover_, input_.hovered());
    follow(shown_press_, input_.pressed());
    follow(shown_focus_, input_.focused());

    // A live widget that reports a change is damaged, and refreshes the tooltip when the tooltip
    // is on its control.
    for (const auto& [control, cell] : live_widgets_) {
        if (!cell.borrow_mut()->update(state)) continue;
        compositor_->damage_control(control);
        if (tooltip_.text && tooltip_.control == control) refresh = true;
    }

    // Each panel may ask to be wholly damaged or to damage listed rects.
    for (const Shared<Panel>& cell : overlays_) {
        PanelRefresh r = cell.borrow_mut()->refresh(state);
        if (std::holds_alternative<PanelRefresh::Whole>(r.kind)) {
            damage_rect(cell.borrow()->bounds());
        } else if (const auto* rects = std::get_if<PanelRefresh::Rects>(&r.kind)) {
            for (const Rect& rect : rects->rects) damage_rect(rect);
        }
    }

    update_tooltip(state, refresh || status_changed);
    drawn_ = true;
}

void Editor::update_tooltip(const EditorState& state, bool refresh) {
    const auto remove = [&] {
        if (!tooltip_.text) return;
        tooltip_.text.reset();
        show_tooltip();
    };
    if (!overlays_.empty()) return remove();
    // The tooltip follows a dragged control first, then the hovered control if the input still
    // hovers it, then the status callout.
    std::optional<uint16_t> candidate = drag_control_;
    if (!candidate && hover_control_ && hover_control_ == input_.hovered()) candidate = hover_control_;
    if (!candidate) candidate = status_callout(state);
    if (!candidate) return remove();
    const float scale = compositor_->scale();
    const bool same_place = tooltip_.text && tooltip_.control == *candidate && tooltip_.scale == scale;
    // The same control at the same scale is left alone unless its value may have changed.
    if (same_place && !refresh) return;
    std::optional<std::string> text = state.hover_text(*candidate);
    if (!text) return remove();
    if (same_place && *tooltip_.text == *text) return;
    // A tooltip showing the status text gets more lines.
    const bool status = state.status && *text == *state.status;
    tooltip_ = {std::move(text), *candidate, scale, status};
    show_tooltip();
}

// Uses the first Preset control on a shown page. When that box shows the status whole there is no
// callout.
std::optional<uint16_t> Editor::status_callout(const EditorState& state) const {
    if (!state.status) return {};
    for (const ControlDef& def : layout_->controls) {
        if (def.kind.tag != ControlKind::Preset || !layout::is_shown(def, compositor_->shown_pages())) continue;
        if (PresetBox::shows_whole(text_, *state.status, def.rect)) return {};
        return def.index;
    }
    return {};
}

void Editor::show_tooltip() {
    if (!tooltip_.text) {
        compositor_->set_top_overlay(nullptr);
        return;
    }
    if (tooltip_.control >= layout_->controls.size())
        fault(fmt::format("no control {}: the layout has {}", tooltip_.control, layout_->controls.size()));
    const ControlDef& c = layout_->controls[tooltip_.control];
    auto tip = std::make_unique<Tooltip>(
        Tooltip::layout(*tooltip_.text, c.rect, layout_->width, layout_->height, tooltip_.scale, text_,
                        tooltip_.status ? kStatusTooltipLines : 1));
    compositor_->set_top_overlay(std::move(tip));
}

ControlState Editor::control_state(const EditorState& state, const ControlDef& def) const {
    // The binding's view gives the value; the hover, press and focus flags come from what draw
    // last followed.
    ControlState s = state.bindings[def.index]->view(state.model);
    s.hovered = shown_hover_ == def.index;
    s.pressed = shown_press_ == def.index;
    s.focused = shown_focus_ == def.index;
    if (def.kind.tag == ControlKind::Tab) s.selected = layout_->tab_selected(def, state.pages);
    return s;
}

// True when a draw is due for any input paint depends on.
bool Editor::draw_pending(const EditorState& state) const {
    return !drawn_ || state.model.journal().end_cursor() != state.drawn_cursor || state.pages_changed ||
           state.theme != theme_ || state.status != shown_status_;
}

std::span<const DeviceRect> Editor::paint(EditorState& state, canvas::PixmapMut target) {
    attach(state);
    if (draw_pending(state)) draw(state);
    compositor_->collect_damage();
    // Only damaged controls get fresh states; the others keep their last ones.
    for (const ControlDef& def : layout_->controls) {
        if (!compositor_->is_control_damaged(def.index)) continue;
        if (def.index >= state.bindings.size())
            fault(fmt::format("control {} has no binding: there are {}", def.index, state.bindings.size()));
        if (def.index >= control_states_.size())
            fault(fmt::format("control {} has no state: there are {}", def.index, control_states_.size()));
        control_states_[def.index] = control_state(state, def);
    }
    return paint::with_theme(state.theme, *compositor_, target, *faceplate_, control_states_);
}
