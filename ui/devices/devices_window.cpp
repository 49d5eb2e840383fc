// The Devices window's set-up and what it shows; its actions are in devices_window_actions.cpp.
#include "ui/devices/devices_window.h"

#include "inventory/hour_states.h"
#include "inventory/inventory_filter.h"
#include "inventory/inventory_model.h"
#include "inventory/store_watch.h"
#include "ui/devices/events_pane.h"
#include "ui/devices/month_presence_view.h"
#include "ui/devices/presence_delegate.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace trellion::ui {
namespace {

using inventory::InventoryColumn;

// The enumerators' values serve directly as column numbers in the model, the filter and the
// header, so their order is the column order.
constexpr int column(InventoryColumn which)
{
    return static_cast<int>(which);
}

} // namespace

// The model, the filter and the widgets are children of the window, so Qt deletes them; m_watch
// alone is owned by a unique_ptr. It is created near the end, once the widgets its results are
// shown in exist.
DevicesWindow::DevicesWindow(DevicesWindowSettings settings, QWidget* parent)
    : QWidget(parent, Qt::Window), m_settings(std::move(settings)),
      m_model(new inventory::InventoryModel(this)), m_proxy(new inventory::InventoryFilter(this)),
      m_filter(new QLineEdit(this)), m_allNetworks(new QCheckBox(u"&All networks"_s, this)),
      m_label(new QPushButton(u"&Label…"_s, this)), m_forget(new QPushButton(u"&Forget…"_s, this)),
      m_export(new QPushButton(u"E&xport CSV…"_s, this)), m_status(new QLabel(this)),
      m_list(new QTreeView(this)), m_month(new MonthPresenceView(this)),
      m_events(new EventsPane(this))
{
    setWindowTitle(u"Devices - Trellion"_s);
    setObjectName(u"DevicesWindow"_s);
    m_proxy->setSourceModel(m_model);

    auto* filterLabel = new QLabel(u"F&ilter:"_s, this);
    // The buddy makes the label's mnemonic, Alt+I, move the focus to the filter field.
    filterLabel->setBuddy(m_filter);
    m_filter->setPlaceholderText(u"Any name, address, MAC, vendor or state"_s);
    m_filter->setClearButtonEnabled(true);
    auto* bar = new QHBoxLayout;
    bar->addWidget(filterLabel);
    bar->addWidget(m_filter, 1);
    bar->addWidget(m_allNetworks);
    bar->addSpacing(12);
    bar->addWidget(m_label);
    bar->addWidget(m_forget);
    bar->addWidget(m_export);

    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // setModel gives the view a new selection model, so it has to come before the connection to
    // selectionModel() further down. Calling it again later would leave that connection on the old
    // one.
    m_list->setModel(m_proxy);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSortingEnabled(true);
    m_list->sortByColumn(column(InventoryColumn::Address), Qt::AscendingOrder);
    // A view does not take ownership of its delegate; m_list as the parent is what deletes it.
    m_list->setItemDelegateForColumn(column(InventoryColumn::Presence),
                                     new PresenceDelegate(m_list));
    QHeaderView* header = m_list->header();
    header->setStretchLastSection(false);
    const std::pair<InventoryColumn, int> widths[] = {
        {InventoryColumn::State, 70},     {InventoryColumn::Name, 170},
        {InventoryColumn::Address, 105},  {InventoryColumn::Mac, 130},
        {InventoryColumn::Vendor, 150},   {InventoryColumn::FirstSeen, 115},
        {InventoryColumn::LastSeen, 115}, {InventoryColumn::Presence, 2 * 168 + 4},
        {InventoryColumn::Network, 120},  {InventoryColumn::Sensor, 100},
    };
    for (const auto& [which, width] : widths) {
        m_list->setColumnWidth(column(which), width);
    }
    // Hidden to match the unchecked box; its toggled handler shows both columns again.
    header->setSectionHidden(column(InventoryColumn::Network), true);
    header->setSectionHidden(column(InventoryColumn::Sensor), true);

    auto* below = new QSplitter(Qt::Horizontal, this);
    below->addWidget(m_month);
    below->addWidget(m_events);
    // The events pane has the only stretch factor here, so it takes the extra width when the
    // window grows.
    below->setStretchFactor(1, 1);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_list);
    split->addWidget(below);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(m_status);
    layout->addWidget(split, 1);
    resize(1180, 760);

    connect(m_filter, &QLineEdit::textChanged, m_proxy, &inventory::InventoryFilter::setNeedle);
    // The handler uses m_watch without a null check, so the box must not be toggled before the
    // watch is created at the end of the constructor.
    connect(m_allNetworks, &QCheckBox::toggled, this, [this](bool all) {
        m_list->header()->setSectionHidden(column(InventoryColumn::Network), !all);
        m_list->header()->setSectionHidden(column(InventoryColumn::Sensor), !all);
        m_watch->setAllNetworks(all);
    });
    connect(m_label, &QPushButton::clicked, this, &DevicesWindow::askLabel);
    connect(m_forget, &QPushButton::clicked, this, &DevicesWindow::askForget);
    connect(m_export, &QPushButton::clicked, this, &DevicesWindow::exportCsv);
    // The selection follows the current row only after it has moved.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DevicesWindow::showSelected);
    connect(m_events, &EventsPane::deviceChosen, this, &DevicesWindow::selectDevice);
    auto* close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    auto* find = new QShortcut(QKeySequence::Find, this);
    // Selecting the old text lets the next key typed replace it.
    connect(find, &QShortcut::activated, this, [this] {
        m_filter->setFocus(Qt::ShortcutFocusReason);
        m_filter->selectAll();
    });
    setTabOrder(m_filter, m_allNetworks);
    setTabOrder(m_allNetworks, m_label);
    setTabOrder(m_label, m_forget);
    setTabOrder(m_forget, m_export);
    setTabOrder(m_export, m_list);
    setTabOrder(m_list, m_events->kindBox());
    setTabOrder(m_events->kindBox(), m_events->list());

    // Stays on show until the first inventory arrives and updateStatus replaces it.
    m_status->setText(u"Reading the device store…"_s);
    const std::chrono::milliseconds every = inventory::pollInterval(m_settings.reader.location);
    m_watch = std::make_unique<inventory::StoreWatch>(m_settings.reader, every);
    connect(m_watch->reader(), &inventory::InventoryReader::inventoryRead, this,
            &DevicesWindow::showInventory);
    connect(m_watch->reader(), &inventory::InventoryReader::presenceRead, this,
            &DevicesWindow::showPresence);
    connect(m_watch->reader(), &inventory::InventoryReader::changeFinished, this,
            &DevicesWindow::onChangeFinished);
    // Sets the starting state before anything has been read: no device is selected, so Label and
    // Forget are disabled and the month view asks for a device.
    showSelected();
    m_filter->setFocus();
}

