#include <windows.h>

#include <string>

#include "platform/vst3/debug_output.h"

namespace vst3 {

void debug_output(std::string_view line) {
    std::string text(line);
    text += '\n';
    OutputDebugStringA(text.c_str());
}

}  // namespace vst3
