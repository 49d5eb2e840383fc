#pragma once

// trellion-arp-helper started by a test, spoken to in its own protocol over its stdin and
// stdout: as this process's user with its environment, or (as root) as any user with exactly
// the environment given.
#include "arp/arp_helper_protocol.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <grp.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace trellion::testing {

constexpr uid_t Nobody = 65534;

// The helper with its stdin and stdout on a socket.
class HelperProcess final
{
public:
    using Clock = std::chrono::steady_clock;

    // As this process's user, with its environment.
    explicit HelperProcess(const std::string& path) { start(path, std::nullopt, std::nullopt); }
    // As user (group nogroup, no supplementary groups) with exactly the given environment. The
    // file capability takes effect as it would for that user, since the caller (root) passes
    // on no capability of its own.
    HelperProcess(const std::string& path, uid_t user, std::vector<std::string> environment = {})
    {
        start(path, user, std::move(environment));
    }
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;
    ~HelperProcess()
    {
        closeSocket();
        kill();
    }

    pid_t pid() const { return m_pid; }

    bool send(const std::vector<uint8_t>& bytes)
    {
        return m_socket >= 0 && ::send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                                    static_cast<ssize_t>(bytes.size());
    }

    // The next frame within limit; nothing at the end of the stream or when time is up.
    std::optional<trellion::arp::HelperFrame> receive(std::chrono::milliseconds limit)
    {
        const Clock::time_point end = Clock::now() + limit;
        for (;;) {
            if (std::optional<trellion::arp::HelperFrame> frame = m_frames.next()) {
                return frame;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            pollfd watched{m_socket, POLLIN, 0};
            if (m_socket < 0 || left.count() <= 0 ||
                ::poll(&watched, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            uint8_t buffer[512];
            const ssize_t length = ::recv(m_socket, buffer, sizeof buffer, 0);
            if (length <= 0) {
                return std::nullopt;
            }
            m_frames.feed(std::span<const uint8_t>(buffer, static_cast<std::size_t>(length)));
        }
    }

    // The status of the helper's hello; nothing when none came in time.
    std::optional<trellion::arp::HelperStatus> hello(std::chrono::milliseconds limit)
    {
        const std::optional<trellion::arp::HelperFrame> frame = receive(limit);
        if (!frame || frame->type != trellion::arp::HelperFrameType::Hello) {
            return std::nullopt;
        }
        const std::optional<trellion::arp::HelperHello> greeting =
            trellion::arp::decodeHelperHello(frame->payload);
        return greeting ? std::optional(greeting->status) : std::nullopt;
    }

    // True once the process has ended by itself within limit (it is reaped then).
    bool endsWithin(std::chrono::milliseconds limit)
    {
        const Clock::time_point end = Clock::now() + limit;
        while (m_pid > 0) {
            const pid_t done = ::waitpid(m_pid, nullptr, WNOHANG);
            if (done == m_pid || (done < 0 && errno != EINTR)) {
                m_pid = -1;
                return true;
            }
            if (Clock::now() >= end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    void closeSocket()
    {
        if (m_socket >= 0) {
            ::close(m_socket);
            m_socket = -1;
        }
    }

    void kill()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            m_pid = -1;
        }
    }

private:
    void start(const std::string& path, std::optional<uid_t> user,
               std::optional<std::vector<std::string>> environment)
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            return;
        }
        // Everything the child needs is made before the fork: after it, only system calls.
        std::vector<char*> envp;
        if (environment) {
            for (std::string& variable : *environment) {
                envp.push_back(variable.data());
            }
            envp.push_back(nullptr);
        }
        std::string program = path;
        char* const argv[] = {program.data(), nullptr};
        m_pid = ::fork();
        if (m_pid == 0) {
            const gid_t nogroup = 65534;
            if (::dup2(ends[1], STDIN_FILENO) < 0 || ::dup2(ends[1], STDOUT_FILENO) < 0 ||
                (user &&
                 (::setgroups(0, nullptr) != 0 || ::setresgid(nogroup, nogroup, nogroup) != 0 ||
                  ::setresuid(*user, *user, *user) != 0))) {
                ::_exit(126);
            }
            if (environment) {
                ::execve(program.c_str(), argv, envp.data());
            } else {
                ::execv(program.c_str(), argv);
            }
            ::_exit(127);
        }
        ::close(ends[1]);
        m_socket = ends[0];
    }

    pid_t m_pid = -1;
    int m_socket = -1;
    trellion::arp::HelperFrameReader m_frames;
};

} // namespace trellion::testing
