/*
 * Carries one update check from start to end on a detached worker: a fetch function fills a reply
 * buffer, the text is searched for a listed version, and one that differs from ProductVersion
 * becomes a notice for the announce function. An empty reply or a document without such a version
 * ends in 0 and no notice.
 */
#include "update/version_check.h"

#include "product_constants.h"
#include "update/version_document.h"
#include "update/version_download.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

namespace trellion::update {

std::size_t fetchFromUpdateHost(char* buffer, std::size_t capacity)
{
    std::size_t received = 0;
    DownloadVersionDocument(UpdateHost, UpdatePort, buffer, capacity, received);
    return received;
}

int CheckForNewerVersion(char* versionText, std::size_t size, const VersionDocumentFetch& fetch)
{
    if (size == 0) {
        return 0;
    }
    versionText[0] = '\0';
    // Each check has its own reply buffer: two windows in one process (tests build many) must
    // not share one between their workers.
    const auto reply = std::make_unique<char[]>(ReplyCapacity + 1);
    // The clamp keeps the terminator written below inside the ReplyCapacity + 1 bytes, even when a
    // fetch returns a larger count.
    const std::size_t received = std::min(fetch(reply.get(), ReplyCapacity), ReplyCapacity);
    if (received == 0) {
        return 0;
    }
    reply[received] = '\0';
    const std::optional<std::string> newer = newerVersionIn(reply.get(), ProductVersion);
    if (!newer) {
        return 0;
    }
    std::snprintf(versionText, size, "%s", newer->c_str());
    return 1;
}

std::string versionNotice(const char* versionText)
{
    char notice[NoticeSize];
    std::snprintf(notice, sizeof notice, "New Version %s is Available, Download Now", versionText);
    return notice;
}

int VersionCheckThread(const VersionDocumentFetch& fetch, const VersionNoticeSink& announce)
{
    char versionText[VersionTextSize];
    if (CheckForNewerVersion(versionText, sizeof versionText, fetch) == 1) {
        announce(versionNotice(versionText));
    }
    return 0;
}

void startVersionCheck(VersionDocumentFetch fetch, VersionNoticeSink announce)
{
    // Comes before the thread exists so that libcurl is set up on the caller's thread;
    // DownloadVersionDocument later gets the same stored result.
    prepareVersionDownloads();
    try {
        // Both functions move into the closure because the detached thread can outlive this call.
        std::thread([fetch = std::move(fetch), announce = std::move(announce)] {
            VersionCheckThread(fetch, announce);
        }).detach();
    } catch (const std::system_error&) {
        // Out of threads: the check is skipped, silently like every failure of it.
    }
}

} // namespace trellion::update
