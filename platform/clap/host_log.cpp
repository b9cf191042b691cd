#include "platform/clap/host_log.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace clapbind {

const clap_host_log* host_log(const clap_host* host) noexcept {
    if (!host || !host->get_extension) return nullptr;
    auto* table = static_cast<const clap_host_log*>(host->get_extension(host, CLAP_EXT_LOG));
    if (!table || !table->log) return nullptr;
    return table;
}

void stderr_line(std::string_view prefix, std::string_view text) noexcept {
    try {
        std::string line;
        line.reserve(prefix.size() + text.size() + 1);
        line.append(prefix).append(text).push_back('\n');
        std::fwrite(line.data(), 1, line.size(), stderr);
    } catch (...) {
        // Out of memory: the pieces still reach stderr, perhaps interleaved.
        std::fwrite(prefix.data(), 1, prefix.size(), stderr);
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fputc('\n', stderr);
    }
    std::fflush(stderr);
}

void log(const clap_host* host, clap_log_severity severity, std::string_view text) noexcept {
    if (auto nul = text.find('\0'); nul != std::string_view::npos) {
        constexpr std::string_view why = "Failed to serialize error message for host: text holds a NUL byte at position ";
        char line[160];
        int n = std::snprintf(line, sizeof line, "%.*s%zu", int(why.size()), why.data(), nul);
        stderr_line(kPluginErrorPrefix, std::string_view(line, n > 0 ? size_t(n) : 0));
        return;
    }
    const clap_host_log* table = host_log(host);
    if (!table) {
        stderr_line(kPluginErrorPrefix, text);
        return;
    }
    // Short texts go through the stack so the audio thread's error path stays
    // free of allocation.
    char small[512];
    if (text.size() < sizeof small) {
        if (!text.empty()) std::memcpy(small, text.data(), text.size());
        small[text.size()] = '\0';
        table->log(host, severity, small);
        return;
    }
    try {
        std::string copy(text);
        table->log(host, severity, copy.c_str());
    } catch (...) {
        stderr_line(kPluginErrorPrefix, text);
    }
}

}  // namespace clapbind
