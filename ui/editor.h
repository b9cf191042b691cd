// EditorState: everything about the editor that must outlive its windows: the Model,
// one Binding per control, the parameter-to-controls map, widget factories, shown
// pages, the HostLink, the journal cursors, the Theme, the TelemetryView, the current
// preset's identity and the services an open window installs.
//
//   1. the product builds it once per instance (EditorState(layout, params, bindings,
//      host), then set_widget per canvas control); the plug-in keeps it in a Shared cell;
//   2. the plug-in: poll_host_values on its timer and around state and value calls,
//      apply_loaded_values + restore_strings at a state load, state_strings at a save,
//      reads and clears edits_sent to ask the host for a parameter flush;
//   3. each window installs its services and builds an Editor, which routes control
//      events to the bindings and calls flush_edits after each.
// Main thread only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/cell.h"
#include "base/result.h"
#include "bridge/native.h"
#include "core/compositor.h"
#include "core/input.h"
#include "core/layout.h"
#include "model/controller.h"
#include "model/model.h"
#include "model/param.h"
#include "platform/files/files.h"
#include "ui/clipboard.h"
#include "ui/live.h"
#include "ui/panel.h"
#include "ui/presets/library.h"
#include "ui/presets/preset_io.h"
#include "ui/presets/presets.h"
#include "text/text.h"
#include "ui/prompt.h"
#include "ui/widget.h"

// The ten colours of the generic widgets, dialogs, tooltips and the preset browser.
// Each is a packed RGBA word whose bytes in memory are R, G, B, A (the little-endian
// word is A<<24 | B<<16 | G<<8 | R).
struct Theme {
    enum Role : size_t {
        Background = 0,
        Border = 1,
        Text = 2,
        DimText = 3,
        Label = 4,
        HoverFill = 5,
        Accent = 6,
        ErrorColour = 7,
        FaintFill = 8,
        FaintFillStrong = 9,
    };

    std::array<uint32_t, 10> colours = {
        0xFF1B1818, 0x5ADCDCDC, 0xFFEDEDED, 0x60EDEDED, 0xFFBAB4B4,
        0x12FFFFFF, 0x962E26E2, 0xFF606BFF, 0x0EFFFFFF, 0x46FFFFFF,
    };

    static Theme defaults() { return {}; }
    // [main-thread] The calling thread's theme, which painters read; made from the
    // defaults on first use. The render pass swaps its colours for one pass.
    static Theme& current();

    uint32_t colour(size_t role) const { return colours.at(role); }
    static constexpr uint8_t red(uint32_t c) { return uint8_t(c); }
    static constexpr uint8_t green(uint32_t c) { return uint8_t(c >> 8); }
    static constexpr uint8_t blue(uint32_t c) { return uint8_t(c >> 16); }
    static constexpr uint8_t alpha(uint32_t c) { return uint8_t(c >> 24); }

    friend bool operator==(const Theme&, const Theme&) = default;
};

// What the product's randomiser hook gives for a random preset.
struct RandomPreset {
    std::vector<float> values;  // plain values in table order
    std::string name;
    std::optional<std::string> note;
    std::optional<std::string> label;  // for the comment
};
// generator: the u64 state, which the hook advances; then current values and defaults.
using Randomiser =
    std::function<RandomPreset(uint64_t& generator, std::span<const float> values, std::span<const float> defaults)>;
// A 25-bit seed code to its class.
using SeedClassifier = std::function<uint64_t(uint32_t code)>;

// The store and the static factory list given by set_presets.
struct EditorPresets {
    SharedPresetStore store;
    std::span<const FactoryPreset> factory;
};

// An import under way, a slice of it on every editor tick: a dropped file read and
// checked a piece at a time, its text parsed, then a library's presets saved.
struct PendingImport {
    std::optional<SharedPresetStore> store;  // the cell the saves began on, kept alive for them
    std::string text;
    std::optional<PresetFileReader> file;   // a dropped file still being read
    std::optional<LibraryReader> reader;    // the text being parsed; views into `text`
    std::optional<LibraryImport> work;      // the presets being saved
    std::chrono::steady_clock::time_point shown{};  // when the progress was last put in the status
};

using StatePairs = std::vector<std::pair<std::string, std::string>>;

class EditorState {
public:
    // [main-thread] Faults on an inconsistent description: a binding count other than
    // the control count, a binding that names a parameter past the table or does not
    // fit its control (`control "<id>" <message>`), more than 65536 page groups.
    // Sends the first page of every page group; the journal cursors start at its end.
    EditorState(const Layout& layout, ParamTable params, Bindings bindings, std::unique_ptr<HostLink> host);

