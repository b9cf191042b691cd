// Parameter descriptions and their conversions: plain value <-> normalized position
// (tapers) <-> text, and the stable-id map. A ParamSpec is immutable static data; the
// product's table of them lives in product/params.h. Build a ParamIdMap once per
// instance (ParamIdMap::make); everything else is a pure function of one spec.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

enum class ParamKind : uint8_t {
    Continuous = 0,
    Choice = 1,  // label i names the value i
    Toggle = 2,  // two states; labels "Off" and "On" unless the ParamSpec gives a pair
};

enum class TaperKind : uint32_t {
    Linear = 0,
    FunctionPair = 1,  // normalized like Linear; the ParamSpec carries a display pair
    Skew = 2,          // `mid` sits at t = 0.5
    BipolarSkew = 3,   // symmetric about 0: t = 0.25 / 0.75 are -mid / +mid
};

struct Taper {
    TaperKind kind = TaperKind::Linear;
    float mid = 0.0f;  // the two skew kinds only

    static constexpr Taper linear() { return {TaperKind::Linear, 0.0f}; }
    static constexpr Taper function_pair() { return {TaperKind::FunctionPair, 0.0f}; }
    static constexpr Taper skew(float mid) { return {TaperKind::Skew, mid}; }
    static constexpr Taper bipolar_skew(float mid) { return {TaperKind::BipolarSkew, mid}; }
};

// Turns a plain value into the number shown to the user and back.
struct DisplayPair {
    float (*to_display)(float);
    float (*from_display)(float);
};

namespace taper {
// The Gamma display pair: 10^x, and log10(max(y, 1e-6)) with NaN counting as 1e-6.
float pow10(float x);
float log10(float y);
}  // namespace taper

inline constexpr uint32_t kNoParamId = 0xFFFFFFFF;

struct ParamSpec {
    ParamKind kind = ParamKind::Continuous;
    std::span<const std::string_view> labels{};  // Choice: one per value; Toggle: none or two
    std::string_view name{};
    std::string_view unit{};  // empty: no unit
    Taper taper{};
    std::optional<DisplayPair> display{};
    float min = 0.0f;
    float max = 1.0f;
    float default_value = 0.0f;
    uint32_t id = kNoParamId;
    bool automatable = true;
    uint8_t decimals = 0;

    // Builders. A Choice runs 0..labels-1, a Toggle 0..1; both are stepped.
    static constexpr ParamSpec continuous(std::string_view name, float min, float max, float def) {
        ParamSpec s;
        s.name = name;
        s.min = min;
        s.max = max;
        s.default_value = def;
        return s;
    }
    static constexpr ParamSpec stepped(std::string_view name, std::span<const std::string_view> labels,
                                       float def) {
        ParamSpec s;
        s.kind = ParamKind::Choice;
        s.labels = labels;
        s.name = name;
        s.max = labels.empty() ? 0.0f : static_cast<float>(labels.size() - 1);
        s.default_value = def;
        return s;
    }
    static constexpr ParamSpec toggle(std::string_view name, float def) {
        ParamSpec s;
        s.kind = ParamKind::Toggle;
        s.name = name;
        s.default_value = def;
        return s;
    }
    static constexpr ParamSpec toggle(std::string_view name, std::span<const std::string_view, 2> labels,
                                      float def) {
        ParamSpec s = toggle(name, def);
        s.labels = labels;
        return s;
    }
    constexpr ParamSpec with_id(uint32_t v) const { auto s = *this; s.id = v; return s; }
    constexpr ParamSpec with_unit(std::string_view v) const { auto s = *this; s.unit = v; return s; }
    constexpr ParamSpec with_taper(Taper v) const { auto s = *this; s.taper = v; return s; }
    constexpr ParamSpec with_decimals(uint8_t v) const { auto s = *this; s.decimals = v; return s; }
    constexpr ParamSpec with_automatable(bool v) const { auto s = *this; s.automatable = v; return s; }
    // Sets the FunctionPair taper together with its display functions.
    constexpr ParamSpec with_display(DisplayPair v) const {
        auto s = *this;
        s.display = v;
        s.taper = Taper::function_pair();
        return s;
    }

    constexpr bool is_stepped() const { return kind != ParamKind::Continuous; }
    // Number of labels a value can show: the list for a Choice, 2 for a Toggle, else 0.
    size_t label_count() const;
    // Label i (i < label_count()); a Toggle without labels says "Off" / "On".
    std::string_view label(size_t i) const;

    // Every conversion below is a Fault when min > max or either is NaN.

    // [audio-thread] no allocation, no lock
    // Clamped to [min, max] (NaN stays NaN), rounded half away from zero when stepped.
    float sanitize(float plain) const;
    // [any thread] t clamped to 0..1 (NaN stays NaN), through the taper, sanitized.
    float denormalize(float t) const;
    // [any thread] 0..1; 0 when max == min.
    float normalize(float plain) const;

    // [main-thread] A label for stepped kinds, else the (display) number with exactly
    // `decimals` digits, correctly rounded (ties to even), then " unit".
    std::string value_text(float plain) const;
    // [main-thread] A label (ASCII case folded) or a leading decimal number, sanitized;
    // none for anything unreadable or non-finite.
    std::optional<float> text_to_value(std::string_view text) const;
};

// The product's table: its ParamSpecs in index order.
using ParamTable = std::span<const ParamSpec>;

// Stable id -> index. Read-only after construction; shared by both threads.
class ParamIdMap {
public:
    ParamIdMap() = default;

    // [main-thread] Error text naming the first spec without an id, or the first two
    // specs sharing one.
    static Result<ParamIdMap> make(ParamTable specs);

    // [audio-thread] no allocation, no lock. O(log n).
    std::optional<uint32_t> index_of(uint32_t id) const noexcept;

    // (id, index) sorted by id.
    std::span<const std::pair<uint32_t, uint32_t>> entries() const { return entries_; }
    size_t size() const { return entries_.size(); }

private:
    std::vector<std::pair<uint32_t, uint32_t>> entries_;
};

// sanitize(default) of every ParamSpec.
std::vector<float> default_values(ParamTable specs);

// For each ParamSpec: the first stored (id, value) with its id gives sanitize(value); without
// one, the default unchanged. A non-finite stored value counts as not stored.
std::vector<float> initial_values(ParamTable specs, std::span<const std::pair<uint32_t, float>> stored);
