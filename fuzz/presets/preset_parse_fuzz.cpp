// Preset::parse over arbitrary bytes, then check_compatible and values_for: never a
// crash or a fault; every value for the table is in range and finite; and a parsed
// preset writes a text that reads back to the same preset (metadata in one-line form,
// values bit for bit).
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "product/params.h"
#include "ui/presets/presets.h"

namespace {

std::optional<std::string> one_line(const std::optional<std::string>& v) {
    if (!v) return std::nullopt;
    std::string line = normalize_whitespace(*v);
    if (line.empty()) return std::nullopt;
    return line;
}

bool same_value(float a, float b) { return std::isnan(a) ? std::isnan(b) : std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ParamTable table = morvex::param_table();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto preset = Preset::parse(text);
    if (!preset) {
        if (preset.error().empty()) std::abort();
        return 0;
    }
    const auto ok = Preset::check_compatible(ProductIdentity{"Morvex", "0.3.1"}, preset->product, preset->version);
    if (!ok && ok.error().empty()) std::abort();

    const auto values = preset->values_for(table);
    if (values.size() != table.size()) std::abort();
    for (size_t i = 0; i < table.size(); ++i)
        if (!std::isfinite(values[i]) || values[i] < table[i].min || values[i] > table[i].max) std::abort();

    const auto again = Preset::parse(preset->to_text(table));
    if (!again) std::abort();
    if (again->name != normalize_whitespace(preset->name) || again->product != one_line(preset->product) ||
        again->version != one_line(preset->version) || again->category != one_line(preset->category) ||
        again->author != one_line(preset->author) || again->comment != one_line(preset->comment))
        std::abort();
    if (again->values.size() != preset->values.size()) std::abort();
    for (size_t i = 0; i < preset->values.size(); ++i)
        if (again->values[i].first != preset->values[i].first ||
            !same_value(again->values[i].second, preset->values[i].second))
            std::abort();
    return 0;
}