    EditorState(EditorState&&) = default;
    EditorState& operator=(EditorState&&) = default;

    // [main-thread] all below.
    // Replaces the factory the control had.
    void set_widget(uint16_t control, WidgetFactory factory);
    // Each replaces (and releases) the previous service.
    void set_prompt_opener(Shared<TextPrompt> opener) { prompt_opener = std::move(opener); }
    void set_clipboard(Shared<ClipboardReader> reader) { clipboard = std::move(reader); }
    void set_preset_io(Shared<PresetIo> io) { preset_io = std::move(io); }
    // Wraps the store in a new shared cell, releasing any earlier one.
    void set_presets(std::unique_ptr<PresetStore> store, std::span<const FactoryPreset> factory);
    void set_status_text(std::string text) { status = std::move(text); }

    // --- Preset actions (ui/presets.cpp). Every preset reaches the parameters through
    // apply_preset; each operation leaves the outcome or an error text for the caller,
    // and the import ones put theirs into the status text.
    // Every parameter to its default; no name, comment or place.
    void init_preset();
    // The preset's values (defaults for what it lacks) as one undo group of gestured
    // edits after a preset-load notice; names the current preset, clears modified and the
    // random note. The caller sets preset_place.
    void apply_preset(const Preset& preset);
    // The next or previous entry of the factory list and then the user folders, wrapping
    // at both ends; an error text ("No presets yet", "“name” has gone", "“name”: ...").
    Status step_preset(bool forward);
    // The product's name and version, when both are set; presets and libraries are
    // checked against it and written with it.
    std::optional<ProductIdentity> product_identity() const;
    // The current values under the name, with the product identity and the comment.
    Preset current_preset(std::string name) const;
    // Writes the current values into the store as folder/name and makes that the
    // current preset; the store's error text otherwise ("no presets" without a store).
    Status save_preset_as(std::string_view name, std::optional<std::string_view> folder);
    // save_preset_as, but never over anything: false, with nothing written and the current
    // preset as it was, when the name is taken (another instance may have saved it since
    // the dialog looked).
    Result<bool> save_new_preset(std::string_view name, std::optional<std::string_view> folder);
    // None when saving does not apply (no named user preset); else the save's outcome.
    std::optional<Status> save_current();
    // The current preset's name ("Init" without one) and its file text.
    std::pair<std::string, std::string> export_current() const;
    // Parses, checks against the product and applies one preset (place nowhere); its name.
    Result<std::string> load_preset_text(std::string_view text);
    // A preset or a library text from outside; the outcome becomes the status. A
    // library is imported a slice at a time: the first slice at once, the rest from
    // continue_imports; a second library waits for the first.
    void import_text(std::string_view text);
    // The library imports under way, until the deadline (at least one preset); each
    // one's report becomes the status when it is done, its progress meanwhile.
    // [main-thread] Editor::tick calls it.
    void continue_imports(std::chrono::steady_clock::time_point deadline);
    // Queues a library import, running its first slice when no other one is under way.
    void queue_import(PendingImport job);
    // One slice of the job; its outcome for the status once it is over.
    std::optional<std::string> advance_import(PendingImport& job, std::chrono::steady_clock::time_point deadline);
    // A FilesDropped or ItemsDropped event: true when the drop was taken (then the
    // editor redraws and the controls never see it).
    bool import_dropped_files(const InputEvent& event);
    // A new seed code from random_seed, then apply_random.
    void random_preset();
    // The preset that the 25-bit code stands for, applied.
    void apply_random(uint32_t code);
    // The preset browser over the faceplate's middle; an empty cell without a store.
    Shared<Panel> open_preset_browser();
    // The save dialog (with an overwrite confirmation) placed over the anchor, which
    // Editor::save_as and the browser open; an empty cell without a store.
    Shared<Panel> save_as_dialog(const Rect& anchor, std::optional<std::string> preferred_folder);

    // Sends the journal events the HostLink has not seen (host-sourced ones are
    // skipped); the first value edit after a preset was applied marks it modified.
    void flush_edits();
    // Takes the values the plug-in side changed into the Model as host values.
    // Returns how many it took.
    size_t poll_host_values();
    // A loaded state's values: into the Model as the host, then pushed to the audio
    // side as a whole; a drag in progress goes on in a new host gesture.
    void apply_loaded_values(std::span<const std::pair<uint32_t, float>> values);
    // One history step, then flush_edits; false when nothing was done.
    bool undo();
    bool redo();

    // The editor's part of the plug-in state: shown pages, then the preset identity.
    StatePairs state_strings() const;
    // The inverse at a state load; unknown keys and malformed values are ignored.
    void restore_strings(std::span<const std::pair<std::string, std::string>> pairs);

