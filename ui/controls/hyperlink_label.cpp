#include "ui/controls/hyperlink_label.h"

#include "ui/controls/system_colours.h"
#include "ui/platform/url_opener.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace trellion::ui {

HyperlinkLabel::HyperlinkLabel(QWidget* parent) : QLabel(parent), m_opener(&systemUrlOpener()) {}

void HyperlinkLabel::attach()
{
    QFont underlined = font();
    underlined.setUnderline(true);
    setFont(underlined);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QString());
    // Moves without a pressed button drive the hover colour.
    setMouseTracking(true);
}

void HyperlinkLabel::SetTipText(const QString& text)
{
    if (m_tipEnabled) {
        setToolTip(text);
    }
}

QColor HyperlinkLabel::textColour() const
{
    return toQColor(m_hovering ? m_hoverColour : m_normalColour);
}

int HyperlinkLabel::itemId() const
{
    return property("templateId").toInt();
}

void HyperlinkLabel::paintEvent(QPaintEvent*)
{
    // No background: the parent's painted surface shows through.
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(textColour());
    int flags = static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment()));
    if (wordWrap()) {
        flags |= Qt::TextWordWrap;
    }
    style()->drawItemText(&painter, contentsRect(), flags, palette(), isEnabled(), text(),
                          QPalette::NoRole);
}

void HyperlinkLabel::leaveHover()
{
    if (m_hovering) {
        m_hovering = false;
        repaint();
    }
}

void HyperlinkLabel::mouseMoveEvent(QMouseEvent* event)
{
    QLabel::mouseMoveEvent(event);
    if (m_hovering) {
        if (!rect().contains(event->position().toPoint())) {
            leaveHover();
        }
        return;
    }
    m_hovering = true;
    repaint();
}

void HyperlinkLabel::leaveEvent(QEvent* event)
{
    // The desktop reports the pointer leaving, so the label need not hold the mouse for it.
    leaveHover();
    QLabel::leaveEvent(event);
}

void HyperlinkLabel::mousePressEvent(QMouseEvent* event)
{
    QLabel::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) {
        onClicked();
    }
}

void HyperlinkLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click is not another click.
    event->accept();
}

void HyperlinkLabel::onClicked()
{
    if (m_notifyParent) {
        Q_EMIT hyperlinkClicked(itemId());
    } else if (m_opener != nullptr) {
        m_opener->open(m_url);
    }
    update();
}

} // namespace trellion::ui
