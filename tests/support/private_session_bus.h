#pragma once

// A session D-Bus of the test's own (dbus-daemon with tests/support/private_session_bus.conf)
// and the recording notification server on it (notification_recorder). Nothing here replaces
// the program's sending code: the program talks to a real bus and a real server.
#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace trellion::testing {

// Generous, so that a busy machine still starts them; a failure to start ends the test.
inline constexpr int BusStartTimeoutMs = 30000;

inline void stopProcess(QProcess& process)
{
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(BusStartTimeoutMs)) {
            process.kill();
            process.waitForFinished(BusStartTimeoutMs);
        }
    }
}

class PrivateSessionBus final
{
public:
    PrivateSessionBus(QString configPath, QString recorderPath)
        : m_configPath(std::move(configPath)), m_recorderPath(std::move(recorderPath))
    {}
    ~PrivateSessionBus()
    {
        stopRecorder();
        stopProcess(m_daemon);
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // The bus's address, or an empty text when dbus-daemon did not start.
    QString start()
    {
        m_daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + m_configPath,
                        QStringLiteral("--print-address"), QStringLiteral("--nofork")});
        if (!m_daemon.waitForStarted(BusStartTimeoutMs)) {
            return {};
        }
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(BusStartTimeoutMs)) {
        }
        m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
        return m_address;
    }

    // Starts the recording server with the bus's address; true once it owns its name.
    bool startRecorder(const QString& recordPath, const QStringList& options = {})
    {
        stopRecorder();
        m_recorder = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        m_recorder->setProcessEnvironment(environment);
        m_recorder->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_recorder->start(m_recorderPath, QStringList{recordPath} + options);
        if (!m_recorder->waitForStarted(BusStartTimeoutMs)) {
            return false;
        }
        while (!m_recorder->canReadLine() && m_recorder->waitForReadyRead(BusStartTimeoutMs)) {
        }
        return m_recorder->readLine().trimmed() == "ready";
    }

    qint64 daemonPid() const { return m_daemon.processId(); }

    // For a test that cannot end normally: both processes end at once, whatever their state.
    void killNow()
    {
        if (m_recorder) {
            m_recorder->kill();
        }
        m_daemon.kill();
    }

    void stopRecorder()
    {
        if (m_recorder) {
            stopProcess(*m_recorder);
            m_recorder.reset();
        }
    }

private:
    QString m_configPath;
    QString m_recorderPath;
    QString m_address;
    QProcess m_daemon;
    std::unique_ptr<QProcess> m_recorder;
};

// A private bus with the recording server on it (recorderOptions as startRecorder takes them),
// named in this process's DBUS_SESSION_BUS_ADDRESS, where the program looks for it; nullptr
// when either did not start. For a test's initTestCase; the bus ends with the object.
inline std::unique_ptr<PrivateSessionBus>
startRecordingSessionBus(const QString& configPath, const QString& recorderPath,
                         const QString& recordPath, const QStringList& recorderOptions = {})
{
    auto bus = std::make_unique<PrivateSessionBus>(configPath, recorderPath);
    const QString address = bus->start();
    if (address.isEmpty()) {
        return nullptr;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    if (!bus->startRecorder(recordPath, recorderOptions)) {
        return nullptr;
    }
    return bus;
}

// The calls the recorder wrote, in order.
inline QList<QJsonObject> recordedNotifications(const QString& recordPath)
{
    QList<QJsonObject> calls;
    QFile file(recordPath);
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty()) {
                calls.append(QJsonDocument::fromJson(line).object());
            }
        }
    }
    return calls;
}

} // namespace trellion::testing