    // Faults when the group does not exist or has no such page.
    void select_page(uint16_t group, uint16_t page);
    // Sets the parameter so that meter pair `slot` would read `level_db`, as one gesture.
    // False when the slot, the reading or the parameter is unusable.
    bool set_gain_from_meter(uint64_t slot, uint32_t param, float level_db);

    // "knob.low_gain", "radio.<set>.<value>": a control's name in messages.
    static std::string control_id(const ControlDef& control);
    // The control's tooltip; none when there is nothing to say. Faults on a bad index.
    std::optional<std::string> hover_text(uint16_t control) const;

    // Fields; the editor, the plug-in and the preset actions use them directly.
    std::optional<uint64_t> last_seed_class;
    std::optional<std::string> preset_name;
    std::optional<std::string> status;
    bool preset_modified = false;
    std::optional<std::string> preset_comment;
    std::optional<std::string> random_note;
    PresetPlace preset_place;
    std::optional<EditorPresets> presets;
    Shared<PresetIo> preset_io;  // empty cells: not installed
    std::deque<PendingImport> imports;  // library imports under way, the first one running
    // What the next export's outcome adds: the presets an export of all left out.
    std::optional<std::string> export_note;
    Shared<TextPrompt> prompt_opener;
    std::optional<std::string> product_name;
    std::optional<std::string> product_version;
    Randomiser randomiser;
    SeedClassifier seed_classifier;
    uint64_t random_seed = 0;
    bool applying_preset = false;
    TelemetryView telemetry;
    Model model;
    Bindings bindings;                                // by control index
    std::vector<std::vector<uint16_t>> param_controls;  // per parameter, in layout order
    std::vector<std::pair<uint16_t, ActionBuilder>> action_builders;
    std::vector<std::pair<uint16_t, WidgetFactory>> widget_factories;
    std::vector<uint16_t> pages;  // the shown page per page group
    const Layout* layout;         // borrowed; static
    std::unique_ptr<HostLink> host;
    uint64_t sent_cursor = 0;
    uint64_t drawn_cursor = 0;
    // Set while an editor reads the journal through drawn_cursor. While none does,
    // flush_edits lets drawn_cursor follow sent_cursor: a window that opens draws its
    // first frame whole, and a closed editor must not keep hours of automation.
    bool editor_attached = false;
    Theme theme;
    double last_tick = 0;  // editor time, ms
    Shared<ClipboardReader> clipboard;
    uint32_t pointer_inside = 0;
    struct {
        float x = 0, y = 0;
    } pointer;
    bool edits_sent = false;
    bool pages_changed = false;

private:
    void send(const LinkMessage& message) { host->send(message); }
    // save_preset_as and save_new_preset: false when Replace::Never found the name taken.
    Result<bool> save_to_store(std::string_view name, std::optional<std::string_view> folder, files::Replace replace);
};

// The painter of a preset control (a PresetBox), wrapped by the editor like every LiveWidget.
Shared<LiveWidget> preset_box_widget(const TextEngine& text);

// A random preset's code as five characters of Crockford's base 32, the most
// significant first: 0 is "00000", 0x1FFFFFF "ZZZZZ".
std::string seed_code(uint32_t code);

// The live editor inside one open editor window. The window builds it from the
// instance's EditorState when it opens and drops it when it closes (after
// cancel_gesture); in between it feeds window events, ticks it every 16 ms, asks for the
// pointer shape after every event and has it paint. It routes input to the top panel or,
// through the InputTracker, to the controls' Bindings; runs the EditorActions queued in
// the Model; keeps the open panels, the status text and the tooltip; and turns every
// change into damage for its Compositor. Every call borrows the EditorState for its
// length; the Editor keeps no reference to it.
//
//   Editor editor(state, std::move(backdrop));       // the first frame is drawn whole
//   editor.set_scale(device_scale);
//   editor.on_window_event(state, event);            // then editor.cursor_at(state)
//   editor.tick(state, now);                         // every 16 ms
//   auto rects = editor.paint(state, frame);         // present the rectangles
// [main-thread] everything; window-independent.
class Editor {
public:
    static constexpr double kDoubleClickMs = 400.0;
    static constexpr double kHoverDelayMs = 500.0;
    static constexpr float kDragThreshold = 3.0f;
    static constexpr double kStatusMs = 1500.0;
    // A status text in a tooltip takes up to this many lines before it is cut.
    static constexpr size_t kStatusTooltipLines = 4;
    // The most of a tick a library import takes: a frame, less the paint's share.
    static constexpr std::chrono::milliseconds kImportSlice{13};

