#include "ui/platform/save_dialog.h"

#include <QFileDialog>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace trellion::platform {
namespace {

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
        QString selectedFilter = filters.value(0);
        const QString path = QFileDialog::getSaveFileName(
            owner, QString(), QString::fromStdString(initialName), filters.join(u";;"_s),
            &selectedFilter, QFileDialog::DontConfirmOverwrite);
        if (path.isEmpty()) {
            return std::nullopt;
        }
        return SaveChoice{path.toStdString(),
                          static_cast<int>(filters.indexOf(selectedFilter)) + 1};
    }
};

} // namespace

SaveDialog& systemSaveDialog()
{
    static QtSaveDialog dialog;
    return dialog;
}

} // namespace trellion::platform
