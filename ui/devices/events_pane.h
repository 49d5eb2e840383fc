#pragma once

#include "devices/device_types.h"

#include <QWidget>
#include <vector>

class QComboBox;
class QTreeWidget;

namespace trellion::ui {

// The network's events, newest first, narrowed to one kind by its box; a click on an event
// asks for its device.
class EventsPane final : public QWidget
{
    Q_OBJECT
public:
    explicit EventsPane(QWidget* parent = nullptr);

    void setEvents(const std::vector<devices::DeviceEvent>& events);
    QComboBox* kindBox() const { return m_kind; }
    QTreeWidget* list() const { return m_list; }
    // The shown events' texts, top to bottom, one line each: "time kind address mac".
    QStringList shownLines() const;

Q_SIGNALS:
    void deviceChosen(const QString& mac);

private:
    void applyKind();

    QComboBox* m_kind;
    QTreeWidget* m_list;
};

} // namespace trellion::ui
