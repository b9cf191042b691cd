/*
 * Unicode helpers for names, built on sorted tables: property tests binary-search code-point
 * ranges, and simple case mappings binary-search runs of evenly spaced code points that share one
 * offset. to_lower adds the one expanding mapping and final sigma on top of the simple lower
 * mapping. fold_case applies only the simple upper mapping to each code point.
 */
#include "ui/presets/unicode.h"

#include <algorithm>
#include <cstdint>

#include "base/utf8.h"

namespace unicode {
namespace {

// A run maps first, first + stride, and so on (count of them), each by adding delta. For example,
// first 0x100, stride 2, count 3 covers 0x100, 0x102 and 0x104, while 0x101 falls between them and
// stays unchanged.
struct LowerRun {
    uint32_t first;
    uint16_t count;
    uint8_t stride;
    int32_t delta;
};
struct CodeRange {
    uint32_t lo, hi;
};

#include "ui/presets/lower_case_table.inc"

// Needs ranges sorted by lo and not overlapping: upper_bound finds the first range starting above
// c, so only the range before it can hold c.
template <size_t N>
bool in(const CodeRange (&ranges)[N], char32_t c) {
    const auto* it = std::upper_bound(std::begin(ranges), std::end(ranges), uint32_t(c),
                                      [](uint32_t v, const CodeRange& r) { return v < r.lo; });
    return it != std::begin(ranges) && c <= (it - 1)->hi;
}

template <size_t N>
char32_t mapped(const LowerRun (&runs)[N], char32_t c) {
    const auto* it = std::upper_bound(std::begin(runs), std::end(runs), uint32_t(c),
                                      [](uint32_t v, const LowerRun& r) { return v < r.first; });
    // Below the first run's start, nothing maps.
    if (it == std::begin(runs)) return c;
    const LowerRun& r = *(it - 1);
    const uint32_t offset = uint32_t(c) - r.first;
    // Off the stride or past the run's last member, so this run does not cover c.
    if (offset % r.stride != 0 || offset / r.stride >= r.count) return c;
    return char32_t(int32_t(c) + r.delta);
}

char32_t lower_simple(char32_t c) {
    // ASCII is mapped directly, without a table search.
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return mapped(kLowerRuns, c);
}

char32_t upper_simple(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
    return mapped(kUpperRuns, c);
}

bool is_cased(char32_t c) { return in(kCased, c); }
bool is_case_ignorable(char32_t c) { return in(kCaseIgnorable, c); }

// After a cased letter (case-ignorable ones skipped), and no cased letter follows.
bool is_final_sigma(bool cased_before, std::string_view text, size_t after) {
    if (!cased_before) return false;
    // Looks past the sigma: the first character that is not case-ignorable decides, and reaching
    // the end of the text counts as no cased letter following.
    for (size_t i = after; i < text.size();) {
        const char32_t c = utf8::next(text, i);
        if (!is_case_ignorable(c)) return !is_cased(c);
    }
    return true;
}

}  // namespace

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t i = begin;
        if (!is_white_space(utf8::next(text, i))) break;
        begin = i;
    }
    // The end: the position after the last character that is not white space.
    size_t end = begin;
    // When everything is white space, end stays at begin and the result is empty.
    for (size_t i = begin; i < text.size();) {
        if (!is_white_space(utf8::next(text, i))) end = i;
    }
    return text.substr(begin, end - begin);
}

std::string to_lower(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool ascii = true;
    // Pure ASCII needs neither decoding nor context, so it is lowered byte by byte.
    for (char ch : text) ascii = ascii && uint8_t(ch) < 0x80;
    if (ascii) {
        for (char ch : text) out += (ch >= 'A' && ch <= 'Z') ? char(ch + 32) : ch;
        return out;
    }
    bool cased_before = false;  // the last character that is not case-ignorable was cased
    for (size_t i = 0; i < text.size();) {
        const char32_t c = utf8::next(text, i);
        if (c == 0x0130) {  // the one mapping to two characters
            out += 'i';
            utf8::append(out, 0x0307);
        } else if (c == 0x03A3) {
            // i already points past the sigma, so the look-ahead starts at the next character.
            utf8::append(out, is_final_sigma(cased_before, text, i) ? 0x03C2 : 0x03C3);
        } else {
            utf8::append(out, lower_simple(c));
        }
        // Case-ignorable characters leave the flag as the last character before them set it.
        if (!is_case_ignorable(c)) cased_before = is_cased(c);
    }
    return out;
}

std::string fold_case(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Each code point goes through the simple upper mapping alone, with no context rules.
    for (size_t i = 0; i < text.size();) utf8::append(out, upper_simple(utf8::next(text, i)));
    return out;
}

bool same_folded(std::string_view a, std::string_view b) { return fold_case(a) == fold_case(b); }

}  // namespace unicode
