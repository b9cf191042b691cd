// The echo filter: what counts as the host's echo of a value the adapter told it, and
// what as the host's own value.
#include <gtest/gtest.h>

#include "platform/vst3/echo_filter.h"

namespace {

using vst3::EchoFilter;

TEST(EchoFilter, EchoesAreTakenOnceInOrderAndTheHostsOwnValuesPass) {
    EchoFilter f;
    f.reset(2, 8, 1000);
    for (double v : {0.1, 0.2, 0.3}) f.note(0, v, 10);
    EXPECT_FALSE(f.take(1, 0.1, 11)) << "another parameter";
    EXPECT_TRUE(f.take(0, 0.1 + 4e-7, 11)) << "within float precision";
    // A host that passes on only the latest of several: the earlier ones go with it.
    EXPECT_TRUE(f.take(0, 0.3, 12));
    EXPECT_EQ(f.waiting(0), 0u);
    EXPECT_FALSE(f.take(0, 0.2, 12));
    EXPECT_FALSE(f.take(0, 0.1, 12)) << "each echo once";
}

// A host that never echoed moves the parameter itself, then back to an edited value:
// both are its own.
TEST(EchoFilter, AfterTheHostsOwnValueNoOldEditCountsAsAnEcho) {
    EchoFilter f;
    f.reset(1, 8, 1000);
    for (double v : {0.5, 0.6}) f.note(0, v, 10);
    EXPECT_FALSE(f.take(0, 0.15, 11)) << "a value never told";
    EXPECT_EQ(f.waiting(0), 0u);
    EXPECT_FALSE(f.take(0, 0.6, 12));
    EXPECT_FALSE(f.take(0, 0.5, 12));
    f.note(0, 0.7, 13);
    EXPECT_TRUE(f.take(0, 0.7, 14)) << "a newer edit is echoed as before";
}

TEST(EchoFilter, ABackAndForthDragTellsTheSameValueTwice) {
    EchoFilter f;
    f.reset(1, 8, 1000);
    for (double v : {0.5, 0.6, 0.5}) f.note(0, v, 0);
    EXPECT_TRUE(f.take(0, 0.5, 1));
    EXPECT_TRUE(f.take(0, 0.6, 1));
    EXPECT_TRUE(f.take(0, 0.5, 1));
    EXPECT_FALSE(f.take(0, 0.5, 1));
}

TEST(EchoFilter, TooOldOrTooManyAreForgotten) {
    EchoFilter f;
    f.reset(1, 3, 100);
    f.note(0, 0.1, 0);
    EXPECT_FALSE(f.take(0, 0.1, 101)) << "a host that never echoed";
    for (double v : {0.1, 0.2, 0.3, 0.4}) f.note(0, v, 200);
    EXPECT_EQ(f.waiting(0), 3u);
    EXPECT_TRUE(f.take(0, 0.2, 200));
    EXPECT_EQ(f.waiting(0), 2u) << "the oldest made room, the rest stayed";
    EXPECT_FALSE(f.take(0, 0.1, 200));
    EXPECT_FALSE(f.take(5, 0.2, 200)) << "an index past the table";
}

}  // namespace
