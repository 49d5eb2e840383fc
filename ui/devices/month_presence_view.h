#pragma once

#include "devices/device_types.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

namespace trellion::ui {

// The selected device's last 30 days, larger: one row per day (newest at the bottom), one cell
// per hour of the day, in the presence strip's colours, with each day's date at its left.
class MonthPresenceView final : public QWidget
{
    Q_OBJECT
public:
    explicit MonthPresenceView(QWidget* parent = nullptr);

    // hours: HourState bytes from local midnight at `from`, 24 to a day; empty shows the title
    // alone.
    void setHours(const QString& title, devices::Time from, const QByteArray& hours);
    const QByteArray& hours() const { return m_hours; }
    const QString& title() const { return m_title; }
    // Where the cells are drawn.
    QRect gridArea() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    devices::Time m_from = 0;
    QByteArray m_hours;
};

} // namespace trellion::ui
