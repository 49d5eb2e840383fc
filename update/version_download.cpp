#include "update/version_download.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace trellion::update {

namespace {

struct Reply
{
    char* buffer = nullptr;
    std::size_t capacity = 0;
    std::size_t kept = 0;
};

// Keeps a delivery only when it fits whole; refusing one makes libcurl end the transfer.
std::size_t keepWholeDelivery(char* data, std::size_t itemSize, std::size_t items, void* context)
{
    auto* reply = static_cast<Reply*>(context);
    const std::size_t size = itemSize * items; // libcurl passes 1 as the item size
    if (size > reply->capacity - reply->kept) {
        return 0;
    }
    std::memcpy(reply->buffer + reply->kept, data, size);
    reply->kept += size;
    return size;
}

struct EasyDeleter
{
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct UrlDeleter
{
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct HeaderListDeleter
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

std::unique_ptr<CURLU, UrlDeleter> documentUrl(const char* host, std::uint16_t port)
{
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    const std::string portText = std::to_string(port);
    if (!url || curl_url_set(url.get(), CURLUPART_SCHEME, "http", 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_HOST, host, 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_PORT, portText.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_PATH, VersionDocumentPath, 0) != CURLUE_OK) {
        return nullptr;
    }
    return url;
}

std::unique_ptr<curl_slist, HeaderListDeleter> requestHeaders()
{
    // Proxies and caches must forward the request instead of answering from a stored copy.
    // libcurl's default "Accept: */*" is dropped: the request names no accepted types.
    curl_slist* list = nullptr;
    for (const char* header : {"Pragma: no-cache", "Cache-Control: no-cache", "Accept:"}) {
        curl_slist* extended = curl_slist_append(list, header);
        if (extended == nullptr) {
            curl_slist_free_all(list);
            return nullptr;
        }
        list = extended;
    }
    return std::unique_ptr<curl_slist, HeaderListDeleter>(list);
}

} // namespace

bool prepareVersionDownloads()
{
    // Never cleaned up: a check still waiting when the process ends must not find libcurl gone.
    static std::once_flag once;
    static CURLcode result = CURLE_FAILED_INIT;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result == CURLE_OK;
}

void DownloadVersionDocument(const char* host, std::uint16_t port, char* buffer,
                             std::size_t capacity, std::size_t& received,
                             const DownloadLimits& limits)
{
    received = 0;
    buffer[0] = '\0';
    if (!prepareVersionDownloads()) {
        return;
    }
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    auto url = documentUrl(host, port);
    auto headers = requestHeaders();
    if (!easy || !url || !headers) {
        return;
    }

    Reply reply{buffer, capacity, 0};
    CURL* h = easy.get();
    bool ready = curl_easy_setopt(h, CURLOPT_CURLU, url.get()) == CURLE_OK;
    // Only plain HTTP, also for a redirect, which is not followed: its body is searched as any.
    ready = ready && curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http") == CURLE_OK;
    ready = ready && curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http") == CURLE_OK;
    ready = ready && curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
    ready = ready && curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    ready =
        ready && curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1)) == CURLE_OK;
    ready = ready && curl_easy_setopt(h, CURLOPT_USERAGENT, VersionCheckerAgent) == CURLE_OK;
    ready = ready && curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;
    // Worker threads must not be interrupted by signals for name look-up time-outs.
    ready = ready && curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ready = ready && curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                                      static_cast<long>(limits.connect.count())) == CURLE_OK;
    // No byte for the stall time counts as a stalled send or receive.
    ready = ready && curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
    ready = ready && curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                                      static_cast<long>(limits.stall.count())) == CURLE_OK;
    // A trickle of bytes passes the stall limit; this ends the check all the same.
    ready = ready && curl_easy_setopt(h, CURLOPT_TIMEOUT_MS,
                                      static_cast<long>(limits.total.count())) == CURLE_OK;
    ready = ready && curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, keepWholeDelivery) == CURLE_OK;
    ready = ready && curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply) == CURLE_OK;
    if (!ready) {
        return;
    }
    // A failed transfer still keeps what arrived before the failure; the result code is dropped.
    (void)curl_easy_perform(h);
    buffer[reply.kept] = '\0';
    received = reply.kept;
}

} // namespace trellion::update
