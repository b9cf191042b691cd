// The Editor over a small editor description of its own: panels and their responses,
// the overlay stack's routing, the status text, the tooltip, the pointer shape, damage
// from the EditorState's changes, and the painters it gives controls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/fault.h"
#include "platform/canvas/png.h"
#include "tests/ui/recording_host.h"
#include "ui/editor.h"
#include "ui/paint.h"
#include "ui/panel.h"
#include "ui/widget.h"

namespace {

using ::testing::ElementsAre;

// The specs are Gain (0 to 20 dB, shown with one decimal), a toggle On that defaults to 1, and
// Other (0 to 4). Their indexes 0, 1 and 2 are the ones named on the next lines, and the tooltip
// texts "Gain  0.0 dB" depend on Gain's unit and decimals.
std::vector<ParamSpec> make_specs() {
    std::vector<ParamSpec> s;
    s.push_back(ParamSpec::continuous("Gain", 0, 20, 0).with_unit("dB").with_decimals(1).with_id(1));
    s.push_back(ParamSpec::toggle("On", 1).with_id(2));
    s.push_back(ParamSpec::continuous("Other", 0, 4, 1).with_id(3));
    return s;
}
const std::vector<ParamSpec> kSpecs = make_specs();
constexpr uint32_t kGain = 0, kOn = 1, kOther = 2;

// Reads given parameters, edits nothing, and may ask for its own pointer shape.
class Reader final : public Binding {
public:
    // A binding that reads parameters but never edits. Its params() tell the editor which controls
    // show a value: the twin control reads both Other and Gain, so both values damage it.
    explicit Reader(std::vector<uint32_t> params, std::optional<CursorKind> shape = std::nullopt)
        : params_(std::move(params)), shape_(shape) {}
    void on_event(const ControlEvent&, EditContext&) override {}
    ControlState view(const Model&) const override { return {}; }
    std::span<const uint32_t> params() const override { return params_; }
    std::optional<CursorKind> cursor() const override { return shape_; }
    // An empty Status accepts any control definition, so these bindings never block construction.
    Status validate(const ControlDef&, ParamTable, const Layout&) override { return {}; }

private:
    std::vector<uint32_t> params_;
    std::optional<CursorKind> shape_;
};

// The enum values are control indexes. They must match both the order of kControls and the order
// of make_bindings, because bindings are matched to controls by position.
enum : uint16_t { kKnob, kButton, kTwin, kCanvas, kMeter, kScope, kShaped };
// The rects set up the pointer tests: (80, 10) is on the button, (80, 50) on the shaped control,
// (110, 110) on the canvas, and (195, 195) is on nothing.
const ControlDef kControls[] = {
    {{0, 0, 64, 64}, "gain", nullptr, ControlKind::Knob, kKnob, std::nullopt},
    {{70, 0, 30, 30}, "on", nullptr, ControlKind::Button, kButton, std::nullopt},
    {{0, 100, 64, 64}, "gain_too", nullptr, ControlKind::Knob, kTwin, std::nullopt},
    {{100, 100, 50, 40}, "display", nullptr, ControlKind::Canvas, kCanvas, std::nullopt},
    {{170, 0, 10, 60}, "meter", nullptr, ControlKind::Meter, kMeter, std::nullopt},
    {{100, 150, 90, 40}, "scope", nullptr, ControlKind::Scope, kScope, std::nullopt},
    {{70, 40, 30, 30}, "shaped", nullptr, ControlKind::Button, kShaped, std::nullopt},
};
const Layout kLayout{kControls, {}, 200, 200, {ImageAsset::Embedded, {}, 200, 200}};

// Each control gets one binding, in the same order as kControls. The canvas, meter and scope get
// Unbound, and the canvas is painted through the live widget that EditorTest sets.
Bindings make_bindings() {
    Bindings b;
    b.push_back(std::make_unique<ParamKnob>(kGain));
    b.push_back(std::make_unique<ParamToggle>(kOn));
    b.push_back(std::make_unique<Reader>(std::vector<uint32_t>{kOther, kGain}));
    b.push_back(std::make_unique<Unbound>());
    b.push_back(std::make_unique<Unbound>());
    b.push_back(std::make_unique<Unbound>());
    b.push_back(std::make_unique<Reader>(std::vector<uint32_t>{}, CursorKind::GrabbingHand));
    return b;
}

// The canvas's painter: counts its updates and draws a flat colour.
struct Flat final : LiveWidget {
    int* updates;
    bool changes = false;
    explicit Flat(int* u) : updates(u) {}
    bool update(const EditorState&) override {
        ++*updates;
        return std::exchange(changes, false);
    }
    void draw(canvas::PixmapMut canvas, const Rect& rect, const canvas::Transform& ts, const ControlState&) const override {
        paint::fill_rect(canvas, rect, 0xFF40C040, ts);
    }
};

// A panel that records what reaches it and answers what it is told.
class Probe final : public Panel {
public:
    explicit Probe(Rect r = {50, 50, 60, 40}) : rect(r) {}
    Rect bounds() const override { return rect; }
    void draw(canvas::PixmapMut canvas, const canvas::Transform& ts) const override {
        paint::fill_rect(canvas, rect, 0xFF2020C0, ts);
    }
    CursorKind cursor_at(float, float) const override { return CursorKind::TextBeam; }
    // Each event's variant index is recorded before answering, so delivery order can be compared
    // with the k-constants below. With no `answer` set, the Probe returns an empty response.
    OverlayResponse on_event(const InputEvent& e, EditorState&) override {
        seen.push_back(e.kind.index());
        return answer ? answer() : OverlayResponse{};
    }
    std::optional<Rect> opaque_rect() const override { return opaque; }
    bool wants_keys() const override { return keys; }
    OverlayResponse tick(EditorState&) override {
        ++ticks;
        return tick_answer ? tick_answer() : OverlayResponse{};
    }
    PanelRefresh refresh(EditorState&) override {
        ++refreshes;
        return refresh_answer;
    }

