#include "platform/win32/keys_win32.h"

#include <windows.h>

namespace win32 {

bool is_character_key(unsigned vk) {
    return vk == VK_SPACE || (vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z') ||
           (vk >= VK_NUMPAD0 && vk <= VK_DIVIDE && vk != VK_SEPARATOR) ||
           (vk >= VK_OEM_1 && vk <= VK_OEM_3) || (vk >= VK_OEM_4 && vk <= VK_OEM_8) ||
           vk == VK_OEM_102;
}

const char* key_name(unsigned vk) {
    static const char* const kFunction[24] = {"F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",
                                              "F9",  "F10", "F11", "F12", "F13", "F14", "F15", "F16",
                                              "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};
    if (vk >= VK_F1 && vk <= VK_F24) return kFunction[vk - VK_F1];
    switch (vk) {
        case VK_RETURN: return "Enter";
        case VK_ESCAPE: return "Escape";
        case VK_BACK: return "Backspace";
        case VK_DELETE: return "Delete";
        case VK_TAB: return "Tab";
        case VK_UP: return "ArrowUp";
        case VK_DOWN: return "ArrowDown";
        case VK_LEFT: return "ArrowLeft";
        case VK_RIGHT: return "ArrowRight";
        case VK_HOME: return "Home";
        case VK_END: return "End";
        case VK_PRIOR: return "PageUp";
        case VK_NEXT: return "PageDown";
        case VK_INSERT: return "Insert";
        case VK_SHIFT: case VK_LSHIFT: case VK_RSHIFT: return "Shift";
        case VK_CONTROL: case VK_LCONTROL: case VK_RCONTROL: return "Control";
        case VK_MENU: case VK_LMENU: case VK_RMENU: return "Alt";
        case VK_LWIN: case VK_RWIN: return "Meta";
        case VK_CAPITAL: return "CapsLock";
        case VK_NUMLOCK: return "NumLock";
        case VK_SCROLL: return "ScrollLock";
        case VK_PAUSE: return "Pause";
        case VK_SNAPSHOT: return "PrintScreen";
        case VK_APPS: return "ContextMenu";
        case VK_CLEAR: return "Clear";
        case VK_HELP: return "Help";
        case VK_PROCESSKEY: return "Process";
        default: return "Unidentified";
    }
}

}  // namespace win32
