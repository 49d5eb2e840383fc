#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace trellion::update {

// Most bytes of the version document that are searched.
inline constexpr std::size_t ReplyCapacity = 100000;
// Sizes of the version text and of the notice built from it.
inline constexpr std::size_t VersionTextSize = 256;
inline constexpr std::size_t NoticeSize = 1024;

// Fills buffer (capacity + 1 bytes) with the version document, zero-terminated, and returns the
// number of bytes kept; 0 when there is none. Runs on the worker thread.
using VersionDocumentFetch = std::function<std::size_t(char* buffer, std::size_t capacity)>;
// Receives the notice text on the worker thread; it must hand it on to the window itself.
using VersionNoticeSink = std::function<void(std::string notice)>;

// The document as the maker's web server (UpdateHost, port 80) serves it.
std::size_t fetchFromUpdateHost(char* buffer, std::size_t capacity);

// 1 when the fetched document lists a version other than ProductVersion: it is copied into
// versionText (size characters, zero-terminated). Else 0 and versionText is empty.
int CheckForNewerVersion(char* versionText, std::size_t size, const VersionDocumentFetch& fetch);

// "New Version <version> is Available, Download Now".
std::string versionNotice(const char* versionText);

// The worker: one check, and the notice to announce when a newer version is listed. Returns 0.
int VersionCheckThread(const VersionDocumentFetch& fetch, const VersionNoticeSink& announce);

// Runs VersionCheckThread on a detached thread: nobody waits for it, so a server that never
// answers keeps neither the window nor the process from ending. A thread that cannot be
// started means no check. Call it on the main thread (see prepareVersionDownloads).
void startVersionCheck(VersionDocumentFetch fetch, VersionNoticeSink announce);

} // namespace trellion::update
