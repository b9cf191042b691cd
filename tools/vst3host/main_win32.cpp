// morvex_vst3host: a VST 3 host for testing a module from the command line.
// Loads X.vst3 (the bundle folder or the module file inside it) with
// LoadLibraryW, runs the checks asked for and ends with one summary line;
// exit code 0 when every check passed, 1 when one failed, 2 for bad usage
// or a module that cannot be loaded. --help prints the usage (exit code 0).
#include <windows.h>
#include <shellapi.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/vst3/strings.h"
#include "tools/vst3host/editor.h"
#include "tools/vst3host/first_block.h"
#include "tools/vst3host/host_edits.h"
#include "tools/vst3host/session.h"

namespace fs = std::filesystem;

namespace {

// Printed to stdout for --help, and to stderr after every usage error. The --expect keys listed
// here are not checked by the parser; they are passed on as they are in options.expect.
constexpr char kUsage[] =
    "usage: morvex_vst3host <bundle.vst3 | module file> [options]\n"
    "       morvex_vst3host --help | --list\n"
    "  --check NAME          run this check (repeatable; \"all\" runs every one; default: session)\n"
    "  --list                list the checks\n"
    "  --input FILE          render this WAV file (16/24/32-bit PCM or float, mono or stereo)\n"
    "                        instead of the built-in test signal\n"
    "  --output FILE         write the session's render as a 32-bit float WAV file\n"
    "  --write-input FILE    write the signal it rendered\n"
    "  --events FILE         write the parameter automation it sent\n"
    "  --seconds S           length of the built-in signal (default 4)\n"
    "  --rate HZ             its sample rate (default 48000)\n"
    "  --mono                a mono built-in signal, through mono buses\n"
    "  --block N             samples per process call (default 512)\n"
    "  --main-thread         process on the main thread instead of an audio thread\n"
    "  --window-png FILE     the editor check: write its window's pixels as a PNG file\n"
    "  --window-values FILE  ... and the parameter values it shows (\"id:N=plain\" lines)\n"
    "  --editor-cycles N     the editor check: open and close the editor N times (default 200)\n"
    "  --content-scale F     the editor check: the host's content scale (0.5 to 4), set before attaching\n"
    "  --dpi-aware           call SetProcessDPIAware first, as a DPI-aware host does\n"
    "  --quiet               print only failed checks and the summary\n"
    "  --expect KEY=VALUE    require a fact of the plug-in's class: name, vendor, version, sdk,\n"
    "                        category, subcategories, cid, params; editor=yes: an editor view;\n"
    "                        audio-road=quiet: process allocates nothing (first-block)\n";

// Reinterpreting wchar_t as char16_t relies on wchar_t being 16-bit UTF-16, as it is on Windows.
// Every argument and path that is printed or handed on as a std::string goes through this.
std::string narrow(const std::wstring& w) {
    return utf16::to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
}
std::string narrow(const fs::path& p) { return narrow(p.wstring()); }

// Returns 2 so that main can write `return usage_error(...)` directly. It is also used for a
// module path that locate rejects, so a missing bundle prints the usage too.
int usage_error(const std::string& text) {
    std::fprintf(stderr, "morvex_vst3host: %s\n%s", text.c_str(), kUsage);
    return 2;
}

// Serves this thread's messages (the module's timer) for up to ms.
void pump(uint32_t ms) {
    using namespace std::chrono;
    // The deadline is fixed once at the start, so a steady stream of messages cannot stretch the
    // call past ms. The queue is drained before the time is checked, so pump(0) still dispatches
    // whatever is already waiting.
    auto end = steady_clock::now() + milliseconds(ms);
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        auto now = steady_clock::now();
        if (now >= end) return;
        auto left = duration_cast<milliseconds>(end - now).count();
        // Sleeps until new input arrives or the remaining time runs out, so the loop does not
        // spin. The wait is at least 1 ms so a sub-millisecond remainder does not become a zero
        // wait. For example, with ms = 50 and 20 ms spent dispatching, it waits up to 30 ms; a
        // message wakes it early and the loop drains again.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(std::max<long long>(left, 1)), QS_ALLINPUT);
    }
}

