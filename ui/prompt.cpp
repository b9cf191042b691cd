/*
 * Moves prompt answers into the asker's shared slot and hands them back, dropping the popup's
 * closer once an answer is taken.
 */
#include "ui/prompt.h"

#include <utility>

void PromptReply::answer(const WeakShared<PromptSlot>& slot, PromptAnswer answer) {
    const Shared<PromptSlot> cell = slot.upgrade();
    if (!cell) return;  // the asker let go
    auto s = cell.borrow_mut();
    if (!s->has_value()) *s = std::move(answer);  // only the first answer counts
}

PromptSlot PromptReply::take(PromptReply& reply) {
    PromptSlot state = std::exchange(*reply.slot.borrow_mut(), std::nullopt);
    // The closer is released only when an answer came out, so a waiting popup stays open.
    if (state) reply.closer.reset();
    return state;
}
