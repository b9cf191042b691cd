// The editor side's copy of every parameter value, with what turns edits into host
// gestures and undo steps: a GestureSlot per parameter, the ModelJournal that readers
// consume at their own pace, the UndoHistory and the queue of EditorActions.
//
//   Model model(morvex::param_table());
//   EditContext ctx = model.edit(EditSource::Editor);
//   ctx.begin_gesture(i); ctx.set_value(i, v); ctx.end_gesture(i);
//   auto runs = model.journal().unread(cursor); ... model.journal().trim(cursors);
//
// Main thread only. An index at or above the parameter count is a Fault.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "model/param.h"

enum class EditSource : uint8_t {
    Editor = 0,
    Host = 1,
    History = 2,
    Idle = 3,  // only in a GestureSlot: no gesture open
};

enum class ModelEventKind : uint8_t {
    Value = 0,
    GestureBegin = 1,
    GestureEnd = 2,
};

struct ModelEvent {
    ModelEventKind kind;
    EditSource source;
    uint32_t index;
    float value;  // Value events only
};
static_assert(sizeof(ModelEvent) == 12);

struct GestureSlot {
    float begin_value = 0.0f;
    EditSource owner = EditSource::Idle;

    bool is_idle() const { return owner == EditSource::Idle; }
};

struct UndoEntry {
    uint32_t index;
    float old_value;
    float new_value;
};

using UndoGroup = std::vector<UndoEntry>;

// A request that bindings and panels queue for the editor to run.
enum class EditorActionKind : uint8_t {
    ValuePopup = 0,
    PresetBrowser = 1,
    WidgetAction = 2,
    SelectTabPage = 3,
    PresetStep = 4,
    Save = 5,
    SaveAs = 6,
    Init = 7,
    Random = 8,
    GainFromMeter = 9,
};

struct EditorAction {
    EditorActionKind kind = EditorActionKind::ValuePopup;
    uint8_t direction = 0;   // PresetStep: non-zero is forward
    uint16_t control = 0;    // ValuePopup, WidgetAction, SelectTabPage
    uint32_t param = 0;      // ValuePopup, GainFromMeter
    float level_db = 0.0f;   // GainFromMeter
    uint64_t meter_slot = 0; // GainFromMeter
};

// Change events in a growable ring, addressed by absolute sequence numbers. Each
// reader keeps its own cursor; an event stays until every reader has passed it.
class ModelJournal {
public:
    // The unread events, oldest first, as at most two contiguous runs. Valid until
    // the journal next changes.
    struct Runs {
        std::span<const ModelEvent> first;
        std::span<const ModelEvent> second;

        size_t size() const { return first.size() + second.size(); }
        bool empty() const { return size() == 0; }
        template <class F>
        void for_each(F&& f) const {
            for (const ModelEvent& e : first) f(e);
            for (const ModelEvent& e : second) f(e);
        }
    };

    void push(ModelEvent event);

    // Everything retained from `cursor` on (all of it when the cursor lies below the
    // base: the reader missed trimmed events); moves the cursor to the end.
    Runs unread(uint64_t& cursor) const;

    // Drops the events that every cursor has passed. No cursors: nothing happens.
    void trim(std::span<const uint64_t> cursors);

    uint64_t base() const { return base_; }
    uint64_t end_cursor() const { return base_ + count_; }
    size_t retained() const { return count_; }

private:
    const ModelEvent& at(size_t i) const { return ring_[(head_ + i) & (ring_.size() - 1)]; }

    std::vector<ModelEvent> ring_;  // capacity a power of two (or empty)
    size_t head_ = 0;
    size_t count_ = 0;
    uint64_t base_ = 0;
};

class UndoHistory {
public:
    static constexpr uint64_t kDepth = 100;

    // Groups do not nest: opening an open group keeps it.
    void open_group();
    // Commits the open group when it holds entries, else drops it.
    void close_group();
    // Clears redo; the oldest groups beyond the depth are dropped.
    void commit(UndoGroup group);
    // Into the open group when there is one, else committed as a group of one.
    void record(UndoEntry entry);
    // The newest undo group, also kept as the newest redo group.
    std::optional<UndoGroup> pop_undo();
    // The newest redo group, also kept as the newest undo group.
    std::optional<UndoGroup> pop_redo();
    // Drops every undo and redo group; an open group stays.
    void clear();

