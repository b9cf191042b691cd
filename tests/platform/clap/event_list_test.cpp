#include "platform/clap/event_list.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace clapbind;

// A host input list over a vector of event pointers; a null entry makes get()
// return null for that index, as a broken host might.
struct FakeInput {
    clap_input_events list{};
    std::vector<const clap_event_header*> events;
    uint32_t claimed = 0;  // when not 0, the size the list claims
    int size_calls = 0;
    int get_calls = 0;

    FakeInput() {
        list.ctx = this;
        list.size = [](const clap_input_events* l) {
            auto* self = static_cast<FakeInput*>(l->ctx);
            ++self->size_calls;
            return self->claimed ? self->claimed : uint32_t(self->events.size());
        };
        list.get = [](const clap_input_events* l, uint32_t i) -> const clap_event_header* {
            auto* self = static_cast<FakeInput*>(l->ctx);
            ++self->get_calls;
            return i < self->events.size() ? self->events[i] : nullptr;
        };
    }
};

struct FakeOutput {
    clap_output_events list{};
    std::vector<std::vector<unsigned char>> pushed;
    size_t capacity = SIZE_MAX;

    FakeOutput() {
        list.ctx = this;
        list.try_push = [](const clap_output_events* l, const clap_event_header* e) {
            auto* self = static_cast<FakeOutput*>(l->ctx);
            if (self->pushed.size() >= self->capacity) return false;
            auto* p = reinterpret_cast<const unsigned char*>(e);
            self->pushed.emplace_back(p, p + e->size);
            return true;
        };
    }
    template <class E>
    E at(size_t i) const {
        E e;
        std::memcpy(&e, pushed.at(i).data(), sizeof e);
        return e;
    }
};

clap_event_param_value value_event(clap_id id, double v, uint32_t time = 0) { return make_param_value(id, v, time); }

// A host that does not give an event it counted is believed no further: the
// list ends at the first missing or too-short entry.
TEST(InputEventList, EndsAtTheFirstMissingOrTooShortEntry) {
    auto a = value_event(1, 0.5);
    auto b = value_event(2, 0.25);
    clap_event_header stub{};
    stub.size = 8;  // shorter than a header
    struct Case {
        const char* name;
        std::vector<const clap_event_header*> events;
        std::vector<uint32_t> indices;
    };
    const Case cases[] = {
        {"all there", {&a.header, &b.header}, {0, 1}},
        {"a missing entry", {&a.header, nullptr, &b.header}, {0}},
        {"a too-short entry", {&a.header, &stub, &b.header}, {0}},
        {"the first missing", {nullptr, &a.header}, {}},
    };
    for (const Case& c : cases) {
        FakeInput in;
        in.events = c.events;
        InputEventList list(&in.list);
        EXPECT_EQ(list.size(), c.events.size()) << c.name << ": before any read";
        std::vector<uint32_t> indices;
        for (auto it = list.begin(); it != list.end(); ++it) indices.push_back(it.index());
        EXPECT_EQ(indices, c.indices) << c.name;
        EXPECT_EQ(list.size(), c.indices.size()) << c.name << ": after the failing read";
        EXPECT_EQ(list.get(uint32_t(c.events.size() - 1)), c.indices.size() == c.events.size() ? c.events.back() : nullptr)
            << c.name;
        EXPECT_EQ(in.size_calls, 1) << c.name;
    }
}

TEST(InputEventList, ACountThatLiesCostsOneRead) {
    FakeInput in;
    in.claimed = 2'000'000;
    InputEventList list(&in.list);
    for (auto it = list.begin(); it != list.end(); ++it) ADD_FAILURE() << "no event to give";
    EXPECT_EQ(list.get(1'000'000), nullptr);
    EXPECT_EQ(in.get_calls, 1);
}

TEST(InputEventList, NullListOrFunctionsIsEmpty) {
    EXPECT_EQ(InputEventList(nullptr).size(), 0u);
    EXPECT_TRUE(InputEventList(nullptr).begin() == InputEventList(nullptr).end());
    clap_input_events bare{};
    InputEventList list(&bare);
    EXPECT_EQ(list.size(), 0u);
    EXPECT_EQ(list.get(0), nullptr);
    FakeInput in;
    auto a = value_event(1, 0.5);
    in.events = {&a.header};
    in.list.get = nullptr;
    InputEventList no_get(&in.list);
    EXPECT_EQ(no_get.size(), 0u);
    EXPECT_TRUE(no_get.begin() == no_get.end());
}

