#pragma once

#include <string>

namespace trellion::cli {

// Where the output goes: standard output (empty path) or a file, which is checked when this is
// made and written once the sweep is done, as a report is saved (platform/file_replacement.h):
// the older file stays whole until the new one is complete, no one else's link is followed,
// and a pipe, terminal or device is written in place. Nothing is created or opened before the
// write, so a sweep that fails or is interrupted leaves the file as it was, and a pipe waits
// for its reader only once there is something to read.
class OutputFile final
{
public:
    explicit OutputFile(std::string path);

    bool canWrite() const { return m_error.empty(); }
    bool write(const std::string& bytes);
    const std::string& error() const { return m_error; }

private:
    std::string m_path;
    std::string m_error;
};

} // namespace trellion::cli