    Rect rect;
    std::vector<size_t> seen;  // InputEvent kinds, in order
    std::function<OverlayResponse()> answer, tick_answer;
    std::optional<Rect> opaque;
    bool keys = true;
    int ticks = 0, refreshes = 0;
    PanelRefresh refresh_answer;
};

// These are the InputEvent::Kind variant indexes the Probe records. They must follow the order of
// that variant's alternatives.
constexpr size_t kButtonDown = 2, kButtonUp = 3, kMoved = 4, kWheel = 6, kKey = 7, kCaptureLost = 9;

// Returns the Fault's message, or "no fault" if none is thrown. Exceptions of other types pass
// through.
std::string fault_text(const std::function<void()>& f) {
    try {
        f();
    } catch (const Fault& e) {
        return e.message();
    }
    return "no fault";
}

// Member order matters here. `flat` must exist before `state`, whose initializer installs the
// canvas widget. That widget must be in place before `editor` is built, because construction
// faults on a canvas without one.
struct EditorTest : ::testing::Test {
    HostRecord record;
    int updates = 0;
    Shared<Flat> flat = Shared<Flat>::make(&updates);
    EditorState state = [&] {
        EditorState s{kLayout, kSpecs, make_bindings(), std::make_unique<RecordingHost>(record)};
        s.set_widget(kCanvas, [this](const EditorState&) { return Shared<LiveWidget>(flat); });
        return s;
    }();
    Editor editor{state, std::make_unique<ImageFaceplate>(kLayout.faceplate)};
    canvas::Pixmap frame = *canvas::Pixmap::create(200, 200);
    double now = 1000;

