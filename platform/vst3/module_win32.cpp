// The module's three exports over the one Module of this DLL. The CLAP entry
// is the DLL's own (vst3::bound_entry); nothing of CLAP is exported.
#include <windows.h>

#include <exception>
#include <string>

#include "platform/vst3/module.h"
#include "platform/vst3/module_entry.h"
#include "platform/vst3/strings.h"
#include "platform/vst3/timer_win32.h"

namespace {

// The path of this DLL (not of the host), in UTF-8.
std::string module_path() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&module_path), &self))
        return {};
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(self, path.data(), DWORD(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
    return utf16::to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(path.data()), path.size()));
}

vst3::Module& the_module() {
    // The driver outlives the module: statics end in reverse order.
    static vst3::win32::ThreadTimerDriver driver;
    static vst3::Module module(vst3::bound_entry(), module_path(), driver);
    return module;
}

}  // namespace

extern "C" {

VST3_EXPORT vst3::IPluginFactory* VST3_API GetPluginFactory() {
    try {
        return the_module().get_plugin_factory();
    } catch (...) {
        return nullptr;
    }
}

VST3_EXPORT bool InitDll() {
    try {
        return the_module().init_dll();
    } catch (...) {
        return false;
    }
}

VST3_EXPORT bool ExitDll() {
    try {
        return the_module().exit_dll();
    } catch (...) {
        return false;
    }
}

}  // extern "C"
