#include <cstdio>
#include <string>

#include "platform/vst3/debug_output.h"

namespace vst3 {

void debug_output(std::string_view line) {
    std::string text(line);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace vst3
