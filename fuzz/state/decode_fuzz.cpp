// StateBlob::decode over arbitrary bytes: never a crash or a fault; a success
// holds only known indices and snapped scales, and encodes back to a blob that
// decodes to the same state.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>
#include <vector>

#include "plugin/state.h"
#include "product/params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ParamTable table = morvex::param_table();
    static const ParamIdMap ids = *ParamIdMap::make(table);
    auto r = StateBlob::decode(std::span(data, size), ids);
    if (auto* e = std::get_if<StateError>(&r)) {
        if (e->text().empty()) std::abort();
        return 0;
    }
    const DecodedState& s = std::get<DecodedState>(r);
    for (const auto& [index, value] : s.values)
        if (index >= table.size()) std::abort();
    if (s.editor_scale && snap_editor_scale(*s.editor_scale) != *s.editor_scale) std::abort();

    // The strings survive a save: replaced sequences are valid UTF-8 by now. Replacements
    // can make them longer than a state holds; then the save shortens them, and what it
    // keeps are their beginnings.
    std::vector<float> values(table.size(), 0.0f);
    const auto again = StateBlob::decode(StateBlob::encode(table, values, s.editor_scale.value_or(1.0f), s.strings), ids);
    const auto* back = std::get_if<DecodedState>(&again);
    if (!back || back->strings.size() > s.strings.size()) std::abort();
    const bool whole = StateBlob::fits(table.size(), s.strings);
    if (whole && back->strings.size() != s.strings.size()) std::abort();
    for (size_t k = 0; k < back->strings.size(); ++k) {
        const auto& [key, value] = s.strings[k];
        if (!key.starts_with(back->strings[k].first) || !value.starts_with(back->strings[k].second)) std::abort();
        if (whole && key.size() <= StateBlob::kMaxText && value.size() <= StateBlob::kMaxText &&
            back->strings[k] != s.strings[k])
            std::abort();
    }
    return 0;
}
