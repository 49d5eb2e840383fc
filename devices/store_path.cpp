/*
 * Picks the device store's location by trying the command line, then the environment, then a
 * per-user default file. The first two are returned as given, so either may name a server, while
 * the default is a file path.
 */
#include "devices/store_location.h"

#include <QStandardPaths>
#include <QString>
#include <cstdlib>

namespace trellion::devices {

std::string defaultStorePath()
{
    // GenericDataLocation honours XDG_DATA_HOME and falls back to ~/.local/share.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QString(base + QStringLiteral("/Corvalis/Trellion/devices.sqlite")).toStdString();
}

std::string storeLocation(const std::string& commandLine)
{
    if (!commandLine.empty()) {
        return commandLine;
    }
    const char* variable = std::getenv(StoreVariable);
    if (variable != nullptr && *variable != '\0') {
        return variable;
    }
    return defaultStorePath();
}

} // namespace trellion::devices
