#include "platform/clap/barrier.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/fault.h"
#include "platform/clap/extension_table.h"

namespace {

std::vector<std::pair<clap_log_severity, std::string>> g_lines;

void record(const clap_host*, clap_log_severity s, const char* msg) { g_lines.emplace_back(s, msg); }
const clap_host_log kLog{record};
const void* get(const clap_host*, const char* id) {
    static constexpr clapbind::ExtensionEntry table[] = {{CLAP_EXT_LOG, &kLog}};
    return clapbind::find_extension(table, id);
}

class FaultBarrier : public ::testing::Test {
protected:
    void SetUp() override {
        g_lines.clear();
        host.get_extension = get;
    }
    clap_host host{};
};

TEST_F(FaultBarrier, PassesResultsThrough) {
    auto r = clapbind::fault_barrier(&host, [] { return 42u; });
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 42u);
    int calls = 0;
    EXPECT_TRUE(clapbind::fault_barrier(&host, [&] { ++calls; }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(g_lines.empty());
}

TEST_F(FaultBarrier, FaultsAndOtherExceptionsBecomePluginPanicked) {
    auto r = clapbind::fault_barrier(&host, []() -> bool { fault("cell borrowed twice"); });
    EXPECT_FALSE(r);
    EXPECT_FALSE(clapbind::fault_barrier(&host, [] { throw std::runtime_error("boom"); }));
    EXPECT_FALSE(clapbind::fault_barrier(&host, []() -> int { throw 7; }));
    ASSERT_EQ(g_lines.size(), 3u);
    for (auto& [severity, text] : g_lines) {
        EXPECT_EQ(severity, CLAP_LOG_PLUGIN_MISBEHAVING);
        EXPECT_EQ(text, "Plugin panicked");
    }
}

}  // namespace
