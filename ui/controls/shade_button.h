#pragma once

#include "shade/rgb.h"
#include "ui/controls/shade_button_painter.h"

#include <QEvent>
#include <QFont>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <optional>

namespace trellion::ui {

enum class ButtonKind
{
    Push,
    CheckBox,
    Radio,
};

// What a button is, fixed when it is attached.
struct ButtonStyle
{
    ButtonKind kind = ButtonKind::Push;
    Placement caption = Placement::Centre;
    // A check box or radio button drawn like a push button: bordered, its face shifts when
    // pressed. Push buttons always look so.
    bool pushLike = false;
    // No border until the pointer is over the button.
    bool flat = false;
};

// A push button, check box or radio button drawn by itself: a shaded, slightly noisy face, an
// optional icon beside or above the caption, a lighter face, hover icon and caption colour
// under the pointer, a pressed face, an engraved look when disabled, a dotted focus rectangle
// and an optional tooltip. Check-box and radio kinds keep their own check state; a radio kind
// clears the other members of its dialog group. The button handles input and keeps the state;
// ShadeButtonPainter draws it.
class ShadeButton final : public QPushButton
{
    Q_OBJECT
public:
    // Posted by a radio-kind button to the other members of its group.
    static constexpr QEvent::Type GroupUncheckEvent = static_cast<QEvent::Type>(QEvent::User + 256);
    static constexpr int TipDelayMs = 300;

    explicit ShadeButton(QWidget* parent = nullptr);
    ~ShadeButton() override;

    // Takes the kind, the caption placement, the border and the pressed shift from the style.
    void attach(const ButtonStyle& style);

    bool SetFaceFont(const QString& faceName, int height, int weight, bool italic, bool underline);
    void SetTipTexts(const QString& text, const QString& textWhenChecked);
    // Builds the faces for the button's current size: noise granularity, hover lightening and
    // green tint in percent.
    void PrepareShading(std::uint8_t granularity, std::uint8_t highlightPercent,
                        std::uint8_t colouringPercent);
    void SetHoverTextColour(shade::Rgb colour);
    // Icons by resource id (0: none); a centred icon puts the caption below it; the left margin
    // counts only for a left icon.
    void LoadIcons(int normalId, Placement placement, int disabledId, int hoverId, int leftMargin);
    void LoadIcons(const QPixmap& normal, Placement placement, const QPixmap& disabled,
                   const QPixmap& hover, int leftMargin);

    void setCheck(int check);
    int check() const { return m_checked ? 1 : 0; }

    ButtonKind kind() const { return m_kind; }
    bool isHovering() const { return m_hovering; }
    QRect iconRect() const { return m_painter.iconRect(); }
    QString shownTipText() const;
    bool hasTip() const { return m_tipCreated; }
    int tipDelay() const { return m_tipTimer.interval(); }

    // The states a paint draws.
    struct ItemState
    {
        bool disabled = false;
        bool selected = false;
        bool focus = false;
        bool isDefault = false;
    };
    void DrawItem(QPainter& target, const ItemState& state);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct FaceFont
    {
        QString faceName;
        int height = 0;
        int weight = 0;
        bool italic = false;
        bool underline = false;
    };

    void relayToTip(QEvent::Type type);
    void showTip();
    void popTip();
    QFont captionFont() const;

    std::optional<QFont> m_font;
    std::optional<FaceFont> m_faceFont;
    QString m_tipText;
    QString m_tipTextChecked;
    bool m_checked = false;
    ButtonKind m_kind = ButtonKind::Push;
    bool m_hovering = false;
    bool m_tracking = false;
    bool m_tipCreated = false;
    QTimer m_tipTimer;
    ShadeButtonPainter m_painter;
};

} // namespace trellion::ui
