// The module's class factory as hosts read it: factory info, class info in
// three versions (ASCII, extended, UTF-16) and createInstance.
// Host order: GetPluginFactory → getFactoryInfo → countClasses →
// getClassInfo[2|Unicode] … → createInstance(cid, iid) … → release.
#pragma once

#include "platform/vst3/funknown.h"

namespace vst3 {

struct PFactoryInfo {
    enum : int32 {
        kNoFlags = 0,
        kClassesDiscardable = 1 << 0,
        kLicenseCheck = 1 << 1,
        kComponentNonDiscardable = 1 << 3,
        kUnicode = 1 << 4,
    };
    enum { kURLSize = 256, kEmailSize = 128, kNameSize = 64 };

    char8 vendor[kNameSize];
    char8 url[kURLSize];
    char8 email[kEmailSize];
    int32 flags;
};

// Cardinality of a class that may be instantiated any number of times.
inline constexpr int32 kManyInstances = 0x7FFFFFFF;

// Class categories.
inline constexpr char kVstAudioEffectClass[] = "Audio Module Class";
inline constexpr char kVstComponentControllerClass[] = "Component Controller Class";

// The SDK version string a class reports.
inline constexpr char kVstVersionString[] = "VST 3.8.0";

struct PClassInfo {
    enum { kCategorySize = 32, kNameSize = 64 };

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];
};

// Class flags of "Audio Module Class".
enum ComponentFlags : uint32 {
    kDistributable = 1 << 0,
    kSimpleModeSupported = 1 << 1,
};

struct PClassInfo2 {
    enum { kVendorSize = 64, kVersionSize = 64, kSubCategoriesSize = 128 };

    TUID cid;
    int32 cardinality;
    char8 category[PClassInfo::kCategorySize];
    char8 name[PClassInfo::kNameSize];
    uint32 class_flags;
    char8 sub_categories[kSubCategoriesSize];  // "Fx|Distortion"
    char8 vendor[kVendorSize];
    char8 version[kVersionSize];
    char8 sdk_version[kVersionSize];
};

struct PClassInfoW {
    enum { kVendorSize = 64, kVersionSize = 64, kSubCategoriesSize = 128 };

    TUID cid;
    int32 cardinality;
    char8 category[PClassInfo::kCategorySize];
    char16 name[PClassInfo::kNameSize];
    uint32 class_flags;
    char8 sub_categories[kSubCategoriesSize];
    char16 vendor[kVendorSize];
    char16 version[kVersionSize];
    char16 sdk_version[kVersionSize];
};

class IPluginFactory : public FUnknown {
public:
    virtual tresult VST3_API getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 VST3_API countClasses() = 0;
    virtual tresult VST3_API getClassInfo(int32 index, PClassInfo* info) = 0;
    // cid and iid point to 16-byte ids; *obj receives the interface (+1 ref).
    virtual tresult VST3_API createInstance(FIDString cid, FIDString iid, void** obj) = 0;

    static constexpr Uid iid = Uid::from_words(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
};

class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult VST3_API getClassInfo2(int32 index, PClassInfo2* info) = 0;

    static constexpr Uid iid = Uid::from_words(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
};

class IPluginFactory3 : public IPluginFactory2 {
public:
    virtual tresult VST3_API getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    virtual tresult VST3_API setHostContext(FUnknown* context) = 0;

    static constexpr Uid iid = Uid::from_words(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
};

}  // namespace vst3

// x64 layouts hosts rely on.
static_assert(sizeof(vst3::PFactoryInfo) == 452);
static_assert(offsetof(vst3::PFactoryInfo, url) == 64);
static_assert(offsetof(vst3::PFactoryInfo, email) == 320);
static_assert(offsetof(vst3::PFactoryInfo, flags) == 448);

static_assert(sizeof(vst3::PClassInfo) == 116);
static_assert(offsetof(vst3::PClassInfo, cardinality) == 16);
static_assert(offsetof(vst3::PClassInfo, category) == 20);
static_assert(offsetof(vst3::PClassInfo, name) == 52);

static_assert(sizeof(vst3::PClassInfo2) == 440);
static_assert(offsetof(vst3::PClassInfo2, class_flags) == 116);
static_assert(offsetof(vst3::PClassInfo2, sub_categories) == 120);
static_assert(offsetof(vst3::PClassInfo2, vendor) == 248);
static_assert(offsetof(vst3::PClassInfo2, version) == 312);
static_assert(offsetof(vst3::PClassInfo2, sdk_version) == 376);

static_assert(sizeof(vst3::PClassInfoW) == 696);
static_assert(offsetof(vst3::PClassInfoW, name) == 52);
static_assert(offsetof(vst3::PClassInfoW, class_flags) == 180);
static_assert(offsetof(vst3::PClassInfoW, sub_categories) == 184);
static_assert(offsetof(vst3::PClassInfoW, vendor) == 312);
static_assert(offsetof(vst3::PClassInfoW, version) == 440);
static_assert(offsetof(vst3::PClassInfoW, sdk_version) == 568);
