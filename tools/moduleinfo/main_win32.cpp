// morvex_moduleinfo: writes the moduleinfo.json of a VST 3 module by loading it the
// way a host does (InitDll, GetPluginFactory, ExitDll).
//   morvex_moduleinfo <module file> <output json> [module name]
// The name defaults to the module file's name without its extension. Exit code 0 when
// written, 1 when the module or the file failed, 2 for bad usage; --help prints the
// usage (exit code 0).
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "platform/vst3/moduleinfo.h"
#include "platform/vst3/strings.h"

namespace {

std::string narrow(const std::wstring& w) {
    return utf16::to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
}

constexpr char kUsage[] =
    "usage: morvex_moduleinfo <module file> <output json> [module name]\n"
    "       morvex_moduleinfo --help\n"
    "Loads the VST 3 module as a host does and writes its moduleinfo.json; the module\n"
    "name defaults to the file's name without its extension.\n";

int fail(const std::string& text) {
    std::fprintf(stderr, "morvex_moduleinfo: %s\n", text.c_str());
    return 1;
}

std::string default_name(const std::wstring& path) {
    std::wstring file = path.substr(path.find_last_of(L"\\/") + 1);
    return narrow(file.substr(0, file.find_last_of(L'.')));
}

}  // namespace

int main() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return fail("cannot read the command line");
    for (int i = 1; i < argc; ++i) {
        if (std::wcscmp(argv[i], L"--help") == 0 || std::wcscmp(argv[i], L"-h") == 0) {
            std::fputs(kUsage, stdout);
            LocalFree(argv);
            return 0;
        }
    }
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "morvex_moduleinfo: %s\n%s",
                     argc < 3 ? "a module file and an output file are needed" : "too many arguments", kUsage);
        LocalFree(argv);
        return 2;
    }
    std::wstring module_file = argv[1];
    std::wstring output = argv[2];
    std::string name = argc == 4 ? narrow(argv[3]) : default_name(module_file);
    LocalFree(argv);

    HMODULE dll = LoadLibraryW(module_file.c_str());
    if (!dll) return fail("could not load " + narrow(module_file) + " (os error " + std::to_string(GetLastError()) + ")");
    using Factory = vst3::IPluginFactory*(VST3_API*)();
    using Hook = bool (*)();
    auto get_factory = reinterpret_cast<Factory>(reinterpret_cast<void*>(GetProcAddress(dll, "GetPluginFactory")));
    auto init_dll = reinterpret_cast<Hook>(reinterpret_cast<void*>(GetProcAddress(dll, "InitDll")));
    auto exit_dll = reinterpret_cast<Hook>(reinterpret_cast<void*>(GetProcAddress(dll, "ExitDll")));
    if (!get_factory) {
        FreeLibrary(dll);
        return fail(narrow(module_file) + " has no GetPluginFactory");
    }
    if (init_dll && !init_dll()) {
        FreeLibrary(dll);
        return fail("InitDll failed");
    }
    vst3::IPluginFactory* factory = get_factory();
    Result<std::string> json = factory ? moduleinfo::write_json(factory, name) : Result<std::string>(Error{"no factory"});
    if (factory) factory->release();
    if (exit_dll) exit_dll();
    FreeLibrary(dll);
    if (!json) return fail(json.error());

    FILE* out = _wfopen(output.c_str(), L"wb");
    if (!out) return fail("could not write " + narrow(output));
    bool ok = std::fwrite(json->data(), 1, json->size(), out) == json->size();
    ok = std::fclose(out) == 0 && ok;
    if (!ok) return fail("could not write " + narrow(output));
    return 0;
}
