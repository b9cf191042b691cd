// Virtual keys as the shell reports them: W3C key values for keys without a character.
// Internal to platform/win32.
#pragma once

namespace win32 {

// Whether the key normally types a character (letters, digits, space, punctuation,
// the numeric keypad's digits and operators); its text then comes from WM_CHAR.
bool is_character_key(unsigned vk);

// The W3C key value of a key without a character ("Enter", "ArrowUp", "Shift", "F5");
// "Unidentified" for one the table does not know.
const char* key_name(unsigned vk);

}  // namespace win32
