// moduleinfo.json, the file in a bundle's Contents/Resources that hosts read
// instead of loading the module: the factory info and every class, taken
// from a live factory. Used by the moduleinfo tool at build time.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/vst3/factory.h"

namespace moduleinfo {

// [main-thread] The JSON text for a module of this name; its version is the
// first class's. Errors: "no factory", "the factory has no classes",
// "the factory gives no info for class {}".
Result<std::string> write_json(vst3::IPluginFactory* factory, std::string_view module_name);

// A JSON string literal, quotes included.
std::string quote(std::string_view text);

}  // namespace moduleinfo
