#pragma once

#include "shade/color_ref.h"
#include "shade/shade_bitmap.h"

#include <QEvent>
#include <QFont>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <optional>

namespace trellion {

// Button style bits read when a button is attached; the low bits give its kind.
namespace button_style {
inline constexpr unsigned PushButton = 0x0;
inline constexpr unsigned DefPushButton = 0x1;
inline constexpr unsigned CheckBox = 0x2;
inline constexpr unsigned AutoCheckBox = 0x3;
inline constexpr unsigned RadioButton = 0x4;
inline constexpr unsigned AutoThreeState = 0x6;
inline constexpr unsigned AutoRadioButton = 0x9;
inline constexpr unsigned Left = 0x100;
inline constexpr unsigned Right = 0x200;
inline constexpr unsigned Center = 0x300;
inline constexpr unsigned PushLike = 0x1000;
inline constexpr unsigned Flat = 0x8000;
} // namespace button_style

enum class ButtonKind
{
    Push,
    CheckBox,
    Radio,
};

// A push button, check box or radio button drawn by itself: a shaded, slightly noisy face, an
// optional icon beside or above the caption, a lighter face, hover icon and caption colour
// under the pointer, a pressed face, an engraved look when disabled, a dotted focus rectangle
// and an optional tooltip. Check-box and radio kinds keep their own check state; a radio kind
// clears the other members of its dialog group.
class ShadeButton final : public QPushButton
{
    Q_OBJECT
public:
    // Posted by a radio-kind button to the other members of its group.
    static constexpr QEvent::Type GroupUncheckEvent = static_cast<QEvent::Type>(QEvent::User + 256);
    static constexpr int TipDelayMs = 300;

    explicit ShadeButton(QWidget* parent = nullptr);
    ~ShadeButton() override;

    // Takes the kind, the caption alignment, the border and the pressed shift from the style.
    void attach(unsigned style);

    bool SetFaceFont(const QString& faceName, int height, int weight, bool italic, bool underline);
    void SetTipTexts(const QString& text, const QString& textWhenChecked);
    // Builds the faces for the button's current size: noise granularity, hover lightening and
    // green tint in percent.
    void PrepareShading(std::uint8_t granularity, std::uint8_t highlightPercent,
                        std::uint8_t colouringPercent);
    void SetHoverTextColour(ColorRef colour);
    // Icons by resource id (0: none); the alignment is button_style::Left, Right or other for
    // centred; the left margin counts only for left alignment.
    void LoadIcons(int normalId, unsigned alignment, int disabledId, int hoverId, int leftMargin);
    void LoadIcons(const QPixmap& normal, unsigned alignment, const QPixmap& disabled,
                   const QPixmap& hover, int leftMargin);

    void SetCheck(int check);
    int GetCheck() const { return m_checked ? 1 : 0; }

    ButtonKind kind() const { return m_kind; }
    bool isHovering() const { return m_hovering; }
    QRect iconRect() const { return m_iconRect; }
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
    void clearIcons();
    QFont captionFont() const;

    std::optional<QFont> m_font;
    std::optional<FaceFont> m_logFont;
    QString m_tipText;
    QString m_tipTextChecked;
    bool m_checked = false;
    bool m_shiftWhenPressed = false;
    ButtonKind m_kind = ButtonKind::Push;
    ShadeBitmap m_faceNormal;
    ShadeBitmap m_facePressed;
    ShadeBitmap m_faceDisabled;
    ShadeBitmap m_faceHover;
    ShadeBitmap m_focusLineH;
    ShadeBitmap m_focusLineV;
    bool m_hovering = false;
    bool m_tracking = false;
    bool m_tipCreated = false;
    QTimer m_tipTimer;
    std::int16_t m_focusInset = 4;
    QColor m_textColour;
    QColor m_hoverTextColour;
    bool m_border = true;
    QPixmap m_icon;
    QPixmap m_iconPressed;
    QPixmap m_iconHover;
    QPixmap m_iconDisabled;
    QRect m_iconRect;
    int m_textFormat = Qt::AlignHCenter;
    unsigned m_iconAlign = button_style::Center;
    bool m_flat = false;
};

} // namespace trellion
