#pragma once

// Commands a lab test runs on the lab's client: tools such as ip(8), and the lab's own controls.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace trellion::lab {

// Runs a command and returns its exit status and output. Plain fork and exec: the sanitizers
// follow those, unlike the clone-based spawning of QProcess.
inline std::pair<int, QByteArray> runCommand(const QStringList& arguments)
{
    std::vector<QByteArray> storage;
    for (const QString& argument : arguments) {
        storage.push_back(argument.toLocal8Bit());
    }
    std::vector<char*> argv;
    for (QByteArray& argument : storage) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    int output[2];
    if (::pipe(output) != 0) {
        return {-1, {}};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::close(output[0]);
        ::close(output[1]);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(output[1]);
    QByteArray text;
    char buffer[512];
    for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, n);
    }
    ::close(output[0]);
    int status = -1;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return {-1, text};
    }
    return {WEXITSTATUS(status), text};
}

// Asks the lab for a change ("$TRELLION_LAB_CTL" ARGS..., docs/lab.md); true when it was made.
inline bool labControl(const QStringList& arguments)
{
    const QByteArray control = qgetenv("TRELLION_LAB_CTL");
    return !control.isEmpty() &&
           runCommand(QStringList{QString::fromLocal8Bit(control)} + arguments).first == 0;
}

// An address (host order) as ip(8) and the lab's controls take it.
inline QString dotted(uint32_t address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xff)
        .arg((address >> 8) & 0xff)
        .arg(address & 0xff);
}

// The kernel's neighbour entry state for an address on lan0, as ip(8) names it; "NONE"
// without an entry.
inline QString neighbourState(uint32_t address)
{
    const QList<QByteArray> words =
        runCommand({QStringLiteral("ip"), QStringLiteral("-4"), QStringLiteral("neigh"),
                    QStringLiteral("show"), dotted(address), QStringLiteral("dev"),
                    QStringLiteral("lan0")})
            .second.simplified()
            .split(' ');
    return words.size() > 1 ? QString::fromLatin1(words.last()) : QStringLiteral("NONE");
}

} // namespace trellion::lab
