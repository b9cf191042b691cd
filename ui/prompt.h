// The native text prompt. In host-keyboard mode the host keeps the keyboard, so a text
// field asks for its text through a small native popup instead: the window installs a
// TextPrompt opener into the EditorState, the field calls open() and later takes the
// answer out of the PromptReply it got.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/cell.h"

// A text for OK, none for cancel.
using PromptAnswer = std::optional<std::string>;

// The answer slot: none while waiting, then the first answer given.
using PromptSlot = std::optional<PromptAnswer>;

// Closes the popup when the asker lets go of its reply.
class PromptCloser {
public:
    virtual ~PromptCloser() = default;
};

// What open() returns: the slot the prompt answers into and the popup's closer. The
// asker holds the reply; the prompt keeps only weak() and answers through answer().
struct PromptReply {
    Shared<PromptSlot> slot = Shared<PromptSlot>::make();
    std::unique_ptr<PromptCloser> closer;

    WeakShared<PromptSlot> weak() const { return slot.downgrade(); }

    // [main-thread] Stores the first answer; later ones, and answers to a slot whose
    // asker has let go, are dropped. A slot borrowed at that moment is a Fault.
    static void answer(const WeakShared<PromptSlot>& slot, PromptAnswer answer);
    // [main-thread] The slot's state (none: still waiting), leaving it waiting; once an
    // answer is taken the popup's closer is dropped too. A borrowed slot is a Fault.
    static PromptSlot take(PromptReply& reply);
};

class TextPrompt {
public:
    virtual ~TextPrompt() = default;
    // [main-thread] Shows the prompt; a prompt that cannot be shown answers cancel at once.
    virtual PromptReply open(std::string_view label, std::string_view initial) = 0;
};
