#include "devices/device_store.h"

#include <QStandardPaths>
#include <QString>

namespace trellion::devices {

std::string defaultStorePath()
{
    // GenericDataLocation honours XDG_DATA_HOME and falls back to ~/.local/share.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QString(base + QStringLiteral("/Corvalis/Trellion/devices.sqlite")).toStdString();
}

} // namespace trellion::devices