// Rejects trailing text: for "48000x", stod uses 5 of the 6 characters, so used != size and the
// result is false. stod throws on text with no digits or an out-of-range value, and the catch
// turns that into false. isfinite rejects "inf" and "nan", which is why the range checks in main
// never see NaN.
bool parse_number(const std::wstring& text, double& out) {
    try {
        size_t used = 0;
        out = std::stod(narrow(text), &used);
        return used == text.size() && std::isfinite(out);
    } catch (...) {
        return false;
    }
}

// module is the file handed to LoadLibraryW. moduleinfo holds the raw text of moduleinfo.json when
// the bundle has one; it is not parsed here.
struct Target {
    fs::path module;
    std::string name;  // the bundle's name without ".vst3"
    std::optional<std::string> moduleinfo;
};

// A bundle folder X.vst3 holds its module at Contents/x86_64-win/X.vst3.
std::optional<Target> locate(const fs::path& given, std::string& error) {
    // The error_code overloads make an unreadable or inaccessible path test false instead of
    // throwing, so it ends in the "does not exist" branch. For the folder Foo.vst3, the module is
    // looked for at Foo.vst3/Contents/x86_64-win/Foo.vst3.
    std::error_code ec;
    Target t;
    fs::path bundle;
    if (fs::is_directory(given, ec)) {
        bundle = given;
        t.module = given / "Contents" / "x86_64-win" / given.filename();
        if (!fs::is_regular_file(t.module, ec)) {
            error = fmt::format("{} is a folder without the module {}", narrow(given), narrow(t.module));
            return std::nullopt;
        }
    } else if (fs::is_regular_file(given, ec)) {
        t.module = given;
        // A module file counts as part of a bundle only when its folder is x86_64-win and that
        // folder's parent is Contents. Otherwise bundle stays empty, and neither a bundle name nor
        // a moduleinfo.json is used.
        fs::path arch = given.parent_path();
        if (arch.filename() == "x86_64-win" && arch.parent_path().filename() == "Contents")
            bundle = arch.parent_path().parent_path();
    } else {
        error = fmt::format("{} does not exist", narrow(given));
        return std::nullopt;
    }
    // Example: the bundle Foo.vst3 gives "Foo". A loose module file gives its own stem instead.
    t.name = narrow((bundle.empty() ? t.module : bundle).stem());
    if (!bundle.empty()) {
        // A missing or unreadable moduleinfo.json is not an error; moduleinfo just stays empty.
        fs::path info = bundle / "Contents" / "Resources" / "moduleinfo.json";
        std::ifstream in(info, std::ios::binary);
        if (in) {
            std::stringstream text;
            text << in.rdbuf();
            t.moduleinfo = text.str();
        }
    }
    return t;
}

}  // namespace