DevicesWindow::~DevicesWindow()
{
    // The reader's thread goes first: nothing it sends may arrive at a window half gone.
    m_watch.reset();
}

void DevicesWindow::showInventory(std::shared_ptr<const inventory::Inventory> inventory)
{
    // Kept before the model changes: losing the selection would run showSelected, which sets
    // m_selectedId to 0. The id is used rather than the row, because the device may sit in another
    // row of the new inventory.
    const std::int64_t selected = m_selectedId;
    m_model->setInventory(std::move(inventory));
    ++m_readingsShown;
    updateStatus();
    const inventory::Inventory* shown = m_model->inventory();
    m_events->setEvents(shown->events);
    const int row = m_model->rowOfDevice(selected);
    if (row >= 0) {
        const QModelIndex at = m_proxy->mapFromSource(m_model->index(row, 0));
        // The index is invalid when the filter hides the device; nothing is selected again then.
        if (at.isValid()) {
            m_list->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
        }
    }
    // Called even when the selection has not changed, since no signal comes in that case although
    // the device's name or hours may be new.
    showSelected();
}

// Presence arrives apart from the inventory, so the month view is filled again here for the device
// already selected.
void DevicesWindow::showPresence(std::shared_ptr<const devices::Presence> presence,
                                 quint64 generation)
{
    m_model->setPresence(std::move(presence), generation);
    showSelected();
}

