#include "ui/prompt.h"

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "base/fault.h"

namespace {

struct CountingCloser final : PromptCloser {
    explicit CountingCloser(int& closed) : closed_(closed) {}
    ~CountingCloser() override { ++closed_; }
    int& closed_;
};

PromptReply reply_with_closer(int& closed) {
    PromptReply r;
    r.closer = std::make_unique<CountingCloser>(closed);
    return r;
}

TEST(PromptReply, OnlyTheFirstAnswerCountsAndTakingLeavesItWaiting) {
    struct Case {
        const char* name;
        std::vector<PromptAnswer> answers;
        PromptSlot want;
    };
    const Case cases[] = {
        {"no answer: waiting", {}, std::nullopt},
        {"OK with a text", {"Bass"}, PromptAnswer{"Bass"}},
        {"an empty text is not a cancel", {""}, PromptAnswer{""}},
        {"cancel", {std::nullopt}, PromptAnswer{}},
        {"OK, then the destruction's cancel", {"Lead", std::nullopt}, PromptAnswer{"Lead"}},
        {"cancel, then a text", {std::nullopt, "Pad"}, PromptAnswer{}},
    };
    for (const Case& c : cases) {
        int closed = 0;
        PromptReply reply = reply_with_closer(closed);
        for (const PromptAnswer& a : c.answers) PromptReply::answer(reply.weak(), a);
        EXPECT_EQ(PromptReply::take(reply), c.want) << c.name;
        EXPECT_EQ(closed, c.want ? 1 : 0) << c.name << ": the closer goes with a taken answer only";
        EXPECT_EQ(PromptReply::take(reply), std::nullopt) << c.name << ": waiting again";
    }
}

TEST(PromptReply, AnAnswerAfterTheAskerLetGoIsDropped) {
    int closed = 0;
    WeakShared<PromptSlot> weak;
    {
        PromptReply reply = reply_with_closer(closed);
        weak = reply.weak();
    }
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(weak.expired());
    PromptReply::answer(weak, "late");  // must not reach anything
}

TEST(PromptReply, ABorrowedSlotIsAFault) {
    PromptReply reply;
    auto held = reply.slot.borrow();
    EXPECT_THROW(PromptReply::answer(reply.weak(), "x"), Fault);
    EXPECT_THROW((void)PromptReply::take(reply), Fault);
}

}  // namespace
