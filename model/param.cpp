#include "model/param.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "base/utf8.h"

namespace {

// A broken spec is a programming error in the table, never user input.
void check_range(const ParamSpec& s) {
    if (!(s.min <= s.max)) [[unlikely]] {
        fault(fmt::format("min > max, or either was NaN. min = {}, max = {}", s.min, s.max));
    }
}

// Comparisons are false for NaN, so a NaN value passes through both.
float clamp_keep_nan(float v, float lo, float hi) {
    float c = v < lo ? lo : v;
    return c > hi ? hi : c;
}

// min(1, max(0, x)) where NaN loses to the other argument.
float clamp_unit(float x) { return std::fmin(1.0f, std::fmax(0.0f, x)); }

// The skew through mid for ranges that start at or below zero:
// v = (exp(2 ln(r - 1) t) - 1) k passes 0, mid and max at t = 0, 0.5, 1.
struct ExpSkew {
    float k;
    float span;  // ln(r - 1) + ln(r - 1)

    ExpSkew(float mid, float max) {
        float r = max / mid;
        k = mid / ((r - 1.0f) - 1.0f);
        float l = std::log(r - 1.0f);
        span = l + l;
    }
    float value(float t) const { return (std::exp(span * t) - 1.0f) * k; }
    float position(float magnitude) const { return clamp_unit(std::log((magnitude / k) + 1.0f) / span); }
};

bool bipolar_usable(const ParamSpec& s) {
    return s.taper.mid < 0.5f * s.max && s.max > 0.0f && s.taper.mid > 0.0f;
}

bool geometric_skew(const ParamSpec& s) {
    return 0.0f < s.min && s.min < s.taper.mid && s.taper.mid < s.max;
}

// --- text helpers -----------------------------------------------------------

// The Unicode White_Space property.
bool is_unicode_space(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_start(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const utf8::Sequence c = utf8::at(s, i);
        if (!c.valid || !is_unicode_space(c.value)) break;
        i += c.length;
    }
    return s.substr(i);
}

std::string_view trim_end(std::string_view s) {
    size_t end = s.size();
    while (end > 0) {
        // Back over continuation bytes to the start of the last character.
        size_t start = end - 1;
        while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) {
            --start;
        }
        const utf8::Sequence c = utf8::at(s.substr(0, end), start);
        if (!c.valid || c.length != end - start || !is_unicode_space(c.value)) break;
        end = start;
    }
    return s.substr(0, end);
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Optional sign, digits with at most one point and at least one digit, correctly
// rounded to f32. Too large a number gives an infinity, too small a (signed) zero.
std::optional<float> parse_decimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    size_t digits = 0;
    size_t points = 0;
    bool nonzero_whole = false;  // a non-zero digit before the point
    for (char c : text) {
        if (is_digit(c)) {
            ++digits;
            if (points == 0 && c != '0') nonzero_whole = true;
        } else if (c == '.') {
            ++points;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0 || points > 1) return std::nullopt;

    float value = 0.0f;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range) {
        value = nonzero_whole ? std::numeric_limits<float>::infinity() : 0.0f;
    } else if (ec != std::errc() || ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

void append_fixed(std::string& out, float n, int decimals) {
    if (std::isnan(n)) {
        out += "nan";
        return;
    }
    // Widest case: 39 integer digits, a sign, a point and 255 decimals.
    char buf[320];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, n, std::chars_format::fixed, decimals);
    if (ec != std::errc()) fault("value text does not fit its buffer");
    out.append(buf, ptr);
}

}  // namespace

// --- tapers -----------------------------------------------------------------

namespace taper {

float pow10(float x) { return std::pow(10.0f, x); }

float log10(float y) {
    constexpr float kFloor = 1e-6f;
    return std::log10(y > kFloor ? y : kFloor);
}

}  // namespace taper

// --- ParamSpec ----------------------------------------------------------------

size_t ParamSpec::label_count() const {
    switch (kind) {
        case ParamKind::Choice: return labels.size();
        case ParamKind::Toggle: return 2;
        default: return 0;
    }
}

std::string_view ParamSpec::label(size_t i) const {
    if (i >= label_count()) fault(fmt::format("label {} of param \"{}\" out of range", i, name));
    if (kind == ParamKind::Toggle && labels.size() < 2) return i == 0 ? "Off" : "On";
    return labels[i];
}

float ParamSpec::sanitize(float plain) const {
    check_range(*this);
    float c = clamp_keep_nan(plain, min, max);
    return is_stepped() ? std::round(c) : c;
}

float ParamSpec::denormalize(float x) const {
    check_range(*this);
    float t = clamp_keep_nan(x, 0.0f, 1.0f);
    float v;
    switch (taper.kind) {
        case TaperKind::Skew:
            if (geometric_skew(*this)) {
                float mid = taper.mid;
                v = t <= 0.5f ? std::pow(mid / min, t + t) * min : std::pow(max / mid, (t + t) - 1.0f) * mid;
            } else {
                v = ExpSkew(taper.mid, max).value(t);
            }
            break;
        case TaperKind::BipolarSkew:
            if (bipolar_usable(*this)) {
                float u = std::fabs((t + t) - 1.0f);
                float w = ExpSkew(taper.mid, max).value(u);
                w = std::isnan(w) ? max : std::fmin(max, w);
                v = t < 0.5f ? -w : w;
                break;
            }
            [[fallthrough]];
        default:  // Linear, FunctionPair
            v = ((max - min) * t) + min;
            break;
    }
    return sanitize(v);
}

