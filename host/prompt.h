// The native text prompt: a small popup with a label and an edit box that asks for one
// line of text while the host keeps the keyboard. Enter answers the text, Escape or
// clicking anywhere else answers cancel, and a popup destroyed unanswered answers
// cancel too, so every prompt answers exactly once. Dropping the PromptReply closes
// the popup. Windows only.
//
//   prompt::TextPrompt opener(editor_hwnd);          // installed into the EditorState
//   PromptReply reply = opener.open("Name", "Init"); // the popup, centred on the host's window
#pragma once

#include <string>
#include <string_view>

#include "ui/prompt.h"

namespace prompt {

class TextPrompt final : public ::TextPrompt {
public:
    // `editor_window`: the editor's HWND; the popup is owned by its top-level window.
    explicit TextPrompt(void* editor_window) : editor_(editor_window) {}

    // [main-thread] A popup that cannot be created answers cancel at once.
    PromptReply open(std::string_view label, std::string_view initial) override;

    // Registers the popup's window class, once per loaded copy of the module.
    static void register_class();
    // "CorvanePrompt0x" and the lower-case hex address of a module-private static.
    static const std::wstring& class_name();

private:
    void* editor_;
};

}  // namespace prompt
