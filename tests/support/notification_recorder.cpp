// A notification server for tests: owns org.freedesktop.Notifications on the bus that
// DBUS_SESSION_BUS_ADDRESS names and appends every Notify call it receives to a file, one JSON
// object per line. Prints "ready" once it owns the name.
//
//   notification_recorder RECORD_FILE [--no-reply]
//
// --no-reply: Notify calls are recorded but never answered, as a hung server does.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

#include <cstdio>
#include <utility>

namespace {

const QString ServiceName = QStringLiteral("org.freedesktop.Notifications");
const QString ObjectPath = QStringLiteral("/org/freedesktop/Notifications");

// A virtual object receives the messages sent to its path as they are, so a Notify call with an
// unexpected signature still reaches record() instead of being turned away by Qt.
class Recorder final : public QDBusVirtualObject
{
public:
    Recorder(QString recordPath, bool reply) : m_recordPath(std::move(recordPath)), m_reply(reply)
    {}

    QString introspect(const QString&) const override { return {}; }

    // Dispatches on the member name alone. It returns true in every case, which tells Qt the
    // message is dealt with, even a Notify that is left unanswered on purpose.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString member = message.member();
        if (member == QStringLiteral("GetServerInformation")) {
            connection.send(
                message.createReply({QStringLiteral("recorder"), QStringLiteral("Trellion tests"),
                                     QStringLiteral("1"), QStringLiteral("1.2")}));
        } else if (member == QStringLiteral("GetCapabilities")) {
            // The list is wrapped in one QVariant so that the reply carries a single argument, an
            // array of strings.
            connection.send(message.createReply(
                QVariant(QStringList{QStringLiteral("body"), QStringLiteral("body-markup")})));
        } else if (member == QStringLiteral("Notify")) {
            // Recorded before the reply goes out: a client that has its reply can count on the
            // line being in the file.
            record(message);
            if (m_reply) {
                // Counting up first makes the first id 1, since 0 is no valid notification id. A
                // call that replaces an earlier notification gets a new id too.
                connection.send(message.createReply(QVariant::fromValue(++m_lastId)));
            }
        } else if (member == QStringLiteral("CloseNotification")) {
            connection.send(message.createReply());
        } else {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, member));
        }
        return true;
    }

private:
    void record(const QDBusMessage& message)
    {
        const QVariantList args = message.arguments();
        // The signature is always written, so a call of another shape leaves a line with that
        // field alone.
        QJsonObject entry{{QStringLiteral("signature"), message.signature()}};
        // The eight arguments are numbered 0 to 7; the check keeps the at() calls below in range.
        if (message.signature() == QStringLiteral("susssasa{sv}i")) {
            // The a{sv} argument arrives still marshalled and has to be unpacked by a cast.
            const auto hints = qdbus_cast<QVariantMap>(args.at(6));
            const QVariant urgency = hints.value(QStringLiteral("urgency"));
            entry.insert(QStringLiteral("app_name"), args.at(0).toString());
            // Widened because a D-Bus uint32 may exceed what an int holds.
            entry.insert(QStringLiteral("replaces_id"), qint64{args.at(1).toUInt()});
            entry.insert(QStringLiteral("app_icon"), args.at(2).toString());
            entry.insert(QStringLiteral("summary"), args.at(3).toString());
            entry.insert(QStringLiteral("body"), args.at(4).toString());
            entry.insert(QStringLiteral("actions"),
                         QJsonArray::fromStringList(args.at(5).toStringList()));
            // Null when the hint is absent, which differs from an urgency of 0.
            entry.insert(QStringLiteral("urgency"),
                         urgency.isValid() ? urgency.toInt() : QJsonValue{});
            // toInt() hides the type the client sent, so its name is kept as well: "uchar" for a
            // D-Bus byte.
            entry.insert(QStringLiteral("urgency_type"),
                         QString::fromLatin1(urgency.metaType().name()));
            entry.insert(QStringLiteral("desktop_entry"),
                         hints.value(QStringLiteral("desktop-entry")).toString());
            entry.insert(QStringLiteral("expire_timeout"), args.at(7).toInt());
        }
        QFile file(m_recordPath);
        // Opened and closed for each call, so a reader sees whole lines while the recorder runs
        // on.
        if (file.open(QIODevice::Append)) {
            file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
        }
    }

    QString m_recordPath;
    bool m_reply;
    uint m_lastId = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: notification_recorder RECORD_FILE [--no-reply]\n");
        return 2;
    }
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("recorder"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "notification_recorder: no bus at %s\n", qPrintable(address));
        return 1;
    }
    Recorder recorder(args.at(1), !args.contains(QStringLiteral("--no-reply")));
    // The object comes first, so whoever sees the name on the bus finds the object behind it.
    if (!bus.registerVirtualObject(ObjectPath, &recorder) || !bus.registerService(ServiceName)) {
        std::fprintf(stderr, "notification_recorder: cannot own %s\n", qPrintable(ServiceName));
        return 1;
    }
    std::printf("ready\n");
    // Into a pipe stdout is buffered, and the waiting test would not see the line while exec()
    // runs.
    std::fflush(stdout);
    return application.exec();
}
