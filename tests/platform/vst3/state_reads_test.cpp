// getState on any thread through a plug-in's state-now: what it writes, a refusal,
// and a plug-in without it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/vst3/state_reads.h"

namespace {

using namespace vst3;

struct Fake {
    static inline bool refuse = false;
    static inline std::string noted;
    static bool CLAP_ABI save(const clap_plugin_t*, const clap_ostream_t* s) {
        if (refuse) return false;
        return s->write(s, "NOW", 3) == 3 && s->write(s, noted.data(), noted.size()) == int64_t(noted.size());
    }
    static void CLAP_ABI note(const clap_plugin_t*, clap_id id, double v) {
        noted += std::to_string(id) + "=" + std::to_string(int(v));
    }
    static void CLAP_ABI retract(const clap_plugin_t*, clap_id id, double was, double instead) {
        noted.append(",").append(std::to_string(id)).append(":").append(std::to_string(int(was)));
        noted.append("->").append(std::to_string(int(instead)));
    }
};
const clap_plugin_state_now_t kNow{&Fake::save, &Fake::note, &Fake::retract};

TEST(StateReads, TheStateOfNowHoldsTheNotedValuesOnAnyThread) {
    StateReads reads;
    clap_plugin_t plugin{};
    Fake::refuse = false;
    Fake::noted.clear();
    EXPECT_FALSE(reads.anywhere());
    reads.note_host_value(1, 2);  // not bound: goes nowhere
    EXPECT_FALSE(reads.read());
    reads.bind(&plugin, &kNow);
    ASSERT_TRUE(reads.anywhere());
    reads.note_host_value(4, 17);
    reads.retract_host_value(4, 17, 3);
    std::optional<std::vector<uint8_t>> bytes;
    std::thread([&] { bytes = reads.read(); }).join();
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "NOW4=17,4:17->3");
    Fake::refuse = true;
    bool too_large = true;
    EXPECT_FALSE(reads.read(&too_large)) << "a plug-in that cannot tell its state of now is refused";
    EXPECT_FALSE(too_large);
    reads.unbind();
    EXPECT_FALSE(reads.anywhere());
}

TEST(StateReads, AHalfExtensionIsNone) {
    StateReads reads;
    clap_plugin_t plugin{};
    const clap_plugin_state_now_t half{&Fake::save, nullptr, nullptr};
    reads.bind(&plugin, &half);
    EXPECT_FALSE(reads.anywhere());
    const clap_plugin_state_now_t no_retract{&Fake::save, &Fake::note, nullptr};
    reads.bind(&plugin, &no_retract);
    EXPECT_FALSE(reads.anywhere()) << "a noted echo could not be taken back";
}

}  // namespace
