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
        : configPath_(std::move(configPath)), recorderPath_(std::move(recorderPath))
    {}
    ~PrivateSessionBus()
    {
        stopRecorder();
        stopProcess(daemon_);
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // The bus's address, or an empty text when dbus-daemon did not start.
    QString start()
    {
        daemon_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + configPath_,
                       QStringLiteral("--print-address"), QStringLiteral("--nofork")});
        if (!daemon_.waitForStarted(BusStartTimeoutMs)) {
            return {};
        }
        while (!daemon_.canReadLine() && daemon_.waitForReadyRead(BusStartTimeoutMs)) {
        }
        address_ = QString::fromUtf8(daemon_.readLine().trimmed());
        return address_;
    }

    // Starts the recording server with the bus's address; true once it owns its name.
    bool startRecorder(const QString& recordPath, const QStringList& options = {})
    {
        stopRecorder();
        recorder_ = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
        recorder_->setProcessEnvironment(environment);
        recorder_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        recorder_->start(recorderPath_, QStringList{recordPath} + options);
        if (!recorder_->waitForStarted(BusStartTimeoutMs)) {
            return false;
        }
        while (!recorder_->canReadLine() && recorder_->waitForReadyRead(BusStartTimeoutMs)) {
        }
        return recorder_->readLine().trimmed() == "ready";
    }

    qint64 daemonPid() const { return daemon_.processId(); }

    // For a test that cannot end normally: both processes end at once, whatever their state.
    void killNow()
    {
        if (recorder_) {
            recorder_->kill();
        }
        daemon_.kill();
    }

    void stopRecorder()
    {
        if (recorder_) {
            stopProcess(*recorder_);
            recorder_.reset();
        }
    }

private:
    QString configPath_;
    QString recorderPath_;
    QString address_;
    QProcess daemon_;
    std::unique_ptr<QProcess> recorder_;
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
