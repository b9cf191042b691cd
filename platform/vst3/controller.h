// The edit-controller side of a VST 3 plug-in: parameter information and
// conversions, the host's component handler that receives edits, the
// connection point and messages between component and controller, and the
// host application object handed to initialize.
// Host order: initialize → setComponentHandler → setComponentState →
// getParameterCount/Info … ; edits: beginEdit → performEdit … → endEdit.
#pragma once

#include "platform/vst3/funknown.h"

namespace vst3 {

class IPlugView;

struct ParameterInfo {
    enum ParameterFlags : int32 {
        kNoFlags = 0,
        kCanAutomate = 1 << 0,
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsHidden = 1 << 4,
        kIsProgramChange = 1 << 15,
        kIsBypass = 1 << 16,
    };

    ParamID id;
    String128 title;
    String128 short_title;
    String128 units;
    int32 step_count;  // 0: continuous; n: n + 1 discrete values
    ParamValue default_normalized_value;
    UnitID unit_id;
    int32 flags;
};

inline constexpr UnitID kRootUnitId = 0;

// Flags of IComponentHandler::restartComponent.
enum RestartFlags : int32 {
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
    kMidiCCAssignmentChanged = 1 << 5,
    kNoteExpressionChanged = 1 << 6,
    kIoTitlesChanged = 1 << 7,
    kPrefetchableSupportChanged = 1 << 8,
    kRoutingInfoChanged = 1 << 9,
    kKeyswitchChanged = 1 << 10,
    kParamIDMappingChanged = 1 << 11,
};

// The host's side of the controller: edits and restart requests. UI thread.
class IComponentHandler : public FUnknown {
public:
    virtual tresult VST3_API beginEdit(ParamID id) = 0;
    virtual tresult VST3_API performEdit(ParamID id, ParamValue value_normalized) = 0;
    virtual tresult VST3_API endEdit(ParamID id) = 0;
    virtual tresult VST3_API restartComponent(int32 flags) = 0;

    static constexpr Uid iid = Uid::from_words(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
};

class IComponentHandler2 : public FUnknown {
public:
    virtual tresult VST3_API setDirty(TBool state) = 0;
    virtual tresult VST3_API requestOpenEditor(FIDString name) = 0;
    virtual tresult VST3_API startGroupEdit() = 0;
    virtual tresult VST3_API finishGroupEdit() = 0;

    static constexpr Uid iid = Uid::from_words(0xF040B4B3, 0xA36045EC, 0xABCDC045, 0xB4D5A2CC);
};

class IEditController : public IPluginBase {
public:
    // The component's state, for the controller to follow.
    virtual tresult VST3_API setComponentState(IBStream* state) = 0;
    // The controller's own state.
    virtual tresult VST3_API setState(IBStream* state) = 0;
    virtual tresult VST3_API getState(IBStream* state) = 0;

    virtual int32 VST3_API getParameterCount() = 0;
    virtual tresult VST3_API getParameterInfo(int32 param_index, ParameterInfo& info) = 0;

    virtual tresult VST3_API getParamStringByValue(ParamID id, ParamValue value_normalized,
                                                   String128 string) = 0;
    virtual tresult VST3_API getParamValueByString(ParamID id, TChar* string,
                                                   ParamValue& value_normalized) = 0;
    virtual ParamValue VST3_API normalizedParamToPlain(ParamID id, ParamValue value_normalized) = 0;
    virtual ParamValue VST3_API plainParamToNormalized(ParamID id, ParamValue plain_value) = 0;
    virtual ParamValue VST3_API getParamNormalized(ParamID id) = 0;
    virtual tresult VST3_API setParamNormalized(ParamID id, ParamValue value) = 0;

    virtual tresult VST3_API setComponentHandler(IComponentHandler* handler) = 0;
    // name: "editor"; null when the plug-in has no such view.
    virtual IPlugView* VST3_API createView(FIDString name) = 0;

    static constexpr Uid iid = Uid::from_words(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
};

// --- messages between component and controller ------------------------------------

using AttrID = const char8*;

class IAttributeList : public FUnknown {
public:
    virtual tresult VST3_API setInt(AttrID id, int64 value) = 0;
    virtual tresult VST3_API getInt(AttrID id, int64& value) = 0;
    virtual tresult VST3_API setFloat(AttrID id, double value) = 0;
    virtual tresult VST3_API getFloat(AttrID id, double& value) = 0;
    virtual tresult VST3_API setString(AttrID id, const TChar* string) = 0;
    virtual tresult VST3_API getString(AttrID id, TChar* string, uint32 size_in_bytes) = 0;
    virtual tresult VST3_API setBinary(AttrID id, const void* data, uint32 size_in_bytes) = 0;
    virtual tresult VST3_API getBinary(AttrID id, const void*& data, uint32& size_in_bytes) = 0;

    static constexpr Uid iid = Uid::from_words(0x1E5F0AEB, 0xCC7F4533, 0xA2544011, 0x38AD5EE4);
};

class IMessage : public FUnknown {
public:
    virtual FIDString VST3_API getMessageID() = 0;
    virtual void VST3_API setMessageID(FIDString id) = 0;
    virtual IAttributeList* VST3_API getAttributes() = 0;

    static constexpr Uid iid = Uid::from_words(0x936F033B, 0xC6C047DB, 0xBB0882F8, 0x13C1E613);
};

class IConnectionPoint : public FUnknown {
public:
    virtual tresult VST3_API connect(IConnectionPoint* other) = 0;
    virtual tresult VST3_API disconnect(IConnectionPoint* other) = 0;
    virtual tresult VST3_API notify(IMessage* message) = 0;

    static constexpr Uid iid = Uid::from_words(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
};

// --- the host -----------------------------------------------------------------------

class IHostApplication : public FUnknown {
public:
    virtual tresult VST3_API getName(String128 name) = 0;
    // Host-made objects, such as IMessage and IAttributeList.
    virtual tresult VST3_API createInstance(TUID cid, TUID iid, void** obj) = 0;

    static constexpr Uid iid = Uid::from_words(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
};

}  // namespace vst3

// x64 layouts hosts rely on.
static_assert(sizeof(vst3::ParameterInfo) == 792);
static_assert(offsetof(vst3::ParameterInfo, title) == 4);
static_assert(offsetof(vst3::ParameterInfo, short_title) == 260);
static_assert(offsetof(vst3::ParameterInfo, units) == 516);
static_assert(offsetof(vst3::ParameterInfo, step_count) == 772);
static_assert(offsetof(vst3::ParameterInfo, default_normalized_value) == 776);
static_assert(offsetof(vst3::ParameterInfo, unit_id) == 784);
static_assert(offsetof(vst3::ParameterInfo, flags) == 788);
