#pragma once

#include <atomic>
#include <chrono>
#include <string>

namespace trellion::devices {

// Why the store could not be opened or written, with one sentence for a person.
struct StoreError
{
    enum class Kind
    {
        NotAStore,    // not SQLite, SQLite of another program, or another program's tables
        Corrupt,      // SQLite reports damage
        NewerSchema,  // written by a newer version; left alone
        ReadOnly,     // the file or its folder cannot be written
        Full,         // the disk is full
        Busy,         // another recorder held the store longer than the busy timeout
        CannotOpen,   // the folder or file cannot be made or opened
        NotOwned,     // another user owns the file, or others may write it
        OlderSchema,  // a store of an older version, which only recording brings up to date
        BadLocation,  // a server location libpq cannot read, or one that holds a password
        Unreachable,  // the server cannot be reached, or the connection to it was lost
        LoginRefused, // the server refused the login
        NotSecure,    // no TLS connection as the location's sslmode asks: none offered, or the
                      // server's certificate did not verify
        OldServer,    // the server's version is older than the store needs
        NotPermitted, // the role lacks a grant the command needs
        NoAnswer,     // the server did not answer within its bound, or the wait was stopped
        Other,
    };
    Kind kind = Kind::Other;
    std::string message;
};

// How long a store on a server is waited for. Every wait on the server is bounded, so a hung
// server cannot hold up the window or a watch (docs/devices.md gives the figures).
struct ServerWaits
{
    // Connecting, from the name lookup to the session being ready.
    std::chrono::milliseconds connect{10'000};
    // One statement on the server (statement_timeout); the program waits for its answer
    // AnswerSlack longer, for a server that is not there to say it gave up.
    std::chrono::milliseconds statement{20'000};
    // A lock another session holds (lock_timeout): another recorder's transaction.
    std::chrono::milliseconds lock{10'000};
    // Raised, it ends any wait on the server at once (a watch asked to stop).
    const std::atomic<bool>* stop = nullptr;

    static constexpr std::chrono::milliseconds AnswerSlack{5'000};
};

} // namespace trellion::devices
