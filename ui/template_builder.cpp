#include "ui/template_builder.h"

#include "ui/controls/dialog_group.h"
#include "ui/controls/dialog_radio_button.h"
#include "ui/res/image_loader.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace trellion::ui {
namespace {

QWidget* createDefault(const TemplateItem& item, QWidget* parent)
{
    switch (item.kind) {
    case ItemKind::PushButton:
        return new QPushButton(parent);
    case ItemKind::RadioButton:
        return new DialogRadioButton(parent);
    case ItemKind::StaticText:
    case ItemKind::Picture:
        return new QLabel(parent);
    case ItemKind::ListView:
        return new QTreeWidget(parent);
    case ItemKind::GroupBox: {
        // Without a caption a group box is an etched frame; its inside is not filled, so the
        // window's painted background shows through it.
        auto* frame = new QFrame(parent);
        frame->setFrameShape(QFrame::Box);
        frame->setFrameShadow(QFrame::Sunken);
        return frame;
    }
    case ItemKind::BlackRect: {
        auto* frame = new QFrame(parent);
        frame->setAutoFillBackground(true);
        QPalette palette = frame->palette();
        palette.setColor(QPalette::Window, Qt::black);
        frame->setPalette(palette);
        return frame;
    }
    case ItemKind::EtchedLine: {
        auto* line = new QFrame(parent);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        return line;
    }
    case ItemKind::IpAddress:
        break;
    }
    return new QWidget(parent);
}

void applyText(QWidget* widget, const TemplateItem& item)
{
    const QString text = QString::fromUtf8(item.text);
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (item.kind == ItemKind::StaticText) {
            label->setText(text);
            label->setTextFormat(Qt::PlainText);
            label->setAlignment((item.style & RightAligned ? Qt::AlignRight : Qt::AlignLeft) |
                                Qt::AlignTop);
        }
    }
}

// Group boxes, frames, lines and pictures only decorate: they never take the mouse from the
// controls they surround or lie under (a group box is made after the controls inside it, so it
// would otherwise sit on top of them), and they stay below every control.
bool isDecoration(ItemKind kind)
{
    switch (kind) {
    case ItemKind::GroupBox:
    case ItemKind::BlackRect:
    case ItemKind::EtchedLine:
    case ItemKind::Picture:
        return true;
    default:
        return false;
    }
}

// A picture item shows its image at the image's own size, from its top-left corner.
void applyPicture(QWidget* widget, const TemplateItem& item)
{
    auto* label = qobject_cast<QLabel*>(widget);
    if (item.kind != ItemKind::Picture || item.resource == 0 || label == nullptr) {
        return;
    }
    const QPixmap image = loadImage(item.resource);
    if (image.isNull()) {
        return;
    }
    label->setPixmap(image);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->resize(image.deviceIndependentSize().toSize());
}

} // namespace

QList<QWidget*> buildFromTemplate(QWidget* dialog, const DialogTemplate& dialogTemplate,
                                  const std::map<int, QWidget*>& bound)
{
    QList<QWidget*> widgets;
    QList<QWidget*> decorations;
    QWidget* lastInChain = nullptr;
    for (const TemplateItem& item : dialogTemplate.items) {
        QWidget* widget = nullptr;
        if (auto found = bound.find(item.id); item.id != NoId && found != bound.end()) {
            widget = found->second;
            widget->setParent(dialog);
        } else {
            widget = createDefault(item, dialog);
        }
        if (item.id != NoId) {
            widget->setObjectName(u"item%1"_s.arg(item.id));
            widget->setProperty("templateId", item.id);
        }
        const PixelRect rect = dluRectToPixels(item.x, item.y, item.width, item.height);
        widget->setGeometry(rect.x, rect.y, rect.width, rect.height);
        applyText(widget, item);
        applyPicture(widget, item);
        widget->setProperty(GroupStartProperty, (item.style & Group) != 0);
        if (!(item.style & TabStop) && item.kind != ItemKind::IpAddress) {
            // Tab passes it by. A radio button still takes the focus from a click, and the
            // arrow keys move it within its group.
            widget->setFocusPolicy(item.kind == ItemKind::RadioButton ? Qt::ClickFocus
                                                                      : Qt::NoFocus);
        }
        // Qt leaves the chain as it is when either end takes no focus, so each control is
        // linked to the last one before it that does.
        if (widget->focusPolicy() != Qt::NoFocus) {
            if (lastInChain != nullptr) {
                QWidget::setTabOrder(lastInChain, widget);
            }
            lastInChain = widget;
        }
        if (isDecoration(item.kind)) {
            widget->setAttribute(Qt::WA_TransparentForMouseEvents);
            decorations << widget;
        }
        widgets << widget;
        widget->show();
    }
    // Below the controls, in template order among themselves.
    for (auto it = decorations.rbegin(); it != decorations.rend(); ++it) {
        (*it)->lower();
    }
    return widgets;
}

QSize templateClientSize(const DialogTemplate& dialogTemplate)
{
    return {dluToPixelsX(dialogTemplate.width), dluToPixelsY(dialogTemplate.height)};
}

} // namespace trellion::ui