void DevicesWindow::updateStatus()
{
    const inventory::Inventory* shown = m_model->inventory();
    if (shown == nullptr) {
        return;
    }
    // A store that is not ready shows its own message in place of the device count.
    if (shown->status != inventory::Inventory::Status::Ready) {
        m_status->setText(QString::fromStdString(shown->message));
        return;
    }
    const auto count = static_cast<qsizetype>(shown->devices.size());
    const QString devices = count == 1 ? u"1 device"_s : u"%1 devices"_s.arg(count);
    if (shown->allNetworks) {
        m_status->setText(u"%1 on %2 networks."_s.arg(devices).arg(shown->networks.size()));
    } else if (!shown->networks.empty()) {
        // Both strings go in with one arg call, so a percent sign in the first cannot be taken for
        // a place marker.
        m_status->setText(
            u"%1 on %2."_s.arg(devices, QString::fromStdString(shown->networks.front().subnet)));
    }
}

// Returns null when no row is selected. The pointer leads into the model's data, so use it at once
// and do not keep it across a new inventory; m_selectedId is what lasts.
const devices::Device* DevicesWindow::selectedDevice() const
{
    const QModelIndex current = m_list->selectionModel()->currentIndex();
    // A row can stay current after it has been deselected, for example with Ctrl and a click, so
    // the current index alone is not enough.
    if (!current.isValid() || !m_list->selectionModel()->isRowSelected(current.row(), {})) {
        return nullptr;
    }
    const QModelIndex source = m_proxy->mapToSource(current);
    return source.isValid() ? &m_model->device(source.row()) : nullptr;
}

QString DevicesWindow::selectedMac() const
{
    const devices::Device* device = selectedDevice();
    return device != nullptr ? QString::fromStdString(device->mac) : QString();
}

// Searches the filtered rows first, so a filter that already shows the device is left as it is.
// The MAC must match exactly, including case. Returns false if the device is not found even with
// the filter cleared, and the filter then stays empty.
bool DevicesWindow::selectDevice(const QString& mac)
{
    const auto find = [&]() -> QModelIndex {
        for (int row = 0; row < m_proxy->rowCount(); ++row) {
            const QModelIndex at = m_proxy->index(row, 0);
            if (at.data(inventory::InventoryModel::MacRole).toString() == mac) {
                return at;
            }
        }
        return {};
    };
    QModelIndex found = find();
    if (!found.isValid() && !m_filter->text().isEmpty()) {
        // clear() sends textChanged straight away, which resets the filter's needle, so the second
        // search already sees the rows that were hidden.
        m_filter->clear();
        found = find();
    }
    if (!found.isValid()) {
        return false;
    }
    m_list->selectionModel()->setCurrentIndex(found, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
    m_list->scrollTo(found);
    return true;
}

// Brings the buttons, m_selectedId and the month view into line with the selection. It runs after
// each selection change, new inventory or new presence, so it must be fine to call repeatedly. An
// id of 0 stands for no device.
void DevicesWindow::showSelected()
{
    const devices::Device* device = selectedDevice();
    m_selectedId = device != nullptr ? device->id : 0;
    m_label->setEnabled(device != nullptr);
    m_forget->setEnabled(device != nullptr);
    const inventory::Inventory* shown = m_model->inventory();
    // Export depends on a readable store, not on a selected device.
    m_export->setEnabled(shown != nullptr && shown->status == inventory::Inventory::Status::Ready);
    if (device == nullptr) {
        m_month->setHours(u"Select a device to see its last 30 days."_s, 0, {});
        return;
    }
    // The name is read from the model's Name column, so the title shows the same name as the list.
    const QModelIndex source = m_proxy->mapToSource(m_list->selectionModel()->currentIndex());
    const QString name =
        m_model->index(source.row(), column(InventoryColumn::Name)).data().toString();
    // A device named Printer gives "Last 30 days of Printer (MAC)", with its MAC in the brackets;
    // one without a name gives the MAC alone.
    const QString title = u"Last 30 days of %1"_s.arg(
        name.isEmpty() ? QString::fromStdString(device->mac)
                       : name + u" ("_s + QString::fromStdString(device->mac) + u')');
    const devices::Presence* presence = m_model->presence();
    // Until presence has been read, the title is shown over an empty month.
    if (presence == nullptr) {
        m_month->setHours(title, 0, {});
        return;
    }
    // The range from 0 to presence->hours covers all the hours read, the first of them starting at
    // presence->from.
    m_month->setHours(
        title, presence->from,
        inventory::hourStates(*presence, device->id, device->networkId, 0, presence->hours));
}

} // namespace trellion::ui
