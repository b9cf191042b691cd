// Display logic for the audio side's telemetry: level-meter ballistics, the scope's
// trigger search and the two painters. On every editor tick the telemetry view runs
// MeterState::update per meter and telemetry::find_trigger over the scope history, then
// hands the results to the painters (LedMeter for meter controls, HistoryGraph for scope
// controls) through shared cells. Editor thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "base/cell.h"
#include "core/compositor.h"
#include "core/layout.h"
#include "platform/canvas/paint.h"

struct MeterStyle {
    struct Stop {
        float db;
        canvas::Color colour;
    };

    canvas::Color unlit = canvas::Color::from_rgba8(20, 18, 19);
    double hold_ms = 1500;
    float min_db = -48;
    float max_db = 6;
    float segment_gap = 1;  // logical px
    std::array<Stop, 3> stops = {{
        {-18, canvas::Color::from_rgba8(47, 196, 75)},
        {-6, canvas::Color::from_rgba8(242, 165, 26)},
        {0, canvas::Color::from_rgba8(226, 38, 46)},
    }};
    float unlit_dim = 0.18f;    // how much of a segment's colour an unlit one keeps
    float fall_rate = 24;       // dB per second
    float peak_fall_rate = 24;  // dB per second, once the hold is over
    uint16_t segment_count = 27;
};

// What a meter shows: written by the meter widget, read by its painter.
struct MeterReading {
    uint64_t channels = 0;  // 0 to 2
    std::array<float, 2> level = {-std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity()};  // dB
    std::array<float, 2> peak = {-std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity()};  // dB
};

// The ballistics of one meter: a level that falls at a fixed rate and a peak that
// holds, then falls, never below the level. Values under min_db - 1 read as -inf.
struct MeterState {
    bool has_time = false;
    double last_time = 0;   // editor time, ms
    uint64_t channels = 0;  // the most seen so far, at most 2
    std::array<float, 2> level = {-std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity()};
    std::array<float, 2> peak = {-std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity()};
    std::array<double, 2> peak_time = {0, 0};  // when each peak was last set

    // [main-thread] Takes one block's linear peaks at time now (ms). True when the
    // display changed: more channels, or a level or peak moved by 0.05 dB or more.
    bool update(uint64_t channel_count, float peak0, float peak1, double now,
                const MeterStyle& style);
};

struct ScopeStyle {
    bool centre_line = false;
    canvas::Color centre_colour = canvas::Color::from_rgba8(0, 0, 0, 0);
    float centre_width = 0;
    canvas::Color trace_colour = canvas::Color::from_rgba8(226, 38, 46);
    double read_interval_ms = 0;  // least time between two reads of the scope ring
    float range = 1;              // values are clamped to -range..+range
    float trigger_threshold = 0.01f;
    float line_width = 1;
};

namespace telemetry {

// Where a window of `window` samples starts in `samples` (time order): the latest
// rising zero crossing that follows a dip below -threshold, else samples.size() -
// window; 0 when there are no more samples than the window holds. The window always
// lies within the samples.
size_t find_trigger(std::span<const float> samples, size_t window, float threshold);

}  // namespace telemetry

// A meter control's painter: two columns of lit and unlit segments, the shared reading's
// levels and held peaks.
class LedMeter final : public Widget {
public:
    LedMeter(Shared<MeterReading> reading, MeterStyle style)
        : reading_(std::move(reading)), style_(style) {}

    // [main-thread] The state is not used; borrows the reading shared.
    void draw(canvas::PixmapMut canvas, const Rect& rect, const canvas::Transform& ts,
              const ControlState& state) override;

    const Shared<MeterReading>& reading() const { return reading_; }
    const MeterStyle& style() const { return style_; }
    // The colour of a segment centred at mid_db, from the style's stops.
    static canvas::Color segment_colour(const MeterStyle& style, float mid_db);
    // What an unlit segment of that colour shows.
    static canvas::Color unlit_colour(const MeterStyle& style, canvas::Color segment);

private:
    Shared<MeterReading> reading_;
    MeterStyle style_;
};

// A scope control's painter: the shared value history as one trace across the rect.
class HistoryGraph final : public Widget {
public:
    HistoryGraph(ScopeStyle style, Shared<std::vector<float>> history)
        : style_(style), history_(std::move(history)) {}

    // [main-thread] The state is not used; borrows the history shared. Fatal for a
    // negative or NaN range.
    void draw(canvas::PixmapMut canvas, const Rect& rect, const canvas::Transform& ts,
              const ControlState& state) override;

    const Shared<std::vector<float>>& history() const { return history_; }
    const ScopeStyle& style() const { return style_; }

private:
    ScopeStyle style_;
    Shared<std::vector<float>> history_;
};
