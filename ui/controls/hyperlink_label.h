#pragma once

#include "shade/rgb.h"

#include <QLabel>

namespace trellion::ui {

class UrlOpener;

// A static text that acts as a link: drawn in its normal colour, in its hover colour while the
// pointer is over it, with the hand cursor and an optional tip. A click opens its address, or,
// when the label is set to notify its parent, is reported through hyperlinkClicked instead.
class HyperlinkLabel final : public QLabel
{
    Q_OBJECT
public:
    static constexpr shade::Rgb DefaultHoverColour{255, 0, 0};
    static constexpr shade::Rgb DefaultNormalColour{40, 40, 40};

    explicit HyperlinkLabel(QWidget* parent = nullptr);

    // Attach to the dialog item: underlines the font the item has now, sets the hand cursor
    // and registers the (still empty) tip.
    void attach();

    void SetTargetUrl(const QString& url) { m_url = url; }
    void SetParentNotify(bool notify) { m_notifyParent = notify; }
    // Tips must be enabled before their text is set: SetTipText does nothing otherwise.
    void EnableTip(bool enable) { m_tipEnabled = enable; }
    void SetTipText(const QString& text);
    void SetNormalColour(shade::Rgb colour) { m_normalColour = colour; }
    void SetHoverColour(shade::Rgb colour) { m_hoverColour = colour; }
    void setUrlOpener(UrlOpener* opener) { m_opener = opener; }

    bool isHovering() const { return m_hovering; }
    QString targetUrl() const { return m_url; }
    // The colour the text is drawn in now.
    QColor textColour() const;
    // The item number sent with a click notification.
    int itemId() const;

Q_SIGNALS:
    // A click on a label that notifies its parent, with the label's item number.
    void hyperlinkClicked(int itemId);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void onClicked();
    void leaveHover();

    bool m_notifyParent = false;
    bool m_tipEnabled = false;
    bool m_hovering = false;
    QString m_url;
    shade::Rgb m_hoverColour = DefaultHoverColour;
    shade::Rgb m_normalColour = DefaultNormalColour;
    UrlOpener* m_opener;
};

} // namespace trellion::ui
