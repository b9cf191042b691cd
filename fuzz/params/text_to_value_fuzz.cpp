// Any text typed into a host's value field, against every row of the product table:
// no crash, and every answer finite and inside the row's range.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "product/params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const ParamSpec& spec : morvex::param_table()) {
        std::optional<float> v = spec.text_to_value(text);
        if (!v) continue;
        if (!std::isfinite(*v) || *v < spec.min || *v > spec.max) {
            std::fprintf(stderr, "%.*s: %g outside [%g, %g]\n", static_cast<int>(spec.name.size()),
                         spec.name.data(), *v, spec.min, spec.max);
            std::abort();
        }
        // The text of an accepted value reads back without trouble too.
        (void)spec.text_to_value(spec.value_text(*v));
    }
    return 0;
}
