// PresetLibrary::parse over arbitrary bytes: never a crash or a fault; a parsed
// library's sections are trimmed of blank lines at both ends and end in one line break.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ui/presets/library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto library = PresetLibrary::parse(text);
    if (!library) {
        if (library.error().empty()) std::abort();
        return 0;
    }
    if (!is_library_text(text)) std::abort();
    for (const auto& [ref, body] : library->presets) {
        if (ref.name.empty() || body.empty() || body.back() != '\n') std::abort();
        if (body.size() > 1 && (body.front() == '\n' || body[body.size() - 2] == '\n')) std::abort();
    }
    return 0;
}
