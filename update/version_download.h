#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace trellion::update {

inline constexpr char VersionDocumentPath[] = "/product_versions.xml";
inline constexpr char VersionCheckerAgent[] = "Software Verion Checker";
inline constexpr std::uint16_t UpdatePort = 80;

// Sets up libcurl for the process. Call it on the main thread before the first check thread
// starts: libcurl's set-up also registers clean-up work that runs when the process ends, and done
// on a worker it would race with that end. Later calls do nothing. False when libcurl failed.
bool prepareVersionDownloads();

// How long a download may take. The whole check is bounded: a server that sends a byte now
// and then passes the stall limit for ever, and a document of at most 100000 bytes takes
// seconds on any working connection.
struct DownloadLimits
{
    std::chrono::milliseconds connect{std::chrono::seconds(60)};
    // Ends the transfer once nothing has arrived for this long (whole seconds).
    std::chrono::seconds stall{30};
    // Connecting, asking and reading together.
    std::chrono::milliseconds total{std::chrono::seconds(60)};
};

// Asks http://host:port/product_versions.xml for the version document, blocking the calling
// thread (never call it on the UI thread). The body is kept in buffer, which holds capacity + 1
// bytes: body bytes arrive in deliveries, and the first delivery that would no longer fit ends the
// transfer, so a longer reply is cut at the last whole delivery that fitted. received is the
// number of body bytes kept (0 when nothing arrived) and a zero byte always follows them.
//
// The request is a plain HTTP/1.1 GET with the user agent "Software Verion Checker" and the
// no-cache headers, through the proxy the environment names (http_proxy, no_proxy). The status
// code is not looked at, and redirects are not followed: the body of whatever answer arrives is
// kept. Connecting may take 60 seconds; afterwards the transfer gives up once nothing has arrived
// for 30 seconds, and the whole download once it has taken a minute (limits). What arrived
// before a limit ended the transfer is kept and searched. Every failure is silent.
void DownloadVersionDocument(const char* host, std::uint16_t port, char* buffer,
                             std::size_t capacity, std::size_t& received,
                             const DownloadLimits& limits = {});

} // namespace trellion::update
