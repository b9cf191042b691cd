// The plug-in's output events as the adapter reads them, and the ring that
// carries them to the main thread.
#include "platform/vst3/edit_ring.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace vst3;

// output_edit returns whether an event is accepted and, for parameter values and gestures only,
// the edit it carries.
TEST(OutputEdit, ValuesAndGesturesCarryEditsOthersPassShortOnesAreRefused) {
    const auto value = clapbind::make_param_value(7, 2.5);
    const auto begin = clapbind::make_param_gesture(true, 3);
    const auto end = clapbind::make_param_gesture(false, 3);
    auto short_value = value;
    // Declares the value event only as large as a gesture struct, so its value field lies past the
    // declared size.
    short_value.header.size = sizeof(clap_event_param_gesture_t);
    auto short_gesture = begin;
    // Cuts the gesture down to a bare header, leaving its fields outside the declared size.
    short_gesture.header.size = sizeof(clap_event_header_t);
    auto other_space = value;
    other_space.header.space_id = 1;
    // A full note-on header in the core space: a valid event of a type that carries no edit.
    clap_event_header_t note{sizeof(clap_event_header_t), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0};
    struct Case {
        const char* name;
        const clap_event_header_t* event;
        bool accept;
        std::optional<EditEvent> edit;
    };
    const Case cases[] = {
        {"a value", &value.header, true, EditEvent{CLAP_EVENT_PARAM_VALUE, 7, 2.5}},
        {"gesture begin", &begin.header, true, EditEvent{CLAP_EVENT_PARAM_GESTURE_BEGIN, 3, 0}},
        {"gesture end", &end.header, true, EditEvent{CLAP_EVENT_PARAM_GESTURE_END, 3, 0}},
        {"a value too short for its fields", &short_value.header, false, std::nullopt},
        {"a gesture too short for its fields", &short_gesture.header, false, std::nullopt},
        {"another space", &other_space.header, true, std::nullopt},
        {"another type", &note, true, std::nullopt},
        {"none", nullptr, true, std::nullopt},
    };
    for (const Case& c : cases) {
        const OutputEdit got = output_edit(c.event);
        EXPECT_EQ(got.accept, c.accept) << c.name;
        ASSERT_EQ(got.edit.has_value(), c.edit.has_value()) << c.name;
        // Where no edit is expected, only accept and the edit's absence are checked.
        if (!c.edit) continue;
        EXPECT_EQ(got.edit->type, c.edit->type) << c.name;
        EXPECT_EQ(got.edit->id, c.edit->id) << c.name;
        EXPECT_EQ(got.edit->value, c.edit->value) << c.name;
    }
}

TEST(EditRing, KeepsOrderAndCountsWhatAFullRingDrops) {
    auto ring = std::make_unique<EditRing>();
    // Pushes kCapacity + 3 events, so exactly three pushes meet a full ring.
    for (size_t k = 0; k < EditRing::kCapacity + 3; ++k)
        ring->push({CLAP_EVENT_PARAM_VALUE, clap_id(k), double(k)});
    // take_dropped hands back the count and clears it, so a second call returns 0.
    EXPECT_EQ(ring->take_dropped(), 3u);
    EXPECT_EQ(ring->take_dropped(), 0u);
    EditEvent e;
    // The first kCapacity pushes come out in order. The last three were the ones dropped, and no
    // older entry was overwritten.
    for (size_t k = 0; k < EditRing::kCapacity; ++k) {
        ASSERT_TRUE(ring->pop(e));
        EXPECT_EQ(e.id, clap_id(k));
    }
    EXPECT_FALSE(ring->pop(e));
}

}  // namespace
