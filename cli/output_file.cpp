#include "cli/output_file.h"

#include "platform/write_all.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace trellion::cli {

OutputFile::OutputFile(std::string path) : m_path(std::move(path))
{
    if (m_path.empty()) {
        return;
    }
    int fd = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        m_created = fd >= 0;
    }
    if (fd < 0) {
        m_error = std::strerror(errno);
        return;
    }
    ::close(fd);
}

OutputFile::~OutputFile()
{
    if (m_created && !m_written) {
        ::unlink(m_path.c_str());
    }
}

bool OutputFile::write(const std::string& bytes)
{
    m_written = true;
    if (m_path.empty()) {
        if (!platform::writeAll(STDOUT_FILENO, bytes)) {
            m_error = std::strerror(errno);
            return false;
        }
        return true;
    }
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        m_error = std::strerror(errno);
        return false;
    }
    const bool written = platform::writeAll(fd, bytes);
    const int savedErrno = errno;
    if (::close(fd) != 0 || !written) {
        m_error = std::strerror(written ? errno : savedErrno);
        return false;
    }
    return true;
}

} // namespace trellion::cli
