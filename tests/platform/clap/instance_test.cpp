#include "platform/clap/instance.h"

#include <gtest/gtest.h>

namespace {

using clapbind::InstanceState;
using clapbind::Needs;

TEST(InstanceState, MisuseTextPerStateAndRequirement) {
    struct Case {
        const char* name;
        InstanceState state;
        Needs needs;
        const char* want;  // null: allowed
    };
    const Case cases[] = {
        {"ready call in ready", InstanceState::Ready, Needs::Ready, nullptr},
        {"ready call before init", InstanceState::Created, Needs::Ready,
         "Plugin was not properly initialized before use"},
        {"ready call during init", InstanceState::Initialising, Needs::Ready,
         "Host tried to call plugin function during initialization"},
        {"ready call after failed init", InstanceState::InitFailed, Needs::Ready,
         "Plugin initialization has already failed"},
        {"ready call while destroying", InstanceState::Destroying, Needs::Ready, "Plugin is being destroyed"},
        {"get_extension during init", InstanceState::Initialising, Needs::ReadyOrInitialising, nullptr},
        {"get_extension in ready", InstanceState::Ready, Needs::ReadyOrInitialising, nullptr},
        {"get_extension before init", InstanceState::Created, Needs::ReadyOrInitialising,
         "Plugin was not properly initialized before use"},
        {"init in created", InstanceState::Created, Needs::Created, nullptr},
        {"second init", InstanceState::Ready, Needs::Created, "Plugin is already initialized"},
        {"init during init", InstanceState::Initialising, Needs::Created, "Plugin initialization has already failed"},
        {"init after failure", InstanceState::InitFailed, Needs::Created, "Plugin initialization has already failed"},
        {"init while destroying", InstanceState::Destroying, Needs::Created, "Plugin is being destroyed"},
        {"destroy in any state", InstanceState::InitFailed, Needs::Any, nullptr},
    };
    for (const Case& c : cases) {
        auto got = clapbind::state_misuse(c.state, c.needs);
        if (!c.want) {
            EXPECT_FALSE(got) << c.name;
            continue;
        }
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(*got, c.want) << c.name;
    }
}

TEST(InstanceState, CorruptStateByteIsNeverReady) {
    EXPECT_TRUE(clapbind::state_misuse(InstanceState(77), Needs::Ready));
    EXPECT_TRUE(clapbind::state_misuse(InstanceState(77), Needs::Created));
}

TEST(InstanceState, CellChangesOnlyFromTheExpectedState) {
    clapbind::InstanceStateCell cell;
    EXPECT_EQ(cell.load(), InstanceState::Created);
    InstanceState expected = InstanceState::Created;
    EXPECT_TRUE(cell.compare_exchange(expected, InstanceState::Initialising));
    expected = InstanceState::Created;
    EXPECT_FALSE(cell.compare_exchange(expected, InstanceState::Initialising));
    EXPECT_EQ(expected, InstanceState::Initialising);
    EXPECT_EQ(cell.exchange(InstanceState::Destroying), InstanceState::Initialising);
    EXPECT_EQ(cell.exchange(InstanceState::Destroying), InstanceState::Destroying);
}

TEST(InstanceState, FixedTexts) {
    EXPECT_EQ(clapbind::null_pointer_text("clap_audio_port_info"),
              "Plugin method was called with null clap_audio_port_info pointer");
    EXPECT_EQ(clapbind::text::kInvalidParamId, "Received invalid parameter 'Invalid param_id'");
}

}  // namespace
