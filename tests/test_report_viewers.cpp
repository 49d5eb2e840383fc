// Starts the real text-editor opener in a child process with a desktop made up here: a
// registered text/plain application, or none, and a stand-in for the generic opener.
#include "ui/platform/opener.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>

namespace {

// main() looks for this as its first argument, so one binary is both the test runner and the child
// that calls the opener.
constexpr char ChildOption[] = "--open-in-text-editor";

// Records its arguments, one a line, in <lab>/<its name>.args.
constexpr char Recorder[] = "#!/bin/sh\n"
                            "out=\"$(dirname \"$0\")/../$(basename \"$0\").args\"\n"
                            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.tmp\"\n"
                            "mv \"$out.tmp\" \"$out\"\n";

void writeFile(const QString& path, const QByteArray& bytes,
               QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    QVERIFY(file.setPermissions(permissions));
}

// Gives empty bytes when the file cannot be opened, so a missing record shows up as a failed
// comparison in the test.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestReportViewers final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void textEditor_data()
    {
        QTest::addColumn<QString>("editorProgram"); // in the desktop entry; empty: no entry
        QTest::addColumn<QString>("started");
        QTest::newRow("registered text/plain application") << "editor"
                                                           << "editor";
        QTest::newRow("no application: generic opener") << ""
                                                        << "xdg-open";
        QTest::newRow("application's program missing: generic opener") << "no-such-editor"
                                                                       << "xdg-open";
    }
    void textEditor()
    {
        QFETCH(QString, editorProgram);
        QFETCH(QString, started);
        QTemporaryDir lab;
        QDir root(lab.path());
        // The entry and the default go to data and config; nodata and noconfig stay empty, to
        // stand where the system-wide directories would be searched.
        for (const char* directory : {"bin", "data/applications", "config", "nodata", "noconfig"}) {
            QVERIFY(root.mkpath(directory));
        }
        const QFile::Permissions executable =
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
        // Both recorders exist in every case, so a wrong choice leaves its own .args file for the
        // checks at the end to find.
        writeFile(root.filePath("bin/editor"), Recorder, executable);
        writeFile(root.filePath("bin/xdg-open"), Recorder, executable);
        // With "no-such-editor" the entry and the default are written, but bin holds no program of
        // that name, which is the case the third row needs.
        if (!editorProgram.isEmpty()) {
            writeFile(root.filePath("data/applications/trellion-test-editor.desktop"),
                      "[Desktop Entry]\nType=Application\nName=Test Editor\nExec=" +
                          QFile::encodeName(root.filePath("bin/" + editorProgram)) +
                          " %f\nMimeType=text/plain;\nTerminal=false\n");
            writeFile(root.filePath("config/mimeapps.list"),
                      "[Default Applications]\ntext/plain=trellion-test-editor.desktop\n");
        }
        // Anything a shell would act on stays part of the one argument.
        const QString report = root.filePath("my report \"x\" $(touch pwned); `touch pwned`.txt");
        writeFile(report, "report");

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_DATA_HOME", root.filePath("data"));
        environment.insert("XDG_DATA_DIRS", root.filePath("nodata"));
        environment.insert("XDG_CONFIG_HOME", root.filePath("config"));
        environment.insert("XDG_CONFIG_DIRS", root.filePath("noconfig"));
        // The lab's bin comes first, so xdg-open means the recorder; the system directories stay
        // because the recorder's script runs dirname, basename and mv.
        environment.insert("PATH", root.filePath("bin") + ":/usr/bin:/bin");
        environment.remove("XDG_CURRENT_DESKTOP");
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        QProcess child;
        child.setProcessEnvironment(environment);
        // A shell that ran the touch in the file's name would by default create pwned in this
        // directory, where the last check looks for it.
        child.setWorkingDirectory(lab.path());
        child.start(QCoreApplication::applicationFilePath(), {ChildOption, report});
        QVERIFY(child.waitForFinished(30000));
        // Zero says only that the child got past the call: main() returns it whatever the opener
        // did.
        QCOMPARE(child.exitCode(), 0);

        const QString startedArgs = root.filePath(started + ".args");
        // The started program may outlive the child, so its record is awaited. The recorder
        // renames a finished file into place, so once the file exists it is complete.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(startedArgs), 15000);
        // One line means one argument; a name split at its spaces would give "my" and "report" on
        // lines of their own.
        QCOMPARE(readAll(startedArgs), QFile::encodeName(report) + "\n");
        const QString other = started == "editor" ? "xdg-open" : "editor";
        QVERIFY(!QFile::exists(root.filePath(other + ".args")));
        QVERIFY(!QFile::exists(root.filePath("pwned")));
    }
};

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], ChildOption) == 0) {
        trellion::ui::systemOpener().openInTextEditor(argv[2]);
        return 0;
    }
    TestReportViewers test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_report_viewers.moc"
