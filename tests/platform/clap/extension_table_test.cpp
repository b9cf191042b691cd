#include "platform/clap/extension_table.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/clap/ext/params.h"
#include "platform/clap/ext/state.h"
#include "platform/clap/ext/timer_support.h"

namespace {

using namespace clapbind;

const clap_plugin_params kParams{};
const clap_plugin_state kState{};
const clap_plugin_timer_support kTimer{};

constexpr ExtensionEntry kTable[] = {
    {CLAP_EXT_PARAMS, &kParams},
    {CLAP_EXT_STATE, &kState},
    {CLAP_EXT_TIMER_SUPPORT, &kTimer},
};

TEST(ExtensionTable, ExactIdsOnly) {
    struct Case {
        const char* id;
        const void* want;
    };
    const Case cases[] = {
        {"clap.params", &kParams},
        {"clap.state", &kState},
        {"clap.timer-support", &kTimer},
        {"clap.param", nullptr},
        {"clap.params ", nullptr},
        {"CLAP.PARAMS", nullptr},
        {"clap.gui", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(find_extension(kTable, c.id), c.want) << '"' << c.id << '"';
    EXPECT_EQ(find_extension(kTable, nullptr), nullptr);
    EXPECT_EQ(find_extension({}, "clap.params"), nullptr);
}

TEST(ExtensionTable, ALongerIdWithTheSamePrefixIsAnotherId) {
    std::string id = std::string(CLAP_EXT_STATE) + "-context";
    EXPECT_EQ(find_extension(kTable, id.c_str()), nullptr);
}

const clap_host_params kHostParams{};

const void* host_get_extension(const clap_host*, const char* id) {
    static constexpr ExtensionEntry host_table[] = {{CLAP_EXT_PARAMS, &kHostParams}};
    return find_extension(host_table, id);
}

TEST(HostExtension, AsksTheHostAndCopesWithMissingPieces) {
    clap_host host{};
    host.clap_version = CLAP_VERSION;
    host.get_extension = host_get_extension;
    EXPECT_EQ(host_extension<clap_host_params>(&host, CLAP_EXT_PARAMS), &kHostParams);
    EXPECT_EQ(host_extension<clap_host_params>(&host, CLAP_EXT_STATE), nullptr);
    EXPECT_EQ(host_extension<clap_host_params>(nullptr, CLAP_EXT_PARAMS), nullptr);
    clap_host bare{};
    EXPECT_EQ(host_extension<clap_host_params>(&bare, CLAP_EXT_PARAMS), nullptr);
}

}  // namespace
