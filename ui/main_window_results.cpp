// The results list of the main window: its set-up, its context menu and the copy command.
#include "ui/main_window.h"

#include "ui/platform/font_factory.h"
#include "ui/res/image_loader.h"
#include "ui/res/menu_templates.h"
#include "ui/res/resource_ids.h"
#include "ui/results/results_list_binding.h"

#include <QAction>
#include <QCursor>
#include <QHeaderView>
#include <QMenu>

using namespace Qt::StringLiterals;

namespace trellion {
namespace {

// The clipboard gets at most this many bytes of an address.
constexpr qsizetype MaxAddressBytes = 999;
constexpr int RowImageSize = 24;

} // namespace

void MainWindow::SetUpResultsList()
{
    // 1. Info tips, full-row selection, header drag and drop.
    ResultsList->SetExtendedStyle(
        {.infoTips = true, .fullRowSelect = true, .headerDragDrop = true});
    // 2. The visible columns, all left-aligned.
    ResultsList->InsertColumn(0, u"Host IP Address"_s, 140);
    ResultsList->InsertColumn(1, u"Host Name"_s, 180);
    ResultsList->InsertColumn(2, u"Host MAC Address"_s, 180);
    ResultsList->InsertColumn(3, u"Description"_s, 180);
    // 3. Header height, the colour columns, sort kinds and the first arrow.
    ResultsList->SetHeaderHeight(28);
    ResultsList->EnableRowColors();
    ResultsList->SetColumnSortType(0, SortIPAddress);
    for (const int column : {1, 2, 3}) {
        ResultsList->SetColumnSortType(column, SortText);
    }
    ResultsList->ShowSortIndicator(0, true);
    // 4. The header font: a 12-pixel character cell, semibold, like every font of the window.
    ResultsList->header()->setFont(platform::createFont(u"MS Shell Dlg"_s, 12, 600));
    // 5. The context menu and the image of its copy item.
    CopyMenu->clear();
    for (const res::MenuItemTemplate& entry : res::copyMenuTemplate()) {
        QAction* action = CopyMenu->addAction(QString::fromUtf8(entry.text));
        action->setData(entry.command);
    }
    for (QAction* action : CopyMenu->actions()) {
        if (action->data().toInt() == res::CommandCopyIpAddress) {
            action->setIcon(QIcon(res::resourcePath(res::BitmapCopy)));
        }
    }
    // 6. The rows' tooltip.
    ResultsList->SetToolTipText(u"Right click here to copy the IP Address"_s);
    // 7. The row image, which also sets the row height.
    ResultsList->SetSmallImageList({QIcon(res::resourcePath(res::IconRow))},
                                   QSize(RowImageSize, RowImageSize));
    // 8. From here on the list shows the window's results.
    m_resultsBinding = std::make_unique<ResultsListBinding>(m_results, *ResultsList);
}

void MainWindow::OnListRightClick()
{
    if (ResultsList->GetFirstSelectedItem() < 0) {
        return;
    }
    m_services.runPopupMenu(*CopyMenu, QCursor::pos());
}

void MainWindow::OnCopyIpAddress()
{
    const int row = ResultsList->GetFirstSelectedItem();
    if (row < 0 || row >= m_results.rowCount()) {
        return;
    }
    QByteArray address = QByteArray::fromStdString(m_results.row(row).addressText);
    address.truncate(MaxAddressBytes);
    // Whether the clipboard took it is of no consequence: a failed copy is silent.
    m_services.clipboard->CopyTextToClipboard(this, QString::fromUtf8(address));
}

} // namespace trellion