TEST(TypedAccess, ChecksSpaceTypeAndSize) {
    struct Case {
        const char* name;
        uint16_t space;
        uint16_t type;
        uint32_t size;
        bool is_value;
    };
    const Case cases[] = {
        {"param value", CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 56, true},
        {"longer record still reads", CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 64, true},
        {"foreign space with the same type", 7, CLAP_EVENT_PARAM_VALUE, 56, false},
        {"one byte short", CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 55, false},
        {"only a header", CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 16, false},
        {"modulation", CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 56, false},
    };
    for (const Case& c : cases) {
        alignas(8) unsigned char storage[64] = {};
        auto e = value_event(3, 0.75);
        e.header.space_id = c.space;
        e.header.type = c.type;
        e.header.size = c.size;
        std::memcpy(storage, &e, sizeof e);
        auto& h = *reinterpret_cast<const clap_event_header*>(storage);
        const clap_event_param_value* got = as_param_value(h);
        EXPECT_EQ(got != nullptr, c.is_value) << c.name;
        if (got) {
            EXPECT_EQ(got->value, 0.75) << c.name;
        }
    }
}

TEST(TypedAccess, GesturesAndCoreTypes) {
    auto begin = make_param_gesture(true, 9);
    auto end = make_param_gesture(false, 9);
    ASSERT_NE(as_param_gesture(begin.header), nullptr);
    ASSERT_NE(as_param_gesture(end.header), nullptr);
    EXPECT_EQ(as_param_gesture(end.header)->param_id, 9u);
    EXPECT_EQ(as_param_value(begin.header), nullptr);
    begin.header.size = sizeof(clap_event_header);
    EXPECT_EQ(as_param_gesture(begin.header), nullptr) << "too short for its id";

    clap_event_transport t{};
    t.header = {sizeof t, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
    EXPECT_TRUE(is_core(t.header, CLAP_EVENT_TRANSPORT));
    EXPECT_FALSE(is_core(t.header, CLAP_EVENT_NOTE_ON));
    t.header.space_id = 3;
    EXPECT_FALSE(is_core(t.header, CLAP_EVENT_TRANSPORT));
}

TEST(OutputEventList, PushesParamValueAndGesturesAsHostsExpect) {
    FakeOutput out;
    OutputEventList list(&out.list);
    EXPECT_TRUE(list.push_gesture_begin(12));
    EXPECT_TRUE(list.push_param_value(12, 0.5f));
    EXPECT_TRUE(list.push_gesture_end(12));
    ASSERT_EQ(out.pushed.size(), 3u);
    EXPECT_EQ(out.pushed[0].size(), 20u);
    EXPECT_EQ(out.pushed[1].size(), 56u);

    auto g = out.at<clap_event_param_gesture>(0);
    EXPECT_EQ(g.header.type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(g.header.space_id, CLAP_CORE_EVENT_SPACE_ID);
    EXPECT_EQ(g.header.time, 0u);
    EXPECT_EQ(g.header.flags, 0u);
    EXPECT_EQ(g.param_id, 12u);

    auto v = out.at<clap_event_param_value>(1);
    EXPECT_EQ(v.header.type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(v.param_id, 12u);
    EXPECT_EQ(v.cookie, nullptr);
    EXPECT_EQ(v.note_id, -1);
    EXPECT_EQ(v.port_index, -1);
    EXPECT_EQ(v.channel, -1);
    EXPECT_EQ(v.key, -1);
    EXPECT_EQ(v.value, 0.5);

    EXPECT_EQ(out.at<clap_event_param_gesture>(2).header.type, CLAP_EVENT_PARAM_GESTURE_END);
}

TEST(OutputEventList, RefusalAndMissingListAnswerFalse) {
    FakeOutput out;
    out.capacity = 1;
    OutputEventList list(&out.list);
    EXPECT_TRUE(list.push_param_value(1, 1.0));
    EXPECT_FALSE(list.push_param_value(1, 2.0));
    EXPECT_FALSE(OutputEventList(nullptr).push_gesture_end(1));
    clap_output_events bare{};
    EXPECT_FALSE(OutputEventList(&bare).push_gesture_begin(1));
}

}  // namespace
