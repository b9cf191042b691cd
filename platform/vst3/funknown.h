// The root of every VST 3 interface (FUnknown, reference counted, queried by
// id), the plug-in base that hosts initialize and terminate, and the byte
// stream that carries state. Order: queryInterface → addRef … release.
#pragma once

#include "platform/vst3/types.h"

namespace vst3 {

// Interfaces are pure virtual and never declare a destructor: the vtable must
// hold exactly the methods below, in this order.
class FUnknown {
public:
    virtual tresult VST3_API queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 VST3_API addRef() = 0;
    virtual uint32 VST3_API release() = 0;

    static constexpr Uid iid = Uid::from_words(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
};

class IPluginBase : public FUnknown {
public:
    // context: the host's application object (IHostApplication), borrowed.
    virtual tresult VST3_API initialize(FUnknown* context) = 0;
    virtual tresult VST3_API terminate() = 0;

    static constexpr Uid iid = Uid::from_words(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
};

// Seek origins of IBStream::seek.
enum IStreamSeekMode : int32 {
    kIBSeekSet = 0,
    kIBSeekCur = 1,
    kIBSeekEnd = 2,
};

class IBStream : public FUnknown {
public:
    // Either count pointer may be null.
    virtual tresult VST3_API read(void* buffer, int32 num_bytes, int32* num_bytes_read) = 0;
    virtual tresult VST3_API write(void* buffer, int32 num_bytes, int32* num_bytes_written) = 0;
    virtual tresult VST3_API seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult VST3_API tell(int64* pos) = 0;

    static constexpr Uid iid = Uid::from_words(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
};

}  // namespace vst3
