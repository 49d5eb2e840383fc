/*
 * Delivers finished output to standard output or to a file, whose refusal is found at construction
 * so that callers can ask canWrite before long work.
 */
#include "cli/output_file.h"

#include "platform/file_replacement.h"
#include "platform/write_all.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace trellion::cli {

OutputFile::OutputFile(std::string path) : m_path(std::move(path))
{
    if (m_path.empty()) {
        return;
    }
    if (const int refusal = platform::replaceFileRefusal(m_path); refusal != 0) {
        m_error = std::strerror(refusal);
    }
}

bool OutputFile::write(const std::string& bytes)
{
    const bool written = m_path.empty() ? platform::writeAll(STDOUT_FILENO, bytes)
                                        : platform::replaceFile(m_path, [&bytes] { return bytes; });
    if (!written) {
        // Read straight after the failed write, before another call can change errno.
        m_error = std::strerror(errno);
    }
    return written;
}

} // namespace trellion::cli
