#include "ui/platform/save_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace trellion::ui {
namespace {

// A Save dialog that accepts a name only in a folder that exists: a mistyped folder is
// refused while the dialog is still open and the name can be corrected, instead of a report
// that cannot be written afterwards.
class PathMustExistDialog final : public QFileDialog
{
public:
    explicit PathMustExistDialog(QWidget* owner) : QFileDialog(owner)
    {
        // Our own dialog, so that every name passes the check below before it is accepted.
        setOption(QFileDialog::DontUseNativeDialog);
        setOption(QFileDialog::DontConfirmOverwrite);
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
    }

    void accept() override
    {
        const QStringList files = selectedFiles();
        if (!files.isEmpty()) {
            const QFileInfo chosen(files.first());
            if (!chosen.isDir() && !chosen.dir().exists()) {
                QMessageBox::warning(
                    this, windowTitle(),
                    u"%1\nThe folder does not exist. Check the path and try again."_s.arg(
                        QDir::toNativeSeparators(chosen.absolutePath())));
                return;
            }
        }
        QFileDialog::accept();
    }
};

class QtSaveDialog final : public SaveDialog
{
public:
    std::optional<SaveChoice> askSaveFileName(QWidget* owner, const std::string& initialName,
                                              const std::vector<std::string>& typeLabels) override
    {
        QStringList filters;
        for (const std::string& label : typeLabels) {
            filters << QString::fromStdString(label);
        }
        PathMustExistDialog dialog(owner);
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.value(0));
        // The dialog opens where the offered name lies (the working folder for a bare name),
        // not in the folder some earlier dialog of this process visited.
        const QFileInfo offered(QString::fromStdString(initialName));
        dialog.setDirectory(offered.absolutePath());
        dialog.selectFile(offered.fileName());
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
            return std::nullopt;
        }
        const QString path = dialog.selectedFiles().first();
        if (path.isEmpty()) {
            return std::nullopt;
        }
        return SaveChoice{path.toStdString(),
                          static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1};
    }
};

} // namespace

SaveDialog& systemSaveDialog()
{
    static QtSaveDialog dialog;
    return dialog;
}

} // namespace trellion::ui
