#include "notify/desktop_notifier.h"

#include "notify/bus_relay.h"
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
// Connecting (the bus's greeting and name) and each call: the D-Bus library's own timers
// cannot end every wait (none while it connects), so the relay ends what lasts longer.
constexpr std::chrono::milliseconds ConnectBound{5000};
constexpr std::chrono::milliseconds CallBound{CallTimeoutMs + 1000};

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

// A call on the connection, ended by the relay when it outlasts its bound.
QDBusMessage boundedCall(BusRelay& relay, const QDBusConnection& connection,
                         const QDBusMessage& call)
{
    relay.bound(CallBound);
    QDBusMessage reply = connection.call(call, QDBus::Block, CallTimeoutMs);
    relay.unbound();
    return reply;
}

// Each notifier has a private connection of its own through a relay of its own, read from the
// environment when it is made, and closes both when it goes.
class SessionNotifier final : public DesktopNotifier
{
public:
    SessionNotifier(std::unique_ptr<BusRelay> relay, QDBusConnection connection)
        : m_relay(std::move(relay)), m_connection(std::move(connection))
    {}
    ~SessionNotifier() override { QDBusConnection::disconnectFromBus(m_connection.name()); }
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
        return boundedCall(*m_relay, m_connection, call).type() == QDBusMessage::ReplyMessage;
    }

private:
    std::unique_ptr<BusRelay> m_relay;
    QDBusConnection m_connection;
};

QString nextConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("trellion-notify-%1").arg(counter.fetchAndAddRelaxed(1));
}

// The bus the environment names now: the D-Bus library reads the variable only once per
// process, and a long-running watch may outlive the bus it started with. Without one, the
// user's bus in the runtime directory (where the desktop's session starts it).
QString sessionBusAddress()
{
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    return address.isEmpty() ? QStringLiteral("unix:runtime=yes") : address;
}

} // namespace

std::unique_ptr<DesktopNotifier> makeSessionNotifier(const std::atomic<bool>* stop)
{
    std::unique_ptr<BusRelay> relay = openBusRelay(sessionBusAddress(), stop);
    if (!relay) {
        return nullptr;
    }
    const QString name = nextConnectionName();
    relay->bound(ConnectBound);
    const QDBusConnection connection = QDBusConnection::connectToBus(relay->address(), name);
    relay->unbound();
    if (!connection.isConnected()) {
        QDBusConnection::disconnectFromBus(name);
        return nullptr;
    }
    // Asking the server who it is starts one that is only activatable, and the bus answers at
    // once when there is none.
    const QDBusMessage reply =
        boundedCall(*relay, connection, notificationsCall(QStringLiteral("GetServerInformation")));
    if (reply.type() != QDBusMessage::ReplyMessage) {
        QDBusConnection::disconnectFromBus(name);
        return nullptr;
    }
    return std::make_unique<SessionNotifier>(std::move(relay), connection);
}

} // namespace trellion::notify
