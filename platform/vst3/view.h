// The plug-in editor as a VST 3 host embeds it: the view, the host's frame
// that resizes it, and the content scale the host reports.
// Host order: createView("editor") → isPlatformTypeSupported("HWND") →
// setFrame → attached(parent, "HWND") → onSize … → removed → release.
#pragma once

#include "platform/vst3/funknown.h"

namespace vst3 {

// Platform types of IPlugView::attached.
inline constexpr char kPlatformTypeHWND[] = "HWND";
inline constexpr char kEditorViewType[] = "editor";

struct ViewRect {
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;

    int32 width() const { return right - left; }
    int32 height() const { return bottom - top; }
};

class IPlugFrame;

class IPlugView : public FUnknown {
public:
    virtual tresult VST3_API isPlatformTypeSupported(FIDString type) = 0;
    virtual tresult VST3_API attached(void* parent, FIDString type) = 0;
    virtual tresult VST3_API removed() = 0;
    virtual tresult VST3_API onWheel(float distance) = 0;
    virtual tresult VST3_API onKeyDown(char16 key, int16 key_code, int16 modifiers) = 0;
    virtual tresult VST3_API onKeyUp(char16 key, int16 key_code, int16 modifiers) = 0;
    virtual tresult VST3_API getSize(ViewRect* size) = 0;
    virtual tresult VST3_API onSize(ViewRect* new_size) = 0;
    virtual tresult VST3_API onFocus(TBool state) = 0;
    virtual tresult VST3_API setFrame(IPlugFrame* frame) = 0;
    virtual tresult VST3_API canResize() = 0;
    virtual tresult VST3_API checkSizeConstraint(ViewRect* rect) = 0;

    static constexpr Uid iid = Uid::from_words(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
};

class IPlugFrame : public FUnknown {
public:
    virtual tresult VST3_API resizeView(IPlugView* view, ViewRect* new_size) = 0;

    static constexpr Uid iid = Uid::from_words(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
};

class IPlugViewContentScaleSupport : public FUnknown {
public:
    using ScaleFactor = float;
    virtual tresult VST3_API setContentScaleFactor(ScaleFactor factor) = 0;

    static constexpr Uid iid = Uid::from_words(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);
};

}  // namespace vst3

static_assert(sizeof(vst3::ViewRect) == 16);
