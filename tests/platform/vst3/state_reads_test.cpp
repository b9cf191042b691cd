// getState on any thread through a plug-in's state-now: what it writes with the
// values ahead, a refusal, and a plug-in without it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/vst3/state_reads.h"

namespace {

using namespace vst3;

struct Fake {
    static inline bool refuse = false;
    static bool CLAP_ABI save(const clap_plugin_t*, const clap_ostream_t* s, const clap_state_now_value_t* ahead,
                              uint32_t count) {
        if (refuse) return false;
        std::string text = "NOW";
        for (uint32_t k = 0; k < count; ++k)
            text.append(",").append(std::to_string(ahead[k].id)).append("=").append(std::to_string(int(ahead[k].value)));
        return s->write(s, text.data(), text.size()) == int64_t(text.size());
    }
};
const clap_plugin_state_now_t kNow{&Fake::save};

TEST(StateReads, TheStateOfNowHoldsTheValuesAheadOnAnyThread) {
    StateReads reads;
    clap_plugin_t plugin{};
    Fake::refuse = false;
    EXPECT_FALSE(reads.anywhere());
    EXPECT_FALSE(reads.read());
    reads.bind(&plugin, &kNow);
    ASSERT_TRUE(reads.anywhere());
    const clap_state_now_value_t ahead[] = {{4, 17}, {9, -3}};
    std::optional<std::vector<uint8_t>> bytes;
    std::thread([&] { bytes = reads.read(ahead); }).join();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "NOW,4=17,9=-3");
    Fake::refuse = true;
    bool too_large = true;
    EXPECT_FALSE(reads.read({}, &too_large)) << "a plug-in that cannot tell its state of now is refused";
    EXPECT_FALSE(too_large);
    reads.unbind();
    EXPECT_FALSE(reads.anywhere());
}

TEST(StateReads, AnExtensionWithoutSaveIsNone) {
    StateReads reads;
    clap_plugin_t plugin{};
    const clap_plugin_state_now_t none{nullptr};
    reads.bind(&plugin, &none);
    EXPECT_FALSE(reads.anywhere());
}

}  // namespace
