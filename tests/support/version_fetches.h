#pragma once

// Where the version check's tests take its document from: prepared bytes, handed over as a
// download would hand them, or a real download from a server the test started on loopback.
#include "update/version_check.h"
#include "update/version_download.h"

#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <cstring>

namespace trellion::testing {

// The fetch writes the document and a NUL after it, as the download does.
inline update::VersionDocumentFetch serving(const QByteArray& bytes)
{
    return [bytes](char* buffer, std::size_t capacity) {
        const std::size_t count = std::min<std::size_t>(bytes.size(), capacity);
        std::memcpy(buffer, bytes.constData(), count);
        buffer[count] = '\0';
        return count;
    };
}

inline update::VersionDocumentFetch fromLoopback(std::uint16_t port)
{
    return [port](char* buffer, std::size_t capacity) {
        std::size_t received = 0;
        update::DownloadVersionDocument("127.0.0.1", port, buffer, capacity, received);
        return received;
    };
}

} // namespace trellion::testing
