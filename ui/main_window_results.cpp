// The results list of the main window: its set-up, its context menu and the copy command.
#include "ui/main_window.h"

#include "results/result_columns.h"
#include "ui/platform/font_factory.h"
#include "ui/res/image_loader.h"
#include "ui/res/resource_ids.h"

#include <QAction>
#include <QCursor>
#include <QHeaderView>
#include <QMenu>

using namespace Qt::StringLiterals;

namespace trellion::ui {
namespace {

// The clipboard gets at most this many bytes of an address.
constexpr qsizetype MaxAddressBytes = 999;
constexpr int RowImageSize = 24;

} // namespace

void MainWindow::setUpResultsList()
{
    // From here on the list shows the window's results, every column at its width.
    ResultsList->showResults(m_results);
    ResultsList->setMenuRunner(m_services.runPopupMenu);
    // 1. Full-row selection, header drag and drop (the rows' tooltips are always on).
    ResultsList->setAllColumnsShowFocus(true);
    ResultsList->header()->setSectionsMovable(true);
    ResultsList->header()->setFirstSectionMovable(true);
    // 2. The visible columns, all left-aligned.
    ResultsList->setColumnWidth(0, 140);
    for (const int column : {1, 2, 3}) {
        ResultsList->setColumnWidth(column, 180);
    }
    // 3. Header height, the colour columns, sort kinds and the first arrow.
    ResultsList->SetHeaderHeight(28);
    ResultsList->EnableRowColors();
    ResultsList->SetColumnSortType(0, results::SortIPAddress);
    for (const int column : {1, 2, 3}) {
        ResultsList->SetColumnSortType(column, results::SortText);
    }
    // The optional columns sort as their texts, and show as the user chose them last.
    for (const results::ResultColumn& column : results::resultColumns()) {
        if (column.optionalKey != nullptr) {
            ResultsList->SetColumnSortType(results::columnIndex(column.kind), column.sortType);
        }
    }
    ResultsList->setShownColumns(results::loadShownColumns(*m_services.settings));
    ResultsList->ShowSortIndicator(0, true);
    // 4. The header font: a 12-pixel character cell, semibold, like every font of the window.
    ResultsList->header()->setFont(createFont(u"MS Shell Dlg"_s, 12, 600));
    // 5. The row's popup menu: copy the address (with its image), name the device, and every
    // device the store knows.
    CopyMenu->clear();
    QAction* copy = CopyMenu->addAction(QIcon(resourcePath(BitmapCopy)), u"Copy IP Address"_s);
    connect(copy, &QAction::triggered, this, &MainWindow::OnCopyIpAddress);
    CopyMenu->addAction(ResultsList->nameDeviceAction());
    setUpDevicesCommand();
    // 6. The rows' tooltip.
    ResultsList->SetToolTipText(u"Right click here to copy the IP Address"_s);
    // 7. The row image, which also sets the row height.
    ResultsList->setRowImage(QIcon(resourcePath(IconRow)), QSize(RowImageSize, RowImageSize));
}

void MainWindow::onShownColumnsChanged()
{
    results::saveShownColumns(*m_services.settings, ResultsList->shownColumns());
}

void MainWindow::OnListRightClick()
{
    if (ResultsList->firstSelectedItem() < 0) {
        return;
    }
    offerNameDevice();
    m_services.runPopupMenu(*CopyMenu, QCursor::pos());
}

void MainWindow::OnCopyIpAddress()
{
    const int row = ResultsList->firstSelectedItem();
    if (row < 0 || row >= m_results.rowCount()) {
        return;
    }
    QByteArray address = QByteArray::fromStdString(m_results.row(row).addressText);
    address.truncate(MaxAddressBytes);
    // Whether the clipboard took it is of no consequence: a failed copy is silent.
    m_services.clipboard->CopyTextToClipboard(this, QString::fromUtf8(address));
}

} // namespace trellion::ui
