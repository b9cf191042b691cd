// Reporting to the host: a line through the host's "clap.log" when it has one,
// else a stderr line after "[CLAP_PLUGIN_ERROR] ". The caller picks the
// severity (the glue's rules decide it); this only delivers the text.
#pragma once

#include <string_view>

#include "platform/clap/ext/log.h"

namespace clapbind {

inline constexpr std::string_view kPluginErrorPrefix = "[CLAP_PLUGIN_ERROR] ";
inline constexpr std::string_view kFactoryErrorPrefix = "[CLAP_PLUGIN_FACTORY_ERROR] ";

// The host's log table, or null when the host, its get_extension or the
// extension is missing, or the table has no log function. [thread-safe]
const clap_host_log* host_log(const clap_host* host) noexcept;

// Sends text to the host log at severity, or to stderr without one. A text
// holding a NUL byte cannot be a C string: stderr gets
// "[CLAP_PLUGIN_ERROR] Failed to serialize error message for host: " and why.
// [thread-safe] Allocates only for texts of 512 bytes or more.
void log(const clap_host* host, clap_log_severity severity, std::string_view text) noexcept;

// One stderr line: prefix, text, line break, written in one piece.
void stderr_line(std::string_view prefix, std::string_view text) noexcept;

}  // namespace clapbind
