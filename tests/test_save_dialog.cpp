// The system Save dialog of the Report command, driven as the user drives it.
#include "ui/platform/save_dialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace trellion;

namespace {

// Gives the first visible top-level widget of the asked type, or null. The test holds no pointer
// to a dialog that the code under test opens, so it looks it up here.
template <typename Widget> Widget* shownTopLevel()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<Widget*>(widget); found && found->isVisible()) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

class TestSaveDialog final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void folderThatDoesNotExistIsRefusedByTheDialog()
    {
        QTemporaryDir directory;
        const QString missing = directory.filePath(QStringLiteral("missing/hosts"));
        const QString existing = directory.filePath(QStringLiteral("hosts"));
        QStringList refusals;
        bool stayedOpen = false;
        // Runs inside the dialog: a name in a missing folder, then one in an existing folder.
        QTimer::singleShot(0, [&] {
            // QPointer turns null if the dialog is destroyed, so it can still be tested after a
            // key press that may have closed it.
            QPointer<QFileDialog> dialog = shownTopLevel<QFileDialog>();
            QVERIFY(dialog);
            // Queued before Return is pressed: a modal message box runs its own event loop inside
            // that key press, and only a timer already waiting can close it from there.
            QTimer::singleShot(0, [&] {
                if (QMessageBox* box = shownTopLevel<QMessageBox>()) {
                    refusals << box->text();
                    QTest::keyClick(box->windowHandle(), Qt::Key_Return);
                }
            });
            dialog->selectFile(missing);
            QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
            stayedOpen = dialog && dialog->isVisible();
            if (stayedOpen) {
                dialog->selectFile(existing);
                QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
            }
        });
        // The call blocks until the dialog closes, so the timer above must be queued first.
        const std::optional<ui::SaveChoice> choice = ui::systemSaveDialog().askSaveFileName(
            nullptr, "TrellionReport", {"HTML File (*.html)", "Text File (*.txt)"});
        QVERIFY(stayedOpen);
        QCOMPARE(refusals.size(), 1);
        // The message must name the missing folder, so a refusal for some other reason fails here.
        QVERIFY(refusals.front().contains(directory.filePath(QStringLiteral("missing"))));
        QVERIFY(choice);
        QCOMPARE(QString::fromStdString(choice->path), existing);
        QCOMPARE(choice->typeIndex, 1);
    }
};

QTEST_MAIN(TestSaveDialog)
#include "test_save_dialog.moc"
