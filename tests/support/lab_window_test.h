#pragma once

// What the lab tests that open Trellion's windows share: their main(), their services and the
// finish message a sweep of the lab ends with.
#include "support/inside_lab.h"
#include "ui/window_services.h"

#include <QApplication>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace trellion::testing {

enum class LabGuard
{
    SendsNothing, // the test only reads the lab's tables
    SweepsTheLab, // the test sends: skipped (77) anywhere but on the lab's client
};

// The system's services for a lab window, without the version check. The system's resolver is
// made once and kept in `resolver`; each run shares it, so once a run lets go of it only the
// test holds it, and the test sees the run has ended.
inline ui::WindowServices labWindowServices(std::shared_ptr<trellion::arp::ArpResolver>& resolver)
{
    ui::WindowServices services = ui::systemWindowServices();
    services.startVersionCheck = {};
    resolver = services.arpResolver();
    services.arpResolver = [weak = std::weak_ptr(resolver)] {
        return weak.lock();
    };
    return services;
}

// The message a finished sweep shows when it found rows (one host or more: the lab always
// has its gateway and the client itself).
inline QString finishMessage(qsizetype rows)
{
    return QStringLiteral("Scanning is finished. Currently %1 %2 are connected to your network.")
        .arg(rows)
        .arg(rows == 1 ? QStringLiteral("system") : QStringLiteral("systems"));
}

// Runs the test object makeTest(configDir) makes, with Qt's configuration in a fresh temporary
// directory (chosen before Qt first looks it up), so no run sees another's saved range.
template <typename MakeTest>
int runLabWindowTest(int argc, char** argv, LabGuard guard, MakeTest makeTest)
{
    if (guard == LabGuard::SweepsTheLab && !insideLab()) {
        qWarning("not inside the network lab (run it through tests/lab/lab.sh): skipped");
        return 77;
    }
    QTemporaryDir config;
    if (!config.isValid()) {
        qCritical("cannot create a temporary configuration directory");
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    QApplication application(argc, argv);
    auto test = makeTest(config.path());
    return QTest::qExec(&test, argc, argv);
}

} // namespace trellion::testing
