/*
 * Presents one Inventory as a table whose texts are prepared ahead: setInventory builds the cells
 * and search text of each row, and data looks them up. The presence comes separately through
 * setPresence, which must follow the setInventory of the same generation and fills the hours of
 * the rows. m_rows, the inventory's devices and its states run in parallel, so one index means one
 * device in all three. Sorting, filtering and the hours have roles of their own in data.
 */
#include "inventory/inventory_model.h"

#include "inventory/hour_states.h"
#include "inventory/shown_name.h"
#include "scan/foreign_text.h"

#include <array>
#include <ctime>

using namespace Qt::StringLiterals;

namespace trellion::inventory {
namespace {

// headerData indexes this by section, so the order must be that of InventoryColumn.
constexpr std::array<const char*, InventoryColumnCount> Captions{
    "State",      "Name",      "Address",     "MAC",     "Vendor",
    "First seen", "Last seen", "Last 7 days", "Network", "Sensor"};

QString shown(const std::string& text)
{
    return QString::fromStdString(scan::shownText(text));
}

} // namespace

InventoryModel::InventoryModel(QObject* parent) : QAbstractTableModel(parent) {}

QString InventoryModel::dateText(devices::Time time)
{
    // The C library's conversion, cheaper than QDateTime's for the 20,000 dates of a reading.
    const auto seconds = static_cast<std::time_t>(time);
    std::tm parts{};
    ::localtime_r(&seconds, &parts);
    char text[32];
    // A four-digit year gives 16 characters, well within the buffer. strftime returns 0 when the
    // text does not fit, which makes an empty string here.
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
    return QString::fromLatin1(text, static_cast<qsizetype>(length));
}

void InventoryModel::setInventory(std::shared_ptr<const Inventory> inventory)
{
    // The reset spans the change of both m_inventory and m_rows, which do not match in between. A
    // null inventory leaves an empty table.
    beginResetModel();
    m_inventory = std::move(inventory);
    m_rows.clear();
    if (m_inventory) {
        m_rows.resize(m_inventory->devices.size());
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            const devices::Device& device = m_inventory->devices[i];
            Row& row = m_rows[i];
            const auto cell = [&row](InventoryColumn column) -> QString& {
                return row.cells[static_cast<int>(column)];
            };
            // Relies on states holding an entry for each device, in the same order.
            cell(InventoryColumn::State) = QString::fromLatin1(stateText(m_inventory->states[i]));
            // A label takes the place of the name found on the network.
            cell(InventoryColumn::Name) =
                shown(device.label.value_or(shownName(device.names).name));
            cell(InventoryColumn::Address) =
                QString::fromStdString(scan::ipv4ToText(device.lastAddress));
            cell(InventoryColumn::Mac) = QString::fromStdString(device.mac);
            cell(InventoryColumn::Vendor) = shown(device.vendor.value_or(""));
            cell(InventoryColumn::FirstSeen) = dateText(device.firstSeen);
            cell(InventoryColumn::LastSeen) = dateText(device.lastSeen);
            cell(InventoryColumn::Network) = shown(device.subnet);
            cell(InventoryColumn::Sensor) = shown(device.sensor);
            // Every text a person may look for: the names from each source too.
            QStringList texts;
            for (const QString& text : row.cells) {
                if (!text.isEmpty()) {
                    texts << text;
                }
            }
            // The Presence cell was not filled above, so the loop over the cells has skipped it as
            // empty.
            for (const auto& name : {device.names.dns, device.names.mdns, device.names.netbios}) {
                if (name) {
                    texts << shown(*name);
                }
            }
            // The label has hidden this name from the Name cell; adding it keeps the device
            // findable by it.
            if (device.label && shownName(device.names).name.size() > 0) {
                texts << shown(shownName(device.names).name);
            }
            // The line end between texts stops a needle from matching across two cells: "ab"
            // followed by "cd" is not found by "abcd". Lower case matches the needle of
            // InventoryFilter.
            row.haystack = texts.join(u'\n').toLower();
        }
    }
    // The old presence belongs to the inventory just replaced. The hours stay empty until
    // setPresence brings the matching one.
    m_presence.reset();
    endResetModel();
}

