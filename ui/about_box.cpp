/*
 * Builds a fixed-size dialog from a template and paints a shaded background behind its labels. The
 * constructor only stores the opener, so initialise() has to run before the box is shown: it sets
 * the caption, font and size, has createControls() build the items, then sets up the link and
 * title. Until then the public label pointers are null and item() finds nothing.
 */
#include "ui/about_box.h"

#include "product_constants.h"
#include "ui/controls/hyperlink_label.h"
#include "ui/platform/font_factory.h"
#include "ui/res/dialog_template.h"
#include "ui/res/resource_ids.h"
#include "ui/shaded_background.h"
#include "ui/template_builder.h"

#include <QKeyEvent>
#include <QLabel>

using namespace Qt::StringLiterals;

namespace trellion::ui {

AboutBox::AboutBox(QWidget* parent, UrlOpener* opener) : QDialog(parent), m_opener(opener) {}

AboutBox::~AboutBox() = default;

// Searches the template's widgets in order and returns the first match, or null. A widget without
// the property reads as 0.
QWidget* AboutBox::item(int id) const
{
    for (QWidget* widget : m_items) {
        if (widget->property("templateId").toInt() == id) {
            return widget;
        }
    }
    return nullptr;
}

void AboutBox::createControls()
{
    titleLabel = new QLabel(this);
    webLink = new HyperlinkLabel(this);
    m_items = buildFromTemplate(this, aboutDialogTemplate(),
                                {{IdAboutTitle, titleLabel}, {IdAboutWebLink, webLink}});
    webLink->setText(QString::fromUtf8(MakerSiteName));
    webLink->attach();
    // The link starts out with the system opener. Passing null on would replace it and leave
    // clicks without effect.
    if (m_opener != nullptr) {
        webLink->setUrlOpener(m_opener);
    }
    // Labels show the painted background; the title is black.
    for (const int id :
         {IdAboutMakerLine1, IdAboutWebLink, IdAboutCopyright, IdAboutMakerLine2, IdAboutTitle}) {
        if (QWidget* label = item(id)) {
            label->setAutoFillBackground(false);
        }
    }
    QPalette titlePalette = titleLabel->palette();
    titlePalette.setColor(QPalette::WindowText, Qt::black);
    titleLabel->setPalette(titlePalette);
}

bool AboutBox::initialise()
{
    const DialogTemplate& dialogTemplate = aboutDialogTemplate();
    setWindowTitle(QString::fromUtf8(dialogTemplate.caption));
    setFont(createFont(u"Tahoma"_s, -11, 400)); // 8 points at 96 DPI
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(templateClientSize(dialogTemplate));
    // The dialog font is set before this call, because attach() underlines whatever font the link
    // has at that moment.
    createControls();

    webLink->SetTargetUrl(QString::fromUtf8(ProductPageUrl));
    webLink->SetNormalColour(shade::Rgb{0, 0, 255});
    // Has to precede SetTipText(), which ignores the text while tips are disabled.
    webLink->EnableTip(true);
    webLink->SetTipText(u"Click here to get the latest version of Trellion"_s);

    m_titleFont = createFont(u"Verdana"_s, 14, 700);
    titleLabel->setFont(m_titleFont);
    return true;
}

void AboutBox::paintEvent(QPaintEvent*)
{
    paintShadedWindow(*this, m_backgroundImage);
}

void AboutBox::keyPressEvent(QKeyEvent* event)
{
    // Enter ends the box as Esc does; it has no buttons to press.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace trellion::ui