    // The pointer shape of a control by kind, when its binding answers none.
    static CursorKind kind_cursor(ControlKind::Tag kind);

    // Skips (and checks) the journal events from before it; builds a painter per control
    // (Fault for a canvas control without a widget factory); the whole frame is damaged.
    Editor(EditorState& state, std::unique_ptr<FaceplateProvider> faceplate);
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;
    ~Editor();

    void tick(EditorState& state, double now);
    // One window input event stamped with its editor time.
    void on_window_event(EditorState& state, const InputEvent& event);
    CursorKind cursor_at(const EditorState& state) const;
    // Whether the window should pass keys on: the top panel takes them.
    bool overlay_wants_keys() const;
    // Redraws the damage into the target (the compositor's frame size) and returns the
    // device rectangles drawn, valid until the next paint.
    std::span<const DeviceRect> paint(EditorState& state, canvas::PixmapMut target);
    // The device scale changed: a new frame size, all of it damaged. The hover highlight
    // moves to what is under the still pointer at the new scale; a rest's tooltip goes
    // until the pointer moves and rests again; a drag's is laid out again at the next draw.
    void set_scale(float scale);
    void set_badge_text(std::optional<std::string> text);
    // The window is closing: a drag in progress ends and its gesture reaches the host.
    void cancel_gesture(EditorState& state);

    // Opens a panel above the controls (the value popup, a widget action's panel, the
    // save dialog): the first one ends any drag and the hover.
    void open_overlay(EditorState& state, Shared<Panel> panel);
    // Turns changes of the EditorState into damage (also the status and the tooltip).
    void draw(EditorState& state);
    // Editor::save_as: the save dialog in the middle of the faceplate.
    void save_as(EditorState& state);
    static Rect save_as_rect(float width, float height);

    // --- for the window and tests ---
    const Compositor& compositor() const { return *compositor_; }
    Compositor& compositor() { return *compositor_; }
    const InputTracker& input() const { return input_; }
    size_t overlay_count() const { return overlays_.size(); }
    // The top panel; an empty cell when none is open.
    Shared<Panel> top_overlay() const { return overlays_.empty() ? Shared<Panel>() : overlays_.back(); }
    std::span<const ControlState> control_states() const { return control_states_; }
    const std::optional<std::string>& tooltip_text() const { return tooltip_.text; }
    uint16_t tooltip_control() const { return tooltip_.control; }
    const std::optional<std::string>& shown_status() const { return shown_status_; }
    std::optional<uint16_t> hover_control() const { return hover_control_; }
    std::optional<uint16_t> drag_control() const { return drag_control_; }
    bool drawn() const { return drawn_; }
    double now() const { return now_; }

private:
    struct TooltipShown {
        std::optional<std::string> text;
        uint16_t control = 0;
        float scale = 0;
        bool status = false;  // the status text, read whole: over several lines when it needs them
    };

    void build_widgets(EditorState& state, std::vector<std::unique_ptr<Widget>>& widgets);
    void attach(EditorState& state);
    void run_actions(EditorState& state);
    void run_action(EditorState& state, const EditorAction& action);
    void push_overlay(Shared<Panel> panel);
    void close_overlay();
    void apply_overlay_response(EditorState& state, const Shared<Panel>& top, const Rect& before,
                                OverlayResponse response);
    void sync_overlays();
    void apply_page_groups(EditorState& state);
    void update_status(const EditorState& state);
    void update_tooltip(const EditorState& state, bool refresh);
    // The shown preset control whose box cuts the status text: its tooltip shows the
    // whole text while the status shows.
    std::optional<uint16_t> status_callout(const EditorState& state) const;
    void show_tooltip();
    void damage_rect(const Rect& r);
    ControlState control_state(const EditorState& state, const ControlDef& def) const;
    bool draw_pending(const EditorState& state) const;

    const Layout* layout_;
    InputTracker input_;
    std::unique_ptr<Compositor> compositor_;
    std::vector<std::pair<uint16_t, Shared<LiveWidget>>> live_widgets_;
    std::vector<ControlState> control_states_;
    std::vector<ControlEvent> events_;
    std::vector<Shared<Panel>> overlays_;  // bottom first
    TooltipShown tooltip_;
    std::optional<std::string> shown_status_;
    double status_expiry_ = 0;
    std::unique_ptr<FaceplateProvider> faceplate_;
    TextEngine text_;
    Theme theme_;
    double now_ = 0;
    std::optional<uint16_t> shown_hover_, shown_press_, shown_focus_;
    std::optional<uint16_t> hover_control_;
    std::optional<uint16_t> drag_control_;
    bool force_draw_ = false;
    bool drawn_ = false;
    bool started_ = false;
};
