#include "platform/clap/host_log.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clap/extension_table.h"

namespace {

using namespace clapbind;

struct Line {
    clap_log_severity severity;
    std::string text;
};
std::vector<Line> g_lines;

void record(const clap_host*, clap_log_severity severity, const char* msg) { g_lines.push_back({severity, msg}); }

const clap_host_log kLog{record};
const clap_host_log kNullLog{nullptr};

const void* with_log(const clap_host*, const char* id) {
    static constexpr ExtensionEntry table[] = {{CLAP_EXT_LOG, &kLog}};
    return find_extension(table, id);
}
const void* with_null_log(const clap_host*, const char* id) {
    static constexpr ExtensionEntry table[] = {{CLAP_EXT_LOG, &kNullLog}};
    return find_extension(table, id);
}
const void* without_log(const clap_host*, const char*) { return nullptr; }

clap_host make_host(const void* (*get)(const clap_host*, const char*)) {
    clap_host h{};
    h.clap_version = CLAP_VERSION;
    h.get_extension = get;
    return h;
}

class HostLog : public ::testing::Test {
protected:
    void SetUp() override { g_lines.clear(); }
};

TEST_F(HostLog, GoesToTheHostWithTheCallersSeverity) {
    clap_host host = make_host(with_log);
    log(&host, CLAP_LOG_HOST_MISBEHAVING, "Plugin was already activated");
    log(&host, CLAP_LOG_ERROR, std::string(2000, 'x'));  // beyond the stack copy
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_EQ(g_lines[0].severity, CLAP_LOG_HOST_MISBEHAVING);
    EXPECT_EQ(g_lines[0].text, "Plugin was already activated");
    EXPECT_EQ(g_lines[1].text, std::string(2000, 'x'));
}

TEST_F(HostLog, WithoutAHostLogTheLineGoesToStderr) {
    struct Case {
        const char* name;
        const void* (*get)(const clap_host*, const char*);
    };
    const Case cases[] = {{"no extension", without_log}, {"null log function", with_null_log}, {"no get_extension", nullptr}};
    for (const Case& c : cases) {
        clap_host host = make_host(c.get);
        ::testing::internal::CaptureStderr();
        log(&host, CLAP_LOG_ERROR, "could not write state");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[CLAP_PLUGIN_ERROR] could not write state\n") << c.name;
    }
    ::testing::internal::CaptureStderr();
    log(nullptr, CLAP_LOG_ERROR, "no host at all");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[CLAP_PLUGIN_ERROR] no host at all\n");
    EXPECT_TRUE(g_lines.empty());
}

TEST_F(HostLog, TextWithANulByteIsNotSentToTheHost) {
    clap_host host = make_host(with_log);
    ::testing::internal::CaptureStderr();
    log(&host, CLAP_LOG_ERROR, std::string_view("bad\0text", 8));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[CLAP_PLUGIN_ERROR] Failed to serialize error message for host: "
              "text holds a NUL byte at position 3\n");
    EXPECT_TRUE(g_lines.empty());
}

TEST_F(HostLog, StderrLineWithTheFactoryPrefix) {
    ::testing::internal::CaptureStderr();
    stderr_line(kFactoryErrorPrefix, "Plugin factory method was called with null clap_host pointer");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[CLAP_PLUGIN_FACTORY_ERROR] Plugin factory method was called with null clap_host pointer\n");
}

}  // namespace
