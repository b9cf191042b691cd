// Child processes that start at one moment, for the tests of instances of the plug-in
// sharing one preset folder. Natively they are forked; under Wine this test program is
// started again once per child, running only the child's body (the test
// ChildProcess.RunsItsBody, which does nothing in the program the parent runs).
//
//   CHILD_BODY(save_often) { ...; return "a result"; }  // std::string (int index, const std::string& arg)
//   TempFolder scratch;
//   const auto runs = run_at_once(3, "save_often", arg, scratch.path());   // runs[i].out
//
// A body reaches the parent's folders only through `arg`. Include this header in one
// file of a test program.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files/files.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <process.h>
#include <stdlib.h>
#include <windows.h>
#else
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

using ChildBody = std::string (*)(int index, const std::string& arg);

inline std::map<std::string, ChildBody>& child_bodies() {
    static std::map<std::string, ChildBody> bodies;
    return bodies;
}

struct ChildBodyEntry {
    ChildBodyEntry(const char* name, ChildBody body) { child_bodies()[name] = body; }
};

#define CHILD_BODY(name)                                                 \
    std::string name(int index, const std::string& arg);                 \
    const ChildBodyEntry name##_entry(#name, name);                      \
    std::string name([[maybe_unused]] int index, [[maybe_unused]] const std::string& arg)

struct ChildRun {
    std::string out;      // what the body returned
    bool exited = false;  // normally, with status 0
};

namespace child_process {

inline std::filesystem::path out_file(const std::filesystem::path& scratch, int index) {
    return scratch / ("out-" + std::to_string(index));
}

// In the child: waits for the parent's go, runs the body, leaves its text for the parent.
inline void run(ChildBody body, int index, const std::string& arg, const std::filesystem::path& scratch) {
    while (!files::exists(scratch / "go")) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string out = body(index, arg);
    (void)files::write_file(out_file(scratch, index), {reinterpret_cast<const uint8_t*>(out.data()), out.size()});
}

inline std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace child_process

// Starts `count` children of the body at one moment and collects what each returned.
// `scratch` is an empty folder for the hand-over.
inline std::vector<ChildRun> run_at_once(int count, const std::string& body_name, const std::string& arg,
                                         const std::filesystem::path& scratch) {
    const auto body = child_bodies().find(body_name);
    if (body == child_bodies().end()) return {};
    std::vector<ChildRun> runs(static_cast<size_t>(count));
#if defined(_WIN32)
    const std::string program = __argv[0];
    const std::string filter = "--gtest_filter=ChildProcess.RunsItsBody";
    std::vector<intptr_t> children;
    for (int i = 0; i < count; ++i) {
        _putenv_s("MORVEX_CHILD_BODY", body_name.c_str());
        _putenv_s("MORVEX_CHILD_INDEX", std::to_string(i).c_str());
        _putenv_s("MORVEX_CHILD_ARG", arg.c_str());
        _putenv_s("MORVEX_CHILD_SCRATCH", files::display(scratch).c_str());
        const std::string quoted = "\"" + program + "\"";
        const char* argv[] = {quoted.c_str(), filter.c_str(), "--gtest_brief=1", nullptr};
        children.push_back(_spawnv(_P_NOWAIT, program.c_str(), argv));
    }
    _putenv_s("MORVEX_CHILD_BODY", "");
    (void)files::write_file(scratch / "go", {});
    for (size_t i = 0; i < children.size(); ++i) {
        int status = -1;
        runs[i].exited = children[i] != -1 && _cwait(&status, children[i], 0) != -1 && status == 0;
    }
#else
    std::vector<pid_t> pids;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            child_process::run(body->second, i, arg, scratch);
            ::_exit(0);  // nothing of the test runs twice
        }
        pids.push_back(pid);
    }
    (void)files::write_file(scratch / "go", {});
    for (size_t i = 0; i < pids.size(); ++i) {
        int status = 0;
        runs[i].exited = pids[i] > 0 && ::waitpid(pids[i], &status, 0) == pids[i] && WIFEXITED(status) &&
                         WEXITSTATUS(status) == 0;
    }
#endif
    for (int i = 0; i < count; ++i) {
        auto text = files::read_file(child_process::out_file(scratch, i));
        if (text) {
            runs[size_t(i)].out = std::move(*text);
        } else {
            runs[size_t(i)].exited = false;
        }
    }
    return runs;
}

// One child of the body, let go at once, for a test that kills it (kill_child: kill -9,
// TerminateProcess) at a moment of its choosing.
struct Child {
    intptr_t id = -1;  // pid, or the process handle
};
inline Child start_child(const std::string& body_name, const std::string& arg, const std::filesystem::path& scratch) {
    const auto body = child_bodies().find(body_name);
    if (body == child_bodies().end()) return {};
    (void)files::write_file(scratch / "go", {});
#if defined(_WIN32)
    const std::string program = __argv[0];
    const std::string filter = "--gtest_filter=ChildProcess.RunsItsBody";
    _putenv_s("MORVEX_CHILD_BODY", body_name.c_str());
    _putenv_s("MORVEX_CHILD_INDEX", "0");
    _putenv_s("MORVEX_CHILD_ARG", arg.c_str());
    _putenv_s("MORVEX_CHILD_SCRATCH", files::display(scratch).c_str());
    const std::string quoted = "\"" + program + "\"";
    const char* argv[] = {quoted.c_str(), filter.c_str(), "--gtest_brief=1", nullptr};
    const intptr_t id = _spawnv(_P_NOWAIT, program.c_str(), argv);
    _putenv_s("MORVEX_CHILD_BODY", "");
    return Child{id};
#else
    const pid_t pid = ::fork();
    if (pid == 0) {
        child_process::run(body->second, 0, arg, scratch);
        ::_exit(0);
    }
    return Child{pid};
#endif
}
// True when the child was still running and is gone now.
inline bool kill_child(Child child) {
    if (child.id == -1) return false;
#if defined(_WIN32)
    const auto h = reinterpret_cast<void*>(child.id);
    DWORD code = 0;
    const bool running = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
    TerminateProcess(h, 9);
    int status = 0;
    (void)_cwait(&status, child.id, 0);
    return running;
#else
    ::kill(pid_t(child.id), SIGKILL);
    int status = 0;
    return ::waitpid(pid_t(child.id), &status, 0) == pid_t(child.id) && WIFSIGNALED(status);
#endif
}

#if defined(_WIN32)
// The child's side under Wine: runs only in a program that run_at_once started.
TEST(ChildProcess, RunsItsBody) {
    const std::string name = child_process::env("MORVEX_CHILD_BODY");
    if (name.empty()) return;
    const auto body = child_bodies().find(name);
    ASSERT_NE(body, child_bodies().end()) << name;
    child_process::run(body->second, std::atoi(child_process::env("MORVEX_CHILD_INDEX").c_str()),
                       child_process::env("MORVEX_CHILD_ARG"), files::from_utf8(child_process::env("MORVEX_CHILD_SCRATCH")));
}
#endif