float ParamSpec::normalize(float plain) const {
    check_range(*this);
    if (max - min <= 0.0f) return 0.0f;
    float c = sanitize(plain);
    switch (taper.kind) {
        case TaperKind::Skew:
            if (geometric_skew(*this)) {
                float mid = taper.mid;
                if (c <= mid) return (std::log(c / min) * 0.5f) / std::log(mid / min);
                return (std::log(c / mid) * 0.5f) / std::log(max / mid) + 0.5f;
            }
            return ExpSkew(taper.mid, max).position(c);
        case TaperKind::BipolarSkew:
            if (bipolar_usable(*this)) {
                float g = ExpSkew(taper.mid, max).position(std::fabs(c)) * 0.5f;
                return c < 0.0f ? 0.5f - g : 0.5f + g;
            }
            [[fallthrough]];
        default:
            return clamp_unit((c - min) / (max - min));
    }
}

std::string ParamSpec::value_text(float v) const {
    if (is_stepped()) {
        check_range(*this);
        float r = std::round(clamp_keep_nan(v, min, max));
        size_t count = label_count();
        // Negative and NaN count as label 0; values past the labels show the number.
        size_t i = !(r > 0.0f) ? 0 : r < static_cast<float>(count) ? static_cast<size_t>(r) : count;
        if (i < count) return std::string(label(i));
    }
    float n = v;
    if (display) {
        n = display->to_display(sanitize(v));
    }
    std::string out;
    append_fixed(out, n, decimals);
    if (!unit.empty()) {
        out += ' ';
        out += unit;
    }
    return out;
}

std::optional<float> ParamSpec::text_to_value(std::string_view text) const {
    if (is_stepped()) {
        std::string_view wanted = trim_end(trim_start(text));
        for (size_t i = 0, n = label_count(); i < n; ++i) {
            if (ascii_iequal(wanted, label(i))) return static_cast<float>(i);
        }
    }

    std::string_view s = trim_start(text);
    size_t n = 0;
    while (n < s.size()) {
        char c = s[n];
        if (is_digit(c) || c == '.' || (n == 0 && (c == '+' || c == '-'))) {
            ++n;
        } else {
            break;
        }
    }
    std::string_view prefix = s.substr(0, n);
    std::optional<float> parsed = parse_decimal(prefix);

    float value;
    if (parsed && std::isfinite(*parsed)) {
        value = *parsed;
    } else {
        // Only a display mapping can turn an infinity into something usable
        // (log10 of -inf is the floor).
        if (!display) return std::nullopt;
        std::string_view rest = s.substr(n);
        bool says_inf = rest.size() >= 3 && ascii_iequal(rest.substr(0, 3), "inf");
        if (!says_inf || !(prefix.empty() || prefix == "+" || prefix == "-")) return std::nullopt;
        value = prefix == "-" ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    }

    if (kind == ParamKind::Continuous && display) value = display->from_display(value);
    if (!std::isfinite(value)) return std::nullopt;
    return sanitize(value);
}

// --- ParamIdMap ---------------------------------------------------------------

Result<ParamIdMap> ParamIdMap::make(ParamTable specs) {
    ParamIdMap map;
    map.entries_.reserve(specs.size());
    for (size_t i = 0; i < specs.size(); ++i) {
        if (specs[i].id == kNoParamId) {
            return Error{fmt::format(
                "param {} (\"{}\") has no id. Give every ParamSpec a stable `.id(n)`; hosts save "
                "automation and projects against it",
                i, specs[i].name)};
        }
        map.entries_.emplace_back(specs[i].id, static_cast<uint32_t>(i));
    }
    std::sort(map.entries_.begin(), map.entries_.end());
    for (size_t i = 1; i < map.entries_.size(); ++i) {
        const auto& a = map.entries_[i - 1];
        const auto& b = map.entries_[i];
        if (a.first == b.first) {
            return Error{fmt::format("params \"{}\" and \"{}\" share id {}. Param ids must be unique",
                                     specs[a.second].name, specs[b.second].name, a.first)};
        }
    }
    return map;
}

std::optional<uint32_t> ParamIdMap::index_of(uint32_t id) const noexcept {
    size_t lo = 0;
    size_t hi = entries_.size();
    while (lo < hi) {
        size_t probe = lo + (hi - lo) / 2;
        uint32_t found = entries_[probe].first;
        if (found == id) return entries_[probe].second;
        if (found > id) {
            hi = probe;
        } else {
            lo = probe + 1;
        }
    }
    return std::nullopt;
}

// --- value lists --------------------------------------------------------------

std::vector<float> default_values(ParamTable specs) {
    std::vector<float> out;
    out.reserve(specs.size());
    for (const ParamSpec& s : specs) out.push_back(s.sanitize(s.default_value));
    return out;
}

std::vector<float> initial_values(ParamTable specs, std::span<const std::pair<uint32_t, float>> stored) {
    std::vector<float> out;
    out.reserve(specs.size());
    for (const ParamSpec& s : specs) {
        check_range(s);
        // A NaN would pass the clamp and reach the engine; treat it as not stored.
        auto hit = std::find_if(stored.begin(), stored.end(), [&](const auto& p) {
            return p.first == s.id && std::isfinite(p.second);
        });
        out.push_back(hit != stored.end() ? s.sanitize(hit->second) : s.default_value);
    }
    return out;
}