    // Each event advances `now` by 1 ms, so event times strictly increase, as they would from a
    // window.
    void send(InputEvent::Kind k) {
        now += 1;
        editor.on_window_event(state, {std::move(k), now});
    }
    void move(float x, float y) { send(InputEvent::Moved{{}, x, y}); }
    void press(float x, float y) { send(InputEvent::ButtonDown{{}, x, y, MouseButton::Left}); }
    void release(float x, float y) { send(InputEvent::ButtonUp{{}, x, y, MouseButton::Left}); }
    void key(KeyCode c, bool down) { send(InputEvent::Key{c, {}, down}); }
    void tick(double dt = 16) {
        now += dt;
        editor.tick(state, now);
    }
    // Returns the device rects the paint pass redrew, copied out so tests can compare them with
    // matchers.
    std::vector<DeviceRect> paint() {
        const auto r = editor.paint(state, frame.as_mut());
        return {r.begin(), r.end()};
    }
    // The rects are at scale 1, so a control's device rect is its layout rect.
    DeviceRect device(uint16_t c) const { return layout::device_rect(kControls[c].rect, 1); }
    Shared<Probe> open(Rect r = {50, 50, 60, 40}) {
        auto p = Shared<Probe>::make(r);
        editor.open_overlay(state, p);
        return p;
    }
};

// ---- Panels and responses ----

TEST(OverlayResponseMerge, TheFirstTakeoverWinsDamageJoinsRedrawCovers) {
    const auto panel = [] { return Shared<Panel>(Shared<Probe>::make()); };
    const Shared<Panel> p = panel(), q = panel();
    using R = OverlayResponse;
    struct Case {
        const char* name;
        R first, second;
        // The expected variant indexes are 0 None, 1 Redraw, 2 Damage, 3 Close, 4 Push and 5
        // Replace, as the cases below use them.
        size_t want;  // the variant
        std::vector<float> rects_x;
        Shared<Panel> carries;
    };
    // The rects differ only in x, so the list of x values identifies which rects survive a merge
    // and in what order.
    const Rect a{1, 0, 1, 1}, b{2, 0, 1, 1}, c{3, 0, 1, 1};
    std::vector<Case> cases;
    cases.push_back({"None, None", {}, {}, 0, {}, {}});
    cases.push_back({"Redraw, None", {R::Redraw{}}, {}, 1, {}, {}});
    cases.push_back({"None, Damage", {}, {R::Damage{{a}}}, 2, {1}, {}});
    cases.push_back({"Damage, Damage", {R::Damage{{a, b}}}, {R::Damage{{c}}}, 2, {1, 2, 3}, {}});
    cases.push_back({"Damage, Redraw", {R::Damage{{a}}}, {R::Redraw{}}, 1, {}, {}});
    cases.push_back({"Redraw, Damage", {R::Redraw{}}, {R::Damage{{a}}}, 1, {}, {}});
    // A takeover (Close, Push or Replace) in the first response beats anything in the second. A
    // Replace beats a Redraw in either slot, and the rects of two Damages are joined first then
    // second, giving 1, 2, 3.
    cases.push_back({"Close, Push", {R::Close{}}, {R::Push{p}}, 3, {}, {}});
    cases.push_back({"Redraw, Replace", {R::Redraw{}}, {R::Replace{p}}, 5, {}, p});
    cases.push_back({"Push, Push", {R::Push{p}}, {R::Push{q}}, 4, {}, p});
    for (Case& k : cases) {
        SCOPED_TRACE(k.name);
        const R m = R::merge(std::move(k.first), std::move(k.second));
        EXPECT_EQ(m.kind.index(), k.want);
        if (const auto* d = m.as<R::Damage>()) {
            std::vector<float> xs;
            for (const Rect& r : d->rects) xs.push_back(r.x);
            EXPECT_EQ(xs, k.rects_x);
        }
        if (k.carries) {
            const auto* push = m.as<R::Push>();
            const auto* replace = m.as<R::Replace>();
            EXPECT_TRUE((push && push->panel.same_cell(k.carries)) || (replace && replace->panel.same_cell(k.carries)));
        }
    }
    // After the merge has returned, only q's own handle should remain, so the losing Push's copy
    // of the panel has been released.
    EXPECT_EQ(q.use_count(), 1) << "the dropped push let go of its panel";
}

TEST(PanelOpaqueRect, OnlyAboveSixInBothDirections) {
    // The rect is inset by 3 on each side: 7x7 at (10, 20) becomes 1x1 at (13, 23). A side of 6 or
    // less leaves nothing, and a NaN width also gives no rect.
    EXPECT_EQ(panel::inset_opaque_rect({10, 10, 6, 100}), std::nullopt);
    const auto seven = panel::inset_opaque_rect({10, 20, 7, 7});
    ASSERT_TRUE(seven);
    EXPECT_EQ((std::array{seven->x, seven->y, seven->w, seven->h}), (std::array<float, 4>{13, 23, 1, 1}));
    EXPECT_EQ(panel::inset_opaque_rect({0, 0, std::numeric_limits<float>::quiet_NaN(), 50}), std::nullopt);
}

TEST(PanelOverlayLayer, ForwardsToThePanelAndHidesNothingWhenTranslucent) {
    auto probe = Shared<Probe>::make(Rect{5, 6, 20, 30});
    probe.borrow_mut()->opaque = Rect{8, 9, 14, 24};
    // The same panel is wrapped twice. The translucent wrapper reports no opaque rect, so nothing
    // beneath it is skipped when drawing.
    PanelOverlay opaque(probe, true), translucent(probe, false);
    EXPECT_EQ(opaque.bounds().w, 20);
    EXPECT_EQ(opaque.opaque_rect()->x, 8);
    EXPECT_EQ(translucent.opaque_rect(), std::nullopt);
    const auto held = probe.borrow_mut();
    // While a mutable borrow of the panel is held, even reading bounds through the overlay faults
    // with the cell's borrow message. The overlay borrows the panel on every call.
    EXPECT_EQ(fault_text([&] { (void)opaque.bounds(); }), "cell already mutably borrowed");
}

TEST(LiveWidgets, AMeterWithoutAnEntryNeverChangesAScopeChangesAtOnce) {
    HostRecord record;
    EditorState state{kLayout, kSpecs, make_bindings(), std::make_unique<RecordingHost>(record)};
    // The stray meter is tied to the knob, a control with no meter entry, so it never reports a
    // change. The real meter reports a change once for its entry's new stamp, then only when the
    // stamp is bumped.
    MeterWidget stray(state.telemetry.meter_style, Shared<MeterReading>::make(), kKnob);
    EXPECT_FALSE(stray.update(state));
    MeterWidget meter(state.telemetry.meter_style, Shared<MeterReading>::make(), kMeter);
    EXPECT_TRUE(meter.update(state)) << "its entry's stamp is new to it";
    EXPECT_FALSE(meter.update(state));
    state.telemetry.meters[0].reading.level = {-3, -6};
    ++state.telemetry.meters[0].stamp;
    EXPECT_TRUE(meter.update(state));
    EXPECT_EQ(meter.reading().borrow()->level[1], -6);

    // The scope follows the same stamp rule: its first update reports even an empty window, and
    // later ones report only after scope_stamp changes. The samples are copied into its shared
    // vector.
    ScopeWidget scope(state.telemetry.scope_style, Shared<std::vector<float>>::make());
    EXPECT_TRUE(scope.update(state)) << "an empty window is news the first time";
    EXPECT_FALSE(scope.update(state));
    state.telemetry.scope_history = {0.5f, -0.5f};
    ++state.telemetry.scope_stamp;
    EXPECT_TRUE(scope.update(state));
    EXPECT_EQ(*scope.samples().borrow(), (std::vector<float>{0.5f, -0.5f}));
}

// ---- Construction and the paint pass ----

TEST(EditorNew, ACanvasWithoutAWidgetIsFatalAndNamesTheControl) {
    HostRecord record;
    EditorState state{kLayout, kSpecs, make_bindings(), std::make_unique<RecordingHost>(record)};
    // Building the editor without set_widget for the canvas must fail with a message that names
    // the control and the call that fixes it.
    EXPECT_EQ(fault_text([&] { Editor e(state, std::make_unique<ImageFaceplate>(kLayout.faceplate)); }),
              "control \"canvas.display\" has nothing to paint it: give it a widget with EditorState::set_widget");
}

TEST_F(EditorTest, TheFirstFrameIsWholeThenNothingUntilSomethingChanges) {
    EXPECT_THAT(paint(), ElementsAre(DeviceRect{0, 0, 200, 200}));
    tick();
    EXPECT_TRUE(paint().empty()) << "a tick that changes nothing draws nothing";
    EXPECT_EQ(frame.pixel(110, 110)[1], 0xC0) << "the canvas drew through its live widget";
}

// A host edit is flushed into the journal before this editor exists, while an earlier editor
// counts as attached. The constructor must move drawn_cursor to the journal's end and leave it
// holding nothing, and it starts with whole-frame damage instead of per-control damage for that
// old edit.
TEST(EditorNew, EventsFromBeforeTheWindowAreSkippedAndTheFrameIsWhole) {
    HostRecord record;
    EditorState state{kLayout, kSpecs, make_bindings(), std::make_unique<RecordingHost>(record)};
    int updates = 0;
    state.set_widget(kCanvas, [&](const EditorState&) { return Shared<LiveWidget>(Shared<Flat>::make(&updates)); });
    state.editor_attached = true;  // an earlier window read the journal and closed
    state.model.edit(EditSource::Host).set_value(kGain, 5);
    state.flush_edits();
    ASSERT_EQ(state.model.journal().retained(), 1u);
    Editor e(state, std::make_unique<ImageFaceplate>(kLayout.faceplate));
    EXPECT_EQ(state.drawn_cursor, state.model.journal().end_cursor());
    EXPECT_EQ(state.model.journal().retained(), 0u);
    EXPECT_THAT(e.compositor().damage(), ElementsAre(DeviceRect{0, 0, 200, 200}));
}

// The cases run in order against one editor and build on each other: the pointer moves onto the
// knob, then to the button, then presses and releases it. Each case is followed by one tick and
// one paint.
TEST_F(EditorTest, ChangesBecomeDamageOfTheControlsThatShowThem) {
    paint();
    struct Case {
        const char* name;
        std::function<void(EditorTest&)> change;
        std::vector<uint16_t> damaged;
    };
    const Case cases[] = {
        {"host automation of a value two controls read",
         [](EditorTest& t) { t.record.to_poll = {{kGain, 7}}; }, {kKnob, kTwin}},
        {"a value one control reads", [](EditorTest& t) { t.record.to_poll = {{kOther, 2}}; }, {kTwin}},
        {"the pointer onto the knob", [](EditorTest& t) { t.move(10, 10); }, {kKnob}},
        {"from the knob onto the button", [](EditorTest& t) { t.move(80, 10); }, {kButton}},
        {"a press on the button (pressed and focused at once)", [](EditorTest& t) { t.press(80, 10); }, {kButton}},
        {"its release", [](EditorTest& t) { t.release(80, 10); }, {kButton}},
        {"a live widget that reports a change", [](EditorTest& t) { t.flat.borrow_mut()->changes = true; }, {kCanvas}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change(*this);
        tick();
        std::vector<DeviceRect> want;
        for (uint16_t k : c.damaged) want.push_back(device(k));
        auto got = paint();
        // Leaving the knob and entering the button damage two controls in no fixed order, so this
        // case alone is compared unordered.
        if (std::string(c.name) == "from the knob onto the button") {
            EXPECT_THAT(got, ::testing::UnorderedElementsAre(device(kKnob), device(kButton)));
            continue;
        }
        EXPECT_EQ(got, want);
    }
    // The toggle started at its default of 1, so the press and release turned it off. The press
    // also gave the button focus.
    EXPECT_EQ(editor.control_states()[kButton].value, 0.0f) << "the click turned On off";
    EXPECT_TRUE(editor.control_states()[kButton].focused);
}

TEST_F(EditorTest, AThemeChangeRedrawsEverythingOnceAndRebuildsTheLayers) {
    paint();
    auto p = open();
    p.borrow_mut()->opaque = Rect{52, 52, 56, 36};
    paint();
    // The alpha byte 0x80 makes the background translucent. The next paint must be the whole frame
    // exactly once, and the paint after it must be empty.
    state.theme.colours[Theme::Background] = 0x80101010;  // translucent
    EXPECT_THAT(paint(), ElementsAre(DeviceRect{0, 0, 200, 200}));
    EXPECT_TRUE(paint().empty());
    // Under a translucent background the panel hides nothing: a control beneath it is still drawn.
    auto& c = editor.compositor();
    // The knob (0 to 64) overlaps the panel's opaque rect (52 to 108), yet its damage is kept.
    // Under the translucent theme the layers no longer treat that rect as hiding what lies beneath
    // it.
    c.damage_control(kKnob);
    EXPECT_FALSE(c.damage().empty());
}

// ---- The overlay stack ----

TEST_F(EditorTest, InputGoesToTheTopPanelWhichPressesOutsideAndEscapeClose) {
    paint();
    auto p = open();
    const Probe& probe = *p.borrow();
    move(60, 60);
    press(60, 60);
    release(60, 60);
    send(InputEvent::Wheel{{}, 60, 60, 0, 1});
    // The wheel at (5, 5) is outside the panel and is not delivered. The Escape key-up and the
    // CaptureLost still reach the panel, and only the Escape key-down below closes it.
    send(InputEvent::Wheel{{}, 5, 5, 0, 1});  // outside: nothing
    key(KeyCode::Escape, false);              // a release is delivered
    key(KeyCode::ArrowUp, true);
    send(InputEvent::CaptureLost{});  // a drag in the panel ends
    EXPECT_EQ(probe.seen, (std::vector<size_t>{kMoved, kButtonDown, kButtonUp, kWheel, kKey, kKey, kCaptureLost}));
    EXPECT_EQ(editor.overlay_count(), 1u);
    key(KeyCode::Escape, true);
    EXPECT_EQ(editor.overlay_count(), 0u);

    p = open();
    // A press outside the top panel closes it and is consumed. The knob under the press starts no
    // drag, no gesture and no journal entry.
    press(10, 10);  // outside: closes, and the knob under it never hears of it
    EXPECT_EQ(editor.overlay_count(), 0u);
    EXPECT_EQ(editor.input().state(), InputTracker::Idle);
    EXPECT_TRUE(state.model.journal().retained() == 0 && !state.model.any_gesture_open());
}

TEST_F(EditorTest, ResponsesDamageCloseAndStackPanels) {
    paint();
    auto p = open({50, 50, 60, 40});
    paint();
    using R = OverlayResponse;
    // Redraw: the bounds before and after the event.
    Probe* moving = p.borrow_mut().get();  // reached from inside its own event
    p.borrow_mut()->answer = [moving] {
        moving->rect = {60, 50, 60, 40};
        return R{R::Redraw{}};
    };
    move(70, 60);
    // The rect before the event spans x 50 to 110 and the one after spans 60 to 120. Their union,
    // 50 to 120, is the single rect damaged.
    EXPECT_THAT(paint(), ElementsAre(DeviceRect{50, 50, 70, 40}));  // merged under the layer
    // Damage: each rect.
    p.borrow_mut()->answer = [] { return R{R::Damage{{Rect{61.5f, 51, 3, 3}}}}; };
    move(70, 61);
    // The damage rect is rounded outward to device pixels: 61.5 to 64.5 becomes 61 to 65, a width
    // of 4.
    EXPECT_THAT(paint(), ElementsAre(DeviceRect{61, 51, 4, 3}));
    // Push opens a second panel above; Close removes only the top one.
    auto q = Shared<Probe>::make(Rect{10, 10, 30, 30});
    p.borrow_mut()->answer = [&] { return R{R::Push{q}}; };
    press(70, 60);
    EXPECT_EQ(editor.overlay_count(), 2u);
    EXPECT_TRUE(editor.top_overlay().same_cell(Shared<Panel>(q)));
    q.borrow_mut()->answer = [] { return R{R::Close{}}; };
    // The press at (20, 20) falls inside q, the new top panel, so q's Close removes q and leaves p
    // open.
    press(20, 20);
    EXPECT_EQ(editor.overlay_count(), 1u);
    // Replace swaps the top panel.
    p.borrow_mut()->answer = [&] { return R{R::Replace{q}}; };
    press(70, 60);
    EXPECT_EQ(editor.overlay_count(), 1u);
    EXPECT_TRUE(editor.top_overlay().same_cell(Shared<Panel>(q)));
    // The top panel is ticked, every open one refreshed.
    q.borrow_mut()->tick_answer = [] { return R{R::Close{}}; };
    tick();
    EXPECT_EQ(q.borrow()->ticks, 1);
    EXPECT_EQ(editor.overlay_count(), 0u);
}

TEST_F(EditorTest, PanelRefreshesDamageWhatTheyName) {
    auto p = open({50, 50, 60, 40});
    paint();
    // A Rects refresh damages just the named rects, while Whole damages the panel's full bounds.
    p.borrow_mut()->refresh_answer = {PanelRefresh::Rects{{Rect{55, 55, 2, 2}}}};
    tick();
    EXPECT_THAT(paint(), ElementsAre(DeviceRect{55, 55, 2, 2}));
    p.borrow_mut()->refresh_answer = {PanelRefresh::Whole{}};
    tick();
    EXPECT_THAT(paint(), ElementsAre(DeviceRect{50, 50, 60, 40}));
    EXPECT_GE(p.borrow()->refreshes, 2);
}

// The press and move start a drag on the knob with an editor-owned gesture on Gain. Opening a
// panel must cancel the drag, clear the hover and end the gesture, and the GestureEnd must be the
// last message the host receives.
TEST_F(EditorTest, OpeningAPanelEndsADragAndTheHover) {
    move(30, 30);
    press(30, 30);
    move(30, 40);
    ASSERT_EQ(editor.drag_control(), kKnob);
    ASSERT_TRUE(state.model.gesture(kGain).owner == EditSource::Editor);
    record.sent.clear();
    open();
    EXPECT_EQ(editor.drag_control(), std::nullopt);
    EXPECT_EQ(editor.input().hovered(), std::nullopt);
    EXPECT_FALSE(state.model.any_gesture_open());
    ASSERT_FALSE(record.sent.empty());
    EXPECT_EQ(record.sent.back().kind, LinkKind::GestureEnd);
}

// ---- Pointer shapes, keys ----

TEST_F(EditorTest, PointerShapesByKindBindingAndPanel) {
    struct Case {
        float x, y;
        CursorKind want;
    };
    // A knob shows UpDown and a button Hand. The canvas and empty space show Arrow, and the shaped
    // control's binding overrides its kind with GrabbingHand.
    const Case cases[] = {
        {10, 10, CursorKind::UpDown},        // knob
        {80, 10, CursorKind::Hand},          // button
        {110, 110, CursorKind::Arrow},       // canvas
        {80, 50, CursorKind::GrabbingHand},  // its binding's own shape
        {195, 195, CursorKind::Arrow},       // nothing
    };
    for (const Case& c : cases) {
        move(c.x, c.y);
        EXPECT_EQ(editor.cursor_at(state), c.want) << c.x << "," << c.y;
    }
    press(10, 10);
    // While the knob is dragged its shape holds even with the pointer over the scope.
    move(120, 180);  // dragging the knob: its shape, wherever the pointer is
    EXPECT_EQ(editor.cursor_at(state), CursorKind::UpDown);
    release(120, 180);

    EXPECT_FALSE(editor.overlay_wants_keys());
    // With a panel open, the panel decides the shape only inside its bounds; outside them the
    // shape is Arrow. overlay_wants_keys follows the top panel's wants_keys as it changes.
    auto p = open();
    move(60, 60);
    EXPECT_EQ(editor.cursor_at(state), CursorKind::TextBeam);
    move(10, 10);
    EXPECT_EQ(editor.cursor_at(state), CursorKind::Arrow);
    EXPECT_TRUE(editor.overlay_wants_keys());
    p.borrow_mut()->keys = false;
    EXPECT_FALSE(editor.overlay_wants_keys());
}

// ---- Status and tooltip ----

TEST_F(EditorTest, AStatusTextStays1500MsFromTheFirstDrawThatSawIt) {
    tick();
    state.status = "Saved";
    // The status lasts kStatusMs from this tick, the first draw that saw it. Reassigning the same
    // text does not restart the timer, so the status is still there at kStatusMs - 1 and cleared 1
    // ms later.
    tick();  // the first draw that sees it
    EXPECT_EQ(editor.shown_status(), "Saved");
    state.status = "Saved";  // the same text again does not extend it
    tick(Editor::kStatusMs - 1);
    EXPECT_EQ(state.status, "Saved");
    tick(1);
    EXPECT_EQ(state.status, std::nullopt);
    EXPECT_EQ(editor.shown_status(), std::nullopt);
    // A new text starts its own time.
    state.status = "Exported";
    tick(100);
    // Imported replaces Exported 100 ms after it and gets its own full kStatusMs.
    state.status = "Imported";
    tick(Editor::kStatusMs - 1);
    EXPECT_EQ(state.status, "Imported");
    // A text set within the very tick at which the shown one expires (here by the top
    // panel's tick; a file dialog's result arrives the same way) is a new one: it stays.
    const auto panel = open();
    panel.borrow_mut()->tick_answer = [this] {
        state.status = "Renamed";
        return OverlayResponse{};
    };
    // Imported expires during this tick, but the panel's tick sets Renamed within the same tick.
    // Renamed counts as new and stays for a full kStatusMs from here.
    tick(Editor::kStatusMs);
    EXPECT_EQ(state.status, "Renamed");
    EXPECT_EQ(editor.shown_status(), "Renamed");
    panel.borrow_mut()->tick_answer = nullptr;
    tick(Editor::kStatusMs - 1);
    EXPECT_EQ(state.status, "Renamed");
    tick(1);
    EXPECT_EQ(state.status, std::nullopt);
}

TEST_F(EditorTest, TheTooltipWaitsForRestGoesWithTheScaleAndWithAMove) {
    move(10, 10);
    // The tooltip appears only after the pointer has rested for kHoverDelayMs. Its text is the
    // parameter name, two spaces, then the formatted value with its unit.
    tick(Editor::kHoverDelayMs - 1);
    EXPECT_EQ(editor.tooltip_text(), std::nullopt);
    tick(1);
    EXPECT_EQ(editor.tooltip_text(), "Gain  0.0 dB");
    paint();
    EXPECT_TRUE(editor.control_states()[kKnob].hovered);

    // The pointer stays, but at the new scale it lies elsewhere on the faceplate.
    editor.set_scale(2);
    EXPECT_EQ(editor.tooltip_text(), std::nullopt);
    frame = *canvas::Pixmap::create(400, 400);
    paint();
    EXPECT_TRUE(editor.control_states()[kKnob].hovered) << "(5, 5) at the new scale: still the knob";
    tick(Editor::kHoverDelayMs * 2);
    EXPECT_EQ(editor.tooltip_text(), std::nullopt) << "a still pointer rests nowhere";
    EXPECT_EQ(editor.hover_control(), std::nullopt);
    move(10, 10);
    tick(Editor::kHoverDelayMs);
    EXPECT_EQ(editor.tooltip_text(), "Gain  0.0 dB") << "a rest after a move";

    // A value the host moves refreshes it.
    record.to_poll = {{kGain, 4}};
    tick();
    EXPECT_EQ(editor.tooltip_text(), "Gain  4.0 dB");

    // A plain move draws nothing by itself, but one that takes a tooltip away does.
    move(12, 10);
    EXPECT_EQ(editor.tooltip_text(), std::nullopt);
    EXPECT_TRUE(editor.drawn());
    move(14, 10);
    EXPECT_FALSE(editor.drawn());
}

// The host changes the scale under a still pointer: the highlight is on the control now
// under it, and comes back when the scale does.
TEST_F(EditorTest, TheHighlightFollowsWhatIsUnderAStillPointerAcrossScales) {
    move(80, 10);  // the button
    paint();
    EXPECT_TRUE(editor.control_states()[kButton].hovered);
    // At scale 2, device (80, 10) maps to (40, 5), which is on the knob, so the highlight moves
    // there without any pointer event.
    editor.set_scale(2);  // the same device point is (40, 5): the knob
    frame = *canvas::Pixmap::create(400, 400);
    paint();
    EXPECT_TRUE(editor.control_states()[kKnob].hovered);
    EXPECT_FALSE(editor.control_states()[kButton].hovered);
    editor.set_scale(1);
    frame = *canvas::Pixmap::create(200, 200);
    paint();
    EXPECT_TRUE(editor.control_states()[kButton].hovered);
    EXPECT_FALSE(editor.control_states()[kKnob].hovered);
}

TEST_F(EditorTest, AScaleChangeStopsAPendingRestAndADragsTooltipFollowsItsControl) {
    move(10, 10);
    // Half a rest passes before the scale changes, and the change cancels the rest. A full delay
    // afterwards still shows no tooltip.
    tick(Editor::kHoverDelayMs / 2);
    editor.set_scale(2);
    frame = *canvas::Pixmap::create(400, 400);
    paint();
    tick(Editor::kHoverDelayMs);
    EXPECT_EQ(editor.tooltip_text(), std::nullopt) << "the rest began at the old scale";

    // The same scale again is no change: the tooltip stays.
    move(10, 10);
    tick(Editor::kHoverDelayMs);
    ASSERT_EQ(editor.tooltip_text(), "Gain  0.0 dB");
    // set_scale with the scale already in use is not a change, so the tooltip shown stays.
    editor.set_scale(2);
    paint();
    EXPECT_EQ(editor.tooltip_text(), "Gain  0.0 dB");

    press(10, 10);
    // While dragging, the tooltip tracks the dragged knob's value. After the scale changes it is
    // laid out again at control 0.
    move(10, 4);  // a drag: the tooltip follows the value
    ASSERT_TRUE(editor.tooltip_text());
    editor.set_scale(1);
    frame = *canvas::Pixmap::create(200, 200);
    paint();
    EXPECT_TRUE(editor.tooltip_text()) << "laid out again at the dragged control";
    EXPECT_EQ(editor.tooltip_control(), 0);
    release(10, 4);
}

// A preset box showed a refusal for 1.5 s cut to its width: the whole text reads in
// its tooltip for as long as it shows; a status that fits needs none.
TEST(EditorStatus, AStatusThePresetBoxCutsShowsWholeInItsTooltip) {
    const ControlDef controls[] = {
        {{0, 0, 64, 64}, "gain", nullptr, ControlKind::Knob, 0, std::nullopt},
        {{10, 170, 120, 24}, "preset", nullptr, ControlKind::Preset, 1, std::nullopt},
    };
    const Layout layout{controls, {}, 200, 200, {ImageAsset::Embedded, {}, 200, 200}};
    HostRecord record;
    Bindings b;
    b.push_back(std::make_unique<ParamKnob>(kGain));
    b.push_back(std::make_unique<Reader>(std::vector<uint32_t>{}));
    EditorState state{layout, kSpecs, std::move(b), std::make_unique<RecordingHost>(record)};
    Editor editor{state, std::make_unique<ImageFaceplate>(layout.faceplate)};
    double now = 1000;
    for (const float scale : {0.75f, 1.0f}) {
        SCOPED_TRACE(scale);
        editor.set_scale(scale);
        // This status fits in the preset box, so no tooltip is needed. Each refusal is too long
        // for the box and shows in full at once on the preset control, without a rest.
        state.status = "Saved \u201CLo\u201D";
        editor.tick(state, now += 16);
        EXPECT_EQ(editor.tooltip_text(), std::nullopt) << "the box holds it";
        for (const char* refusal : {"Couldn't import: the file is larger than 32 MiB",
                                    "Couldn't import: line 4100: a preset holds at most 4096 values"}) {
            state.status = refusal;
            editor.tick(state, now += 16);
            EXPECT_EQ(editor.tooltip_text(), refusal) << "at once, with no rest";
            EXPECT_EQ(editor.tooltip_control(), 1);
            canvas::Pixmap frame = *canvas::Pixmap::create(uint32_t(200 * scale), uint32_t(200 * scale));
            (void)editor.paint(state, frame.as_mut());
            // The frame is written as a PNG only when this environment variable names a directory.
            // The file name carries the scale as a percentage: 75 or 100.
            if (const char* dir = std::getenv("MORVEX_WIDGET_PICTURES"))
                (void)canvas::write_png(std::string(dir) + "/preset_box_status_" + std::to_string(int(scale * 100)) + ".png",
                                        frame.as_ref());
        }
        // Once the status expires, the tooltip that carried it goes too.
        editor.tick(state, now += Editor::kStatusMs + 16);
        EXPECT_EQ(state.status, std::nullopt);
        EXPECT_EQ(editor.tooltip_text(), std::nullopt) << "it goes with the status";
    }
    // Resting on the box while a status shows: the status too, else the comment.
    state.preset_comment = "warm";
    EXPECT_EQ(state.hover_text(1), "warm");
    state.status = "Saved";
    EXPECT_EQ(state.hover_text(1), "Saved");
}

// ---- Actions ----

TEST_F(EditorTest, ActionsOpenWidgetPanelsAndSetGainFromAMeter) {
    auto p = Shared<Probe>::make();
    state.action_builders.emplace_back(kButton, [&](EditorState&) { return Shared<Panel>(p); });
    // No builder is registered for the knob, so its action opens nothing. The button's builder
    // opens p, which becomes the top overlay.
    state.model.queue_action({EditorActionKind::WidgetAction, 0, kKnob, 0});  // no builder: nothing
    tick();
    EXPECT_EQ(editor.overlay_count(), 0u);
    state.model.queue_action({EditorActionKind::WidgetAction, 0, kButton, 0});
    tick();
    ASSERT_EQ(editor.overlay_count(), 1u);
    EXPECT_TRUE(editor.top_overlay().same_cell(Shared<Panel>(p)));

    // The action reads meter slot 1 and targets 0 dB. With the pair {0.5, 0.25} it sets Other to
    // 2.
    state.telemetry.meter_pairs[1] = {0.5f, 0.25f};
    EditorAction gain{EditorActionKind::GainFromMeter, 0, 0, kOther};
    gain.meter_slot = 1;
    gain.level_db = 0;
    state.model.queue_action(gain);
    tick();
    EXPECT_EQ(state.model.value(kOther), 2.0f);

    // Control 99 is out of range, and the fault reports the layout's count of 7 controls.
    state.model.queue_action({EditorActionKind::SelectTabPage, 0, 99, 0});
    EXPECT_EQ(fault_text([&] { tick(); }), "no control 99: the layout has 7");
}

TEST(EditorSaveAs, TheDialogSitsInTheMiddleOfTheFaceplate) {
    // The dialog is 520x320, centred: (972 - 520) / 2 = 226 and (700 - 320) / 2 = 190. On a
    // 300x200 faceplate it shrinks to keep an 8 px margin, giving 284x184. A NaN width falls back
    // to the full 520x320.
    const Rect r = Editor::save_as_rect(972, 700);
    EXPECT_EQ((std::array{r.x, r.y, r.w, r.h}), (std::array<float, 4>{226, 190, 520, 320}));
    const Rect small = Editor::save_as_rect(300, 200);
    EXPECT_EQ((std::array{small.x, small.y, small.w, small.h}), (std::array<float, 4>{8, 8, 284, 184}));
    const Rect nan = Editor::save_as_rect(std::numeric_limits<float>::quiet_NaN(), 700);
    EXPECT_EQ((std::array{nan.w, nan.h}), (std::array<float, 2>{520, 320}));
}

}  // namespace