// The arguments come from CommandLineToArgvW as UTF-16, so paths outside the ANSI code page
// survive. argv[0], the program itself, is skipped. The array can be freed right away because the
// strings are copied into args.
int main() {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return usage_error("cannot read the command line");
    std::vector<std::wstring> args(argv + 1, argv + argc);
    LocalFree(argv);

    vst3host::Options options;
    std::vector<vst3host::Check> wanted;
    std::optional<fs::path> module_arg;
    fs::path input_file;
    bool quiet = false;
    // One pass over the arguments. Any invalid option returns at once, and --help or --list return
    // as soon as they are reached, so arguments after them are never checked.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::wstring& a = args[i];
        // Takes the next argument as this option's value and advances i so that value is not
        // parsed as an option itself. Returns false when the option is the last argument.
        auto value = [&](std::wstring& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::wstring v;
        double number = 0;
        if (a == L"--help" || a == L"-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == L"--list") {
            for (auto& c : vst3host::checks())
                std::printf("%-24.*s %.*s\n", int(c.name.size()), c.name.data(), int(c.what.size()), c.what.data());
            return 0;
        } else if (a == L"--check") {
            if (!value(v)) return usage_error("--check needs a name");
            // Checks are appended without removing duplicates, so "all" together with a named
            // check runs that check twice.
            if (v == L"all") {
                for (auto& c : vst3host::checks()) wanted.push_back(c.check);
            } else if (auto c = vst3host::check_by_name(narrow(v))) {
                wanted.push_back(*c);
            } else {
                return usage_error(fmt::format("no check named \"{}\" (--list shows them)", narrow(v)));
            }
        } else if (a == L"--input") {
            if (!value(v)) return usage_error("--input needs a file");
            input_file = v;
        } else if (a == L"--output") {
            if (!value(v)) return usage_error("--output needs a file");
            options.output = v;
        } else if (a == L"--write-input") {
            if (!value(v)) return usage_error("--write-input needs a file");
            options.write_input = v;
        } else if (a == L"--events") {
            if (!value(v)) return usage_error("--events needs a file");
            options.events = v;
        } else if (a == L"--seconds") {
            // The number != floor test rejects fractions, for example "--rate 44100.5" or "--block
            // 256.5". All ranges are inclusive.
            if (!value(v) || !parse_number(v, number) || number <= 0 || number > 3600)
                return usage_error("--seconds needs a length above 0 and up to 3600");
            options.seconds = number;
        } else if (a == L"--rate") {
            if (!value(v) || !parse_number(v, number) || number < 8000 || number > 768000 || number != std::floor(number))
                return usage_error("--rate needs a whole number of Hz from 8000 to 768000");
            options.rate = uint32_t(number);
        } else if (a == L"--block") {
            if (!value(v) || !parse_number(v, number) || number < 1 || number > 65536 || number != std::floor(number))
                return usage_error("--block needs a whole number from 1 to 65536");
            options.block = uint32_t(number);
        } else if (a == L"--mono") {
            options.channels = 1;
        } else if (a == L"--main-thread") {
            options.audio_thread = false;
        } else if (a == L"--window-png") {
            if (!value(v)) return usage_error("--window-png needs a file");
            options.window_png = v;
        } else if (a == L"--window-values") {
            if (!value(v)) return usage_error("--window-values needs a file");
            options.window_values = v;
        } else if (a == L"--editor-cycles") {
            if (!value(v) || !parse_number(v, number) || number < 0 || number > 100000 || number != std::floor(number))
                return usage_error("--editor-cycles needs a whole number from 0 to 100000");
            options.editor_cycles = uint32_t(number);
        } else if (a == L"--content-scale") {
            if (!value(v) || !parse_number(v, number) || !(number >= 0.5 && number <= 4))
                return usage_error("--content-scale needs a factor from 0.5 to 4");
            options.content_scale = float(number);
        } else if (a == L"--dpi-aware") {
            options.dpi_aware = true;
        } else if (a == L"--quiet") {
            quiet = true;
        } else if (a == L"--expect") {
            if (!value(v)) return usage_error("--expect needs KEY=VALUE");
            std::string kv = narrow(v);
            // The split is at the first '=', so the value may itself contain '=': "name=a=b" gives
            // the key "name" and the value "a=b". An empty value is accepted; an empty key is not.
            size_t eq = kv.find('=');
            if (eq == std::string::npos || eq == 0) return usage_error("--expect needs KEY=VALUE");
            options.expect.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
        } else if (a.rfind(L"--", 0) == 0) {
            return usage_error(fmt::format("unknown option {}", narrow(a)));
        } else if (!module_arg) {
            module_arg = fs::path(a);
        } else {
            return usage_error(fmt::format("one module only; also given {}", narrow(a)));
        }
    }
    if (!module_arg) return usage_error("no module given");
    // With no --check given, only the session check runs.
    if (wanted.empty()) wanted.push_back(vst3host::Check::Session);
    // Before any window: the process's DPI awareness is settled by its first one.
    if (options.dpi_aware) SetProcessDPIAware();

    std::string error;
    auto target = locate(*module_arg, error);
    // A path that cannot be located exits with 2 and the usage text, before any input file is read
    // or the library is loaded.
    if (!target) return usage_error(error);
    options.module_name = target->name;
    options.moduleinfo_json = target->moduleinfo;
    if (!input_file.empty()) {
        // A bad input WAV ends with exit code 2 before the module is loaded, so no check runs.
        auto audio = wav::read_file(input_file);
        if (!audio) {
            std::fprintf(stderr, "morvex_vst3host: %s\n", audio.error().c_str());
            return 2;
        }
        options.input = std::move(*audio);
    }

    // An absolute path makes LoadLibraryW load exactly this file rather than search the DLL search
    // path for the name.
    std::wstring module_path = fs::absolute(target->module).wstring();
    HMODULE dll = LoadLibraryW(module_path.c_str());
    if (!dll) {
        std::fprintf(stderr, "morvex_vst3host: could not load %s (os error %lu)\n", narrow(module_path).c_str(), GetLastError());
        return 2;
    }
    using Factory = vst3::IPluginFactory*(VST3_API*)();
    using Hook = bool (*)();
    // The cast goes through void* to turn FARPROC into the exact function type. GetPluginFactory
    // is required; InitDll and ExitDll are optional and stay null when the module does not export
    // them.
    auto get_factory = reinterpret_cast<Factory>(reinterpret_cast<void*>(GetProcAddress(dll, "GetPluginFactory")));
    auto init_dll = reinterpret_cast<Hook>(reinterpret_cast<void*>(GetProcAddress(dll, "InitDll")));
    auto exit_dll = reinterpret_cast<Hook>(reinterpret_cast<void*>(GetProcAddress(dll, "ExitDll")));
    if (!get_factory) {
        FreeLibrary(dll);
        std::fprintf(stderr, "morvex_vst3host: %s exports no GetPluginFactory\n", narrow(module_path).c_str());
        return 2;
    }
    vst3host::ModuleApi api;
    // These lambdas capture local function pointers by reference. They hold only while main is
    // running, and api is used only inside main.
    if (init_dll) api.init_dll = [&] { return init_dll(); };
    if (exit_dll) api.exit_dll = [&] { return exit_dll(); };
    api.get_factory = [&] { return get_factory(); };
    api.idle = pump;
    api.editor = vst3host::editor_check;
    api.host_edits = vst3host::host_edits_check;
    api.first_block = vst3host::first_block_check;
    api.module = dll;

    std::printf("morvex_vst3host: %s\n", narrow(module_path).c_str());
    // Report counts the individual checks that pass or fail across every requested check, and
    // those counts are used in the summary line.
    vst3host::Report report(stdout, quiet);
    vst3host::RenderFigures figures;
    bool rendered = false;
    std::vector<std::string> failed;
    for (vst3host::Check c : wanted) {
        std::string_view name = vst3host::name_of(c);
        if (!quiet) std::printf("== %.*s\n", int(name.size()), name.data());
        std::fflush(stdout);
        // Only the session check gets figures. If session runs more than once, rendered reflects
        // the last run.
        bool ok = vst3host::run_check(c, api, options, report, c == vst3host::Check::Session ? &figures : nullptr);
        if (c == vst3host::Check::Session) rendered = figures.audio_seconds > 0;
        if (!ok) failed.emplace_back(name);
    }
    // The module is unloaded before the summary, which uses only host-side data: figures, report,
    // options and the target name.
    FreeLibrary(dll);

    std::string names;
    // Lists every requested check in order, repeats included.
    for (auto c : wanted) names += (names.empty() ? "" : ", ") + std::string(vst3host::name_of(c));
    // The render line appears only when the session produced audio. The temporary string behind
    // the " -> " suffix lives until the end of the printf statement.
    if (rendered)
        std::printf("morvex_vst3host: rendered %.2f s of %u Hz %s through %s at %.1fx realtime%s\n", figures.audio_seconds,
                    figures.rate, figures.channels == 1 ? "mono" : "stereo", target->name.c_str(), figures.realtime_factor(),
                    options.output.empty() ? "" : (" -> " + narrow(options.output)).c_str());
    // Exit code 0 requires that no requested check failed. The count printed is report.passed(),
    // the number of individual checks, not the number of names in wanted.
    if (failed.empty()) {
        std::printf("morvex_vst3host: PASS %s (%u checks)\n", names.c_str(), report.passed());
        return 0;
    }
    std::string which;
    // which names the failed top-level checks, while the counts come from the report's individual
    // checks. For example, one failed check name can sit beside "3 of 40 checks failed".
    for (auto& f : failed) which += (which.empty() ? "" : ", ") + f;
    std::printf("morvex_vst3host: FAIL %s: %u of %u checks failed\n", which.c_str(), report.failed(),
                report.passed() + report.failed());
    return 1;
}
