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

// --- gestures -------------------------------------------------------------------------

// One drag told as a gesture: 0.70 up to 0.75, back down past where it started (0.6667)
// to 0.6067.
void drag_up_and_back(EchoFilter& f, uint64_t now = 10) {
    f.begin(0);
    for (double v : {0.70, 0.75, 0.70, 0.6667, 0.64, 0.6067}) f.note(0, v, now);
    f.end(0);
}

// Regression: a host undo within the echo's wait went back to a value the drag had
// passed, and was dropped as an echo.
TEST(EchoFilter, AnUndoToAValueTheEndedDragPassedIsTheHostsOwn) {
    EchoFilter f;
    f.reset(1, 64, 1000);
    drag_up_and_back(f);
    EXPECT_FALSE(f.take(0, 0.6667, 20));
    EXPECT_EQ(f.waiting(0), 0u) << "the host has the parameter now";
    EXPECT_FALSE(f.take(0, 0.6067, 21)) << "a redo after it is the host's too";
}

TEST(EchoFilter, WhatCountsAsAnEchoOfAGesture) {
    struct Case {
        const char* name;
        bool open;                     // the gesture still open when the host's values come
        std::vector<double> values;    // from the host, in order
        std::vector<double> delivery;  // the last value of each one's delivery (empty: each its own)
        std::vector<bool> echo;
    };
    const Case cases[] = {
        {"late echoes of the drag in progress, in any order", true, {0.75, 0.6667, 0.70}, {}, {true, true, true}},
        {"the last value of the drag that just ended", false, {0.6067}, {}, {true}},
        {"every echo in order after the end", false, {0.70, 0.75, 0.70, 0.6667, 0.64, 0.6067}, {},
         {true, true, true, true, true, true}},
        {"the newest only", false, {0.64, 0.6067}, {0.6067, 0.6067}, {true, true}},
        {"one block of late echoes up to the last value", false, {0.75, 0.6667, 0.6067},
         {0.6067, 0.6067, 0.6067}, {true, true, true}},
        {"an older value in a delivery that ends elsewhere", false, {0.6667}, {0.5}, {false}},
        {"automation through a passed value", false, {0.6667, 0.64}, {0.64, 0.64}, {false, false}},
    };
    for (const Case& c : cases) {
        EchoFilter f;
        f.reset(1, 64, 1000);
        f.begin(0);
        for (double v : {0.70, 0.75, 0.70, 0.6667, 0.64, 0.6067}) f.note(0, v, 10);
        if (!c.open) f.end(0);
        for (size_t k = 0; k < c.values.size(); ++k) {
            const double last = c.delivery.empty() ? c.values[k] : c.delivery[k];
            EXPECT_EQ(f.take(0, c.values[k], 20, last), c.echo[k]) << c.name << ", value " << k;
        }
    }
}

TEST(EchoFilter, AGestureThatEndsForgetsTheOneBeforeIt) {
    EchoFilter f;
    f.reset(1, 64, 1000);
    f.begin(0);
    for (double v : {0.3, 0.4}) f.note(0, v, 10);
    f.end(0);
    f.begin(0);
    f.note(0, 0.5, 11);
    EXPECT_EQ(f.waiting(0), 3u) << "the first drag's echoes may still come while the second is open";
    f.end(0);
    EXPECT_EQ(f.waiting(0), 1u);
    EXPECT_FALSE(f.take(0, 0.4, 12)) << "an undo of the second drag";
}