    size_t undo_count() const { return undo_.size(); }
    size_t redo_count() const { return redo_.size(); }
    bool has_open_group() const { return open_.has_value(); }
    const std::deque<UndoGroup>& undo_groups() const { return undo_; }
    const std::vector<UndoGroup>& redo_groups() const { return redo_; }
    uint64_t depth() const { return depth_; }

private:
    std::deque<UndoGroup> undo_;  // oldest first
    std::vector<UndoGroup> redo_; // newest last
    std::optional<UndoGroup> open_;
    uint64_t depth_ = kDepth;
};

class Model;

// The Model plus who is editing; every change goes through one, which stamps its
// source on the events.
class EditContext {
public:
    EditContext(Model& model, EditSource source) : model_(&model), source_(source) {}

    // Clamped, rounded when stepped; no event when the bits do not change. A NaN
    // is ignored: it would pass every clamp and reach the engine and the host.
    void set_value(uint32_t index, float plain);
    void set_normalized(uint32_t index, float t);
    // A second begin, by anyone, is ignored.
    void begin_gesture(uint32_t index);
    // An editor gesture that changed the value leaves an undo entry.
    void end_gesture(uint32_t index);
    void reset_to_default(uint32_t index);
    // One undo group; begin, value and end for every value whose bits change.
    void apply_values(std::span<const float> values);

    Model& model() const { return *model_; }
    EditSource source() const { return source_; }

private:
    Model* model_;
    EditSource source_;
};

// [main-thread] every member; reached through the EditorState's cell.
class Model {
public:
    // Defaults sanitized, every slot idle, empty journal, history and queue. The
    // table must outlive the Model (the product's is static).
    explicit Model(ParamTable params);

    EditContext edit(EditSource source) { return EditContext(*this, source); }

    // State load, source host: defaults, overridden by each in-range finite pair
    // (the last for an index wins); undo and redo cleared; open gestures measure
    // their undo entry from the loaded value.
    void load_values(std::span<const std::pair<uint32_t, float>> values);
    // A value polled from the audio side, source host.
    void load_values(uint32_t index, float value);

    // False, changing nothing, while any gesture is open or there is nothing to do.
    bool undo();
    bool redo();
    // Begin (when idle), value and end as the history.
    void apply_history_value(uint32_t index, float value);

    float value(uint32_t index) const;
    float normalized(uint32_t index) const;
    // The half-open index range [first, last).
    std::vector<float> values(uint32_t first, uint32_t last) const;
    std::vector<float> values() const { return values_; }
    std::vector<std::pair<uint32_t, float>> id_values(uint32_t first, uint32_t last) const;
    std::vector<std::pair<uint32_t, float>> id_values() const { return id_values(0, param_count()); }

    ParamTable params() const { return params_; }
    uint32_t param_count() const { return static_cast<uint32_t>(params_.size()); }
    const ParamSpec& spec(uint32_t index) const;
    const GestureSlot& gesture(uint32_t index) const;
    bool any_gesture_open() const;

    ModelJournal& journal() { return journal_; }
    const ModelJournal& journal() const { return journal_; }
    const UndoHistory& history() const { return history_; }

    void queue_action(EditorAction action) { actions_.push_back(action); }
    // Takes every queued action, leaving the queue empty.
    std::vector<EditorAction> take_actions() { return std::exchange(actions_, {}); }
    std::span<const EditorAction> queued_actions() const { return actions_; }

private:
    friend class EditContext;

    void check_index(uint32_t index) const;
    void set_value(EditSource source, uint32_t index, float plain);
    void begin_gesture(EditSource source, uint32_t index);
    void end_gesture(EditSource source, uint32_t index);

    std::vector<float> values_;
    std::vector<GestureSlot> slots_;
    ModelJournal journal_;
    UndoHistory history_;
    std::vector<EditorAction> actions_;
    ParamTable params_;
};
