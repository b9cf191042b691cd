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

// What open() returns: the slot the prompt answers into and the popup's closer.
// Answering and taking come with the text field.
struct PromptReply {
    Shared<PromptSlot> slot = Shared<PromptSlot>::make();
    std::unique_ptr<PromptCloser> closer;
};

class TextPrompt {
public:
    virtual ~TextPrompt() = default;
    // [main-thread] Shows the prompt; a prompt that cannot be shown answers cancel at once.
    virtual PromptReply open(std::string_view label, std::string_view initial) = 0;
};
