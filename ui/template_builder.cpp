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

namespace trellion {
namespace {

QWidget* createDefault(const res::TemplateItem& item, QWidget* parent)
{
    switch (item.kind) {
    case res::ItemKind::PushButton:
        return new QPushButton(parent);
    case res::ItemKind::RadioButton:
        return new DialogRadioButton(parent);
    case res::ItemKind::StaticText:
    case res::ItemKind::Picture:
        return new QLabel(parent);
    case res::ItemKind::ListView:
        return new QTreeWidget(parent);
    case res::ItemKind::GroupBox: {
        // Without a caption a group box is an etched frame; its inside is not filled, so the
        // window's painted background shows through it.
        auto* frame = new QFrame(parent);
        frame->setFrameShape(QFrame::Box);
        frame->setFrameShadow(QFrame::Sunken);
        return frame;
    }
    case res::ItemKind::BlackRect: {
        auto* frame = new QFrame(parent);
        frame->setAutoFillBackground(true);
        QPalette palette = frame->palette();
        palette.setColor(QPalette::Window, Qt::black);
        frame->setPalette(palette);
        return frame;
    }
    case res::ItemKind::EtchedLine: {
        auto* line = new QFrame(parent);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        return line;
    }
    case res::ItemKind::IpAddress:
        break;
    }
    return new QWidget(parent);
}

void applyText(QWidget* widget, const res::TemplateItem& item)
{
    const QString text = QString::fromUtf8(item.text);
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        button->setText(text);
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        if (item.kind == res::ItemKind::StaticText) {
            label->setText(text);
            label->setTextFormat(Qt::PlainText);
            label->setAlignment((item.style & res::RightAligned ? Qt::AlignRight : Qt::AlignLeft) |
                                Qt::AlignTop);
        }
    }
}

// Group boxes, frames, lines and pictures only decorate: they never take the mouse from the
// controls they surround or lie under (a group box is made after the controls inside it, so it
// would otherwise sit on top of them), and they stay below every control.
bool isDecoration(res::ItemKind kind)
{
    switch (kind) {
    case res::ItemKind::GroupBox:
    case res::ItemKind::BlackRect:
    case res::ItemKind::EtchedLine:
    case res::ItemKind::Picture:
        return true;
    default:
        return false;
    }
}

// A picture item shows its image at the image's own size, from its top-left corner.
void applyPicture(QWidget* widget, const res::TemplateItem& item)
{
    auto* label = qobject_cast<QLabel*>(widget);
    if (item.kind != res::ItemKind::Picture || item.resource == 0 || label == nullptr) {
        return;
    }
    const QPixmap image = res::loadImage(item.resource);
    if (image.isNull()) {
        return;
    }
    label->setPixmap(image);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->resize(image.deviceIndependentSize().toSize());
}

} // namespace

QList<QWidget*> buildFromTemplate(QWidget* dialog, const res::DialogTemplate& dialogTemplate,
                                  const std::map<int, QWidget*>& bound)
{
    QList<QWidget*> widgets;
    QList<QWidget*> decorations;
    QWidget* lastInChain = nullptr;
    for (const res::TemplateItem& item : dialogTemplate.items) {
        QWidget* widget = nullptr;
        if (auto found = bound.find(item.id); item.id != res::NoId && found != bound.end()) {
            widget = found->second;
            widget->setParent(dialog);
        } else {
            widget = createDefault(item, dialog);
        }
        if (item.id != res::NoId) {
            widget->setObjectName(u"item%1"_s.arg(item.id));
            widget->setProperty("templateId", item.id);
        }
        const res::PixelRect rect = res::dluRectToPixels(item.x, item.y, item.width, item.height);
        widget->setGeometry(rect.x, rect.y, rect.width, rect.height);
        applyText(widget, item);
        applyPicture(widget, item);
        widget->setProperty(GroupStartProperty, (item.style & res::Group) != 0);
        if (!(item.style & res::TabStop) && item.kind != res::ItemKind::IpAddress) {
            // Tab passes it by. A radio button still takes the focus from a click, and the
            // arrow keys move it within its group.
            widget->setFocusPolicy(item.kind == res::ItemKind::RadioButton ? Qt::ClickFocus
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

QSize templateClientSize(const res::DialogTemplate& dialogTemplate)
{
    return {res::dluToPixelsX(dialogTemplate.width), res::dluToPixelsY(dialogTemplate.height)};
}

} // namespace trellion