void InventoryModel::setPresence(std::shared_ptr<const devices::Presence> presence,
                                 std::uint64_t generation)
{
    if (!m_inventory || generation != m_inventory->generation) {
        return; // the presence of an older reading
    }
    m_presence = std::move(presence);
    fillHours();
    // Without rows the last index would be row -1, which is not valid. Announcing one column
    // instead of a reset lets views keep their selection and scroll position.
    if (!m_rows.empty()) {
        const int column = static_cast<int>(InventoryColumn::Presence);
        Q_EMIT dataChanged(index(0, column), index(rowCount() - 1, column));
    }
}

void InventoryModel::fillHours()
{
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const devices::Device& device = m_inventory->devices[i];
        // Takes the last WeekHours of the span. If the span is shorter, the first hour is negative
        // and hourStates leaves the front Unknown.
        m_rows[i].hours = m_presence ? hourStates(*m_presence, device.id, device.networkId,
                                                  m_presence->hours - WeekHours, WeekHours)
                                     : QByteArray();
    }
}

// Needs an inventory and a row within it; neither is checked. The reference is good while that
// inventory is held, so do not keep it across setInventory.
const devices::Device& InventoryModel::device(int row) const
{
    return m_inventory->devices[static_cast<std::size_t>(row)];
}

// Returns this model's own row, which a sorting proxy has to map to its own. -1 stands both for an
// unknown device and for no inventory.
int InventoryModel::rowOfDevice(std::int64_t deviceId) const
{
    if (!m_inventory) {
        return -1;
    }
    for (std::size_t i = 0; i < m_inventory->devices.size(); ++i) {
        if (m_inventory->devices[i].id == deviceId) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int InventoryModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and the cells of a table have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int InventoryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : InventoryColumnCount;
}

QVariant InventoryModel::data(const QModelIndex& index, int role) const
{
    // Admits just this model's own cells within the current row and column counts, which the
    // unchecked indexing below depends on. A row that exists also means m_inventory is set.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const Row& row = m_rows[static_cast<std::size_t>(index.row())];
    const devices::Device& device = this->device(index.row());
    const auto column = static_cast<InventoryColumn>(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return column == InventoryColumn::Presence ? QVariant()
                                                   : QVariant(row.cells[index.column()]);
    case Qt::ToolTipRole:
        if (column == InventoryColumn::Presence) {
            // Empty hours mean that no presence has arrived, which differs from a device seen in 0
            // hours, so no tooltip is given.
            return row.hours.isEmpty()
                       ? QVariant()
                       : QVariant(u"Seen in %1 of the last %2 hours"_s.arg(hoursSeen(row.hours))
                                      .arg(WeekHours));
        }
        return {};
    case SortRole:
        switch (column) {
        case InventoryColumn::State:
            return static_cast<int>(m_inventory->states[static_cast<std::size_t>(index.row())]);
        case InventoryColumn::Address:
            return static_cast<qulonglong>(device.lastAddress);
        case InventoryColumn::FirstSeen:
            return static_cast<qlonglong>(device.firstSeen);
        case InventoryColumn::LastSeen:
            return static_cast<qlonglong>(device.lastSeen);
        case InventoryColumn::Presence:
            // Rows still without a presence count as 0 and sort with the devices not seen.
            return hoursSeen(row.hours);
        default:
            return row.cells[index.column()];
        }
    case FilterRole:
        return row.haystack;
    case HoursRole:
        return column == InventoryColumn::Presence ? QVariant(row.hours) : QVariant();
    case DeviceIdRole:
        return static_cast<qlonglong>(device.id);
    case MacRole:
        return QString::fromStdString(device.mac);
    default:
        return {};
    }
}

QVariant InventoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= InventoryColumnCount) {
        return {};
    }
    const auto column = static_cast<InventoryColumn>(section);
    // A header view asks this role for the order to use when a section is first clicked.
    if (role == Qt::InitialSortOrderRole) {
        // Times and hours seen are looked at newest and most first.
        const bool most = column == InventoryColumn::FirstSeen ||
                          column == InventoryColumn::LastSeen ||
                          column == InventoryColumn::Presence;
        return static_cast<int>(most ? Qt::DescendingOrder : Qt::AscendingOrder);
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    return QString::fromLatin1(Captions[static_cast<std::size_t>(section)]);
}

} // namespace trellion::inventory
