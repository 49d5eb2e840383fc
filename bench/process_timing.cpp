/*
 * Runs a program as a child process and measures its wall and CPU time. The child is spawned with
 * its output sent to a file, then watched until it ends, the deadline passes or a stop is
 * requested. Whatever ended the wait, the child is reaped exactly once, and that call also
 * supplies its CPU usage. Only a normal exit with status 0 yields times.
 */
#include "bench/process_timing.h"

#include "bench/stop_request.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace trellion::bench {

std::optional<ProcessTimes> timedRun(const std::vector<std::string>& arguments,
                                     const std::string& outputPath, int timeoutSeconds)
{
    // The pointers lead into the caller's strings, which outlive the spawn. The list must end with
    // a null pointer, and its first entry is used as a path, without a search of PATH.
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const auto begin = std::chrono::steady_clock::now();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "%s cannot be started\n", argv[0]);
        return std::nullopt;
    }
    // The process's own descriptor: poll says when it ended, without a signal handler.
    const int descriptor = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    const auto deadline = begin + std::chrono::seconds(timeoutSeconds);
    bool ended = false;
    bool reaped = false;
    int status = 0;
    rusage usage{};
    while (!ended && !stopRequested.load() && std::chrono::steady_clock::now() < deadline) {
        // Without a process descriptor the child is asked about every millisecond instead. A wait4
        // that succeeds here has already reaped it, so reaped keeps the later wait4 from running
        // again.
        if (descriptor < 0) {
            ended = reaped = ::wait4(pid, &status, WNOHANG, &usage) == pid;
            if (!ended) {
                ::usleep(1000);
            }
            continue;
        }
        // Waits in slices of 100 ms, so a stop request or the deadline is noticed soon after it
        // comes.
        pollfd watched{descriptor, POLLIN, 0};
        ended = ::poll(&watched, 1, 100) == 1;
    }
    // Taken before the kill and the reaping, so that neither adds to the wall time.
    const auto end = std::chrono::steady_clock::now();
    if (!ended) {
        ::kill(pid, SIGKILL);
    }
    if (!reaped) {
        ::wait4(pid, &status, 0, &usage);
    }
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return ProcessTimes{std::chrono::duration<double>(end - begin).count(),
                        seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

} // namespace trellion::bench
