/*
 * Draws a device's hours as a grid with 24 columns and one row per day, under a title, with hours
 * above and dates at the left. setHours stores the data and requests a repaint; paintEvent then
 * works from the stored values alone. Labels take their positions from the same hourCell that
 * places the coloured cells, so the two stay aligned at any size.
 */
#include "ui/devices/month_presence_view.h"

#include "ui/devices/presence_painter.h"

#include <QDateTime>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace trellion::ui {
namespace {

constexpr int DayLabelWidth = 56;
constexpr int TitleHeight = 20;
constexpr int HourLabelHeight = 14;

} // namespace

MonthPresenceView::MonthPresenceView(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(DayLabelWidth + 24 * 6, TitleHeight + HourLabelHeight + 30 * 5);
}

void MonthPresenceView::setHours(const QString& title, devices::Time from, const QByteArray& hours)
{
    m_title = title;
    m_from = from;
    m_hours = hours;
    update();
}

QRect MonthPresenceView::gridArea() const
{
    return rect().adjusted(DayLabelWidth, TitleHeight + HourLabelHeight, -4, -4);
}

QSize MonthPresenceView::sizeHint() const
{
    // The two 4s give back the right and bottom margins that gridArea takes off, so 30 days get
    // cells of exactly 12 by 9 pixels.
    return {DayLabelWidth + 24 * 12 + 4, TitleHeight + HourLabelHeight + 30 * 9 + 4};
}

void MonthPresenceView::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    painter.setPen(palette().windowText().color());
    painter.drawText(QRect(4, 0, width() - 8, TitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     m_title);
    if (m_hours.isEmpty()) {
        return;
    }
    const QRect grid = gridArea();
    // Rounds up so that a partly filled last day gets a row: 720 hours give 30 rows, 25 hours give
    // 2.
    const int days = static_cast<int>((m_hours.size() + 23) / 24);
    paintHours(painter, grid, m_hours, 24);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    painter.setFont(small);
    for (int hour = 0; hour < 24; hour += 6) {
        const QRect cell = hourCell(grid, static_cast<int>(m_hours.size()), 24, hour);
        painter.drawText(QRect(cell.left(), TitleHeight, 40, HourLabelHeight),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         u"%1:00"_s.arg(hour, 2, 10, QChar(u'0')));
    }
    const QDate first = QDateTime::fromSecsSinceEpoch(m_from).toLocalTime().date();
    // Skips dates when rows are lower than the text: with a text height of 14 and rows of 5
    // pixels, 15 / 5 labels every third day. The inner max keeps the divisor at 1 or more when the
    // grid has fewer pixels than days.
    const int every = std::max(1, (QFontMetrics(small).height() + 1) /
                                      std::max(1, grid.height() / std::max(days, 1)));
    for (int day = 0; day < days; day += every) {
        const QRect cell = hourCell(grid, static_cast<int>(m_hours.size()), 24, day * 24);
        // Extends 4 pixels above and below the row, giving the text more room while it stays
        // centred on its day.
        painter.drawText(QRect(0, cell.top() - 4, DayLabelWidth - 4, cell.height() + 8),
                         Qt::AlignRight | Qt::AlignVCenter,
                         QLocale().toString(first.addDays(day), u"d MMM"_s));
    }
}

} // namespace trellion::ui
