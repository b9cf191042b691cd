// The Unicode rules that preset and folder names follow: white space (the White_Space
// property) and the full lower-case mapping, final sigma included, as used for
// trimming names, sorting them and finding clashes that differ only in case.
// Text is UTF-8; a damaged byte reads as U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace unicode {

bool is_white_space(char32_t c);
// Without white space at either end.
std::string_view trim(std::string_view text);
// The full lower-case form: 'İ' becomes "i̇", a capital sigma at the end of a word 'ς'.
std::string to_lower(std::string_view text);
// The case-folded form of a file name as Windows compares names: every character of the
// Basic Multilingual Plane by its simple upper-case mapping ("été" and "ÉTÉ" fold alike,
// 'ß' stays), characters beyond it as they are. Two names are "the same name" on
// Windows when their folded forms are equal; the store holds to that on every system.
std::string fold_case(std::string_view text);
bool same_folded(std::string_view a, std::string_view b);

}  // namespace unicode
