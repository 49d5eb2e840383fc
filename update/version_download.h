#pragma once

#include <cstddef>
#include <cstdint>

namespace trellion {

inline constexpr char VersionDocumentPath[] = "/product_versions.xml";
inline constexpr char VersionCheckerAgent[] = "Software Verion Checker";
inline constexpr std::uint16_t UpdatePort = 80;

// Sets up libcurl for the process. Call it on the main thread before the first check thread
// starts: libcurl's set-up also registers clean-up work that runs when the process ends, and done
// on a worker it would race with that end. Later calls do nothing. False when libcurl failed.
bool prepareVersionDownloads();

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
// for 30 seconds. Every failure is silent.
void DownloadVersionDocument(const char* host, std::uint16_t port, char* buffer,
                             std::size_t capacity, std::size_t& received);

} // namespace trellion
