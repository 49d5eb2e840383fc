#include "report/banner_bitmap.h"

#include "platform/write_all.h"

#include <QFile>

#include <array>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

// Resources compiled into a static library are registered by name.
static void registerReportResources()
{
    Q_INIT_RESOURCE(report_resources);
}

namespace trellion::report {
namespace {

constexpr std::size_t InfoHeaderSize = 40;
constexpr std::size_t FileHeaderSize = 14;

enum class Existing
{
    RegularFile,
    SymbolicLink,
    Other,   // a directory, a device ...: neither reusable nor replaceable
    Nothing, // missing, or unreadable (creation will tell)
};

Existing inspect(const std::string& path)
{
    // Non-blocking, so that a FIFO planted at the path cannot stall the report.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == ELOOP ? Existing::SymbolicLink : Existing::Nothing;
    }
    struct stat status
    {};
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    ::close(fd);
    return regular ? Existing::RegularFile : Existing::Other;
}

std::uint32_t readLittleEndian(std::string_view bytes, std::size_t offset, std::size_t size)
{
    std::uint32_t value = 0;
    for (std::size_t i = size; i-- > 0;) {
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    }
    return value;
}

void putLittleEndian(std::array<char, FileHeaderSize>& header, std::size_t offset,
                     std::uint32_t value, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        header[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// The size of the pixel rows the info header describes; 0 when it describes nothing that
// the given data holds.
std::size_t pixelBytes(std::string_view resource)
{
    if (resource.size() < InfoHeaderSize) {
        return 0;
    }
    const auto width = static_cast<std::int32_t>(readLittleEndian(resource, 4, 4));
    const auto height = static_cast<std::int32_t>(readLittleEndian(resource, 8, 4));
    const std::uint32_t bitCount = readLittleEndian(resource, 14, 2);
    if (width <= 0 || height <= 0 || bitCount == 0) {
        return 0;
    }
    std::uint64_t rowLength = std::uint64_t{bitCount} * static_cast<std::uint64_t>(width) / 8;
    if (rowLength % 4 != 0) {
        rowLength += 4 - rowLength % 4;
    }
    const std::uint64_t total = rowLength * static_cast<std::uint64_t>(height);
    if (total == 0 || total > resource.size() - InfoHeaderSize ||
        total + InfoHeaderSize + FileHeaderSize > UINT32_MAX) {
        return 0;
    }
    return static_cast<std::size_t>(total);
}

} // namespace

std::optional<std::string> bitmapFileBytes(std::string_view infoHeaderAndPixels)
{
    const std::size_t pixels = pixelBytes(infoHeaderAndPixels);
    if (pixels == 0) {
        return std::nullopt;
    }
    std::array<char, FileHeaderSize> header{};
    header[0] = 'B';
    header[1] = 'M';
    putLittleEndian(header, 2, static_cast<std::uint32_t>(FileHeaderSize + InfoHeaderSize + pixels),
                    4);
    putLittleEndian(header, 10, FileHeaderSize + InfoHeaderSize, 4);
    std::string file(header.data(), header.size());
    file += infoHeaderAndPixels.substr(0, InfoHeaderSize + pixels);
    return file;
}

bool writeBitmapFileOnce(const std::string& path, std::string_view infoHeaderAndPixels)
{
    const Existing existing = inspect(path);
    if (existing == Existing::RegularFile) {
        return true;
    }
    if (existing == Existing::Other) {
        return false;
    }
    const std::optional<std::string> file = bitmapFileBytes(infoHeaderAndPixels);
    if (!file) {
        return false;
    }
    if (existing == Existing::SymbolicLink) {
        ::unlink(path.c_str()); // removes the link itself, never its target
    }
    // O_EXCL: if anything appeared at the path in the meantime, nothing is written.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool written = platform::writeAll(fd, *file);
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        // A cut-off picture would be reused by every later report: better none at all.
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

QByteArray bannerBitmapResource()
{
    static std::once_flag registered;
    std::call_once(registered, registerReportResources);
    QFile resource(QStringLiteral(":/report/bitmaps/banner.dib"));
    if (!resource.open(QIODevice::ReadOnly)) {
        return {};
    }
    return resource.readAll();
}

bool ExtractBannerBitmap(const std::string& path)
{
    if (inspect(path) == Existing::RegularFile) {
        return true;
    }
    const QByteArray resource = bannerBitmapResource();
    return writeBitmapFileOnce(
        path, std::string_view(resource.constData(), static_cast<std::size_t>(resource.size())));
}

} // namespace trellion::report
