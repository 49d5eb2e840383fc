#pragma once

#include <string>

namespace trellion::cli {

// Where the output goes: a file (checked when made, written once the sweep is done, so a
// failed sweep leaves an existing file as it was) or standard output (empty path).
class OutputFile final
{
public:
    explicit OutputFile(std::string path);
    ~OutputFile(); // removes a file it created but never wrote
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool canWrite() const { return m_error.empty(); }
    bool write(const std::string& bytes);
    const std::string& error() const { return m_error; }

private:
    std::string m_path;
    std::string m_error;
    bool m_created = false;
    bool m_written = false;
};

} // namespace trellion::cli
