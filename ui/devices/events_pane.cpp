/*
 * Lists device events in a five-column tree and narrows them to the kind picked in a combo box.
 * setEvents rebuilds the rows and then applies the filter, and a change of the box runs the same
 * filter, so new events keep the user's choice. Filtering hides rows without removing them, by
 * comparing the Event column's text with the box's text; both come from devices::eventKey and must
 * stay identical. A click on a row emits the text of its MAC column.
 */
#include "ui/devices/events_pane.h"

#include "inventory/inventory_model.h"
#include "inventory/shown_name.h"
#include "scan/foreign_text.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace trellion::ui {
namespace {

// Must match the position of the MAC in both the header labels and the rows that setEvents builds:
// Time 0, Event 1, Address 2, MAC 3.
constexpr int MacColumn = 3;

// The box offers the kinds in this order. Events of a kind left out here would still show under
// "All kinds" but could not be picked on their own.
constexpr devices::EventKind Kinds[] = {
    devices::EventKind::New,        devices::EventKind::Back,
    devices::EventKind::Gone,       devices::EventKind::AddressChanged,
    devices::EventKind::MacChanged, devices::EventKind::GatewayChanged,
};

} // namespace

EventsPane::EventsPane(QWidget* parent)
    : QWidget(parent), m_kind(new QComboBox(this)), m_list(new QTreeWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    auto* caption = new QLabel(u"&Events of the last 30 days:"_s, this);
    caption->setBuddy(m_kind);
    top->addWidget(caption);
    top->addWidget(m_kind, 1);
    layout->addLayout(top);
    layout->addWidget(m_list, 1);
    // Has to stay the first entry, because applyKind takes index 0 to mean no filter.
    m_kind->addItem(u"All kinds"_s);
    for (const devices::EventKind kind : Kinds) {
        m_kind->addItem(QString::fromLatin1(devices::eventKey(kind)));
    }
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setHeaderLabels({u"Time"_s, u"Event"_s, u"Address"_s, u"MAC"_s, u"Name"_s});
    m_list->header()->setStretchLastSection(true);
    // Connected after the box is filled, as adding the first item already changes the current
    // index.
    connect(m_kind, &QComboBox::currentIndexChanged, this, &EventsPane::applyKind);
    connect(m_list, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { Q_EMIT deviceChosen(item->text(MacColumn)); });
}

void EventsPane::setEvents(const std::vector<devices::DeviceEvent>& events)
{
    m_list->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(events.size()));
    for (const devices::DeviceEvent& event : events) {
        // The user's own label wins over the name that shownName picks from the event's names.
        const std::string name = event.label.value_or(inventory::shownName(event.names).name);
        items << new QTreeWidgetItem(
            QStringList{inventory::InventoryModel::dateText(event.time),
                        QString::fromLatin1(devices::eventKey(event.kind)),
                        QString::fromStdString(scan::ipv4ToText(event.address)),
                        QString::fromStdString(scan::shownText(event.mac)),
                        QString::fromStdString(scan::shownText(name))});
    }
    m_list->addTopLevelItems(items);
    // Fits the first four columns to their texts; the name, as the last section, takes the
    // remaining width.
    for (int column = 0; column < 4; ++column) {
        m_list->resizeColumnToContents(column);
    }
    // New items start out visible, so the chosen kind must be applied again.
    applyKind();
}

void EventsPane::applyKind()
{
    // The index is -1 when the box has no current entry, which also counts as no filter.
    const QString kind = m_kind->currentIndex() <= 0 ? QString() : m_kind->currentText();
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_list->topLevelItem(i);
        item->setHidden(!kind.isEmpty() && item->text(1) != kind);
    }
}

QStringList EventsPane::shownLines() const
{
    QStringList lines;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = m_list->topLevelItem(i);
        if (!item->isHidden()) {
            lines << QStringList{item->text(0), item->text(1), item->text(2), item->text(3)}.join(
                u' ');
        }
    }
    return lines;
}

} // namespace trellion::ui
