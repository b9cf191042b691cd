// Child processes that start at one moment, for the tests of two instances of the
// plug-in sharing one preset folder. POSIX only (fork).
#pragma once

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

struct ChildRun {
    std::string out;  // what the body returned
    bool exited = false;  // normally, with status 0
};

// Forks `count` children, lets them all go at once, and collects what body(i) returns
// in child i. Children end with _exit, so nothing of the test runs twice.
inline std::vector<ChildRun> run_at_once(int count, const std::function<std::string(int)>& body) {
    int go[2];
    if (::pipe(go) != 0) return {};
    std::vector<int> outs;
    std::vector<pid_t> pids;
    for (int i = 0; i < count; ++i) {
        int out[2];
        if (::pipe(out) != 0) break;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(go[1]);
            ::close(out[0]);
            char c;
            (void)!::read(go[0], &c, 1);  // returns when the parent closes its end
            const std::string text = body(i);
            for (size_t done = 0; done < text.size();) {
                const ssize_t n = ::write(out[1], text.data() + done, text.size() - done);
                if (n <= 0) break;
                done += size_t(n);
            }
            ::_exit(0);
        }
        ::close(out[1]);
        outs.push_back(out[0]);
        pids.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    std::vector<ChildRun> runs(outs.size());
    for (size_t i = 0; i < outs.size(); ++i) {
        char chunk[4096];
        for (ssize_t n; (n = ::read(outs[i], chunk, sizeof chunk)) > 0;) runs[i].out.append(chunk, size_t(n));
        ::close(outs[i]);
        int status = 0;
        runs[i].exited = pids[i] > 0 && ::waitpid(pids[i], &status, 0) == pids[i] && WIFEXITED(status) &&
                         WEXITSTATUS(status) == 0;
    }
    return runs;
}
#endif
