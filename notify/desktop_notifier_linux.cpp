#include "notify/desktop_notifier.h"

#include "notify/notification_text.h"
#include "product_constants.h"

#include <QAtomicInteger>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include <utility>

namespace trellion::notify {
namespace {

const QString ServiceName = QStringLiteral("org.freedesktop.Notifications");
const QString ObjectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString InterfaceName = QStringLiteral("org.freedesktop.Notifications");

// A server that has hung must not hold up a sweep for long; starting one through D-Bus
// activation takes well under this.
constexpr int CallTimeoutMs = 5000;

uchar urgencyByte(Urgency urgency)
{
    switch (urgency) {
    case Urgency::Low:
        return 0;
    case Urgency::Normal:
        return 1;
    case Urgency::Critical:
        return 2;
    }
    return 1;
}

QDBusMessage notificationsCall(const QString& method)
{
    return QDBusMessage::createMethodCall(ServiceName, ObjectPath, InterfaceName, method);
}

// Each notifier has a private connection of its own, read from the environment when it is
// made, and closes it when it goes.
class SessionNotifier final : public DesktopNotifier
{
public:
    explicit SessionNotifier(QDBusConnection connection) : connection_(std::move(connection)) {}
    ~SessionNotifier() override { QDBusConnection::disconnectFromBus(connection_.name()); }
    SessionNotifier(const SessionNotifier&) = delete;
    SessionNotifier& operator=(const SessionNotifier&) = delete;

    bool send(const Notification& n) override
    {
        const QString appId = QString::fromLatin1(AppId);
        QDBusMessage call = notificationsCall(QStringLiteral("Notify"));
        QVariantMap hints;
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue(urgencyByte(n.urgency)));
        hints.insert(QStringLiteral("desktop-entry"), appId);
        call << QString::fromLatin1(ProductName) << uint{0} << appId << plainSummary(n.summary)
             << escapedBody(n.body) << QStringList{} << hints << int{-1};
        const QDBusMessage reply = connection_.call(call, QDBus::Block, CallTimeoutMs);
        return reply.type() == QDBusMessage::ReplyMessage;
    }

private:
    QDBusConnection connection_;
};

QString nextConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("trellion-notify-%1").arg(counter.fetchAndAddRelaxed(1));
}

// The bus the environment names now: the D-Bus library reads the variable only once per
// process, and a long-running watch may outlive the bus it started with.
QDBusConnection connectToSessionBus(const QString& name)
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty()) {
        return QDBusConnection::connectToBus(address, name);
    }
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
}

} // namespace

std::unique_ptr<DesktopNotifier> makeSessionNotifier()
{
    const QString name = nextConnectionName();
    const QDBusConnection connection = connectToSessionBus(name);
    if (!connection.isConnected()) {
        QDBusConnection::disconnectFromBus(name);
        return nullptr;
    }
    // Asking the server who it is starts one that is only activatable, and the bus answers at
    // once when there is none.
    const QDBusMessage reply = connection.call(
        notificationsCall(QStringLiteral("GetServerInformation")), QDBus::Block, CallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        QDBusConnection::disconnectFromBus(name);
        return nullptr;
    }
    return std::make_unique<SessionNotifier>(connection);
}

} // namespace trellion::notify
