// Native file dialogs: a save or open dialog that runs beside the caller and is
// checked for its end without waiting. On Windows the common item dialogs
// (IFileSaveDialog, IFileOpenDialog), each on a thread of its own while it is open, modal
// to the owner window; a thread whose dialog has ended runs the next one. Elsewhere a
// dialog that has failed at once.
//
//   auto dialog = dialogs::show({.mode = dialogs::Mode::Save, .title = "Export Preset", ...});
//   if (auto outcome = dialog->poll()) ...            // each tick; none while it is open
//
// Dropping a dialog that is still open cancels it and waits for its thread, a bounded
// time: a thread that does not end by then is left to finish on its own, and until it
// has, new dialogs fail at once ("the last file dialog has not closed yet").
// [main-thread] the calls; the dialog itself runs on its own thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dialogs {

// A file type: its name and extensions without the dot ("Preset", {"preset"}).
struct Filter {
    std::string name;
    std::vector<std::string> extensions;
};

enum class Mode : uint8_t { Save, Open };

struct Request {
    Mode mode = Mode::Open;
    std::string title;
    std::vector<Filter> filters;
    void* owner = nullptr;          // the owner window's HWND; none: no owner
    std::string file_name;          // proposed name (Save)
    std::string default_extension;  // added to a typed name without one (Save)
};

struct Outcome {
    enum Kind : uint8_t { Chosen, Cancelled, Failed };
    Kind kind = Cancelled;
    std::filesystem::path path;  // Chosen
    std::string error;           // Failed: why the dialog could not run
};

class Dialog {
public:
    virtual ~Dialog() = default;
    // Never waits: the outcome once the dialog has ended (the same at every later
    // call), none while it is open.
    virtual std::optional<Outcome> poll() = 0;
};

// Starts a dialog; tests put a stand-in in its place.
using Launcher = std::function<std::unique_ptr<Dialog>(const Request&)>;

// The platform's dialog for the request.
std::unique_ptr<Dialog> show(const Request& request);

#ifdef _WIN32
// What a dialog's thread runs: it should give up soon once `cancel` is set.
using DialogBody = std::function<Outcome(const std::atomic<bool>& cancel)>;

// How long dropping an open dialog waits for its thread to end.
inline constexpr std::chrono::milliseconds kCloseWait{2000};

// A Dialog whose body runs on a dialog thread: one whose last dialog has ended, else a new
// one (they stay for the process's life, each in one COM apartment, and keep the module
// loaded). show() runs the item dialogs this way, tests a stand-in that can hang.
// Dropping it while the body runs sets `cancel`, asks the thread's dialog boxes to close
// and waits up to `close_wait`; a thread still running then is left to finish alone, with
// a line on stderr, and goes back to the others when the body ends. The body owns
// everything it touches. Fails at once when no thread can be started or one is stuck.
std::unique_ptr<Dialog> run_on_thread(DialogBody body, std::chrono::milliseconds close_wait = kCloseWait);
#endif

}  // namespace dialogs
