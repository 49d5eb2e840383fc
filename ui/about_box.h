#pragma once

#include "shade/shade_bitmap.h"

#include <QDialog>
#include <QFont>

class QLabel;

namespace trellion::ui {

class HyperlinkLabel;

class UrlOpener;

// The About box: product name and version, logo and a link to the product's page, over the
// same painted background as the main window. No buttons: Enter, Esc and the close box end it.
class AboutBox final : public QDialog
{
    Q_OBJECT
public:
    // `opener` opens the web link (the desktop's when null).
    explicit AboutBox(QWidget* parent = nullptr, UrlOpener* opener = nullptr);
    ~AboutBox() override;

    bool initialise();

    QWidget* item(int id) const;

    QLabel* titleLabel = nullptr;
    HyperlinkLabel* webLink = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void createControls();

    shade::ShadeBitmap m_backgroundImage;
    QFont m_titleFont;
    UrlOpener* m_opener;
    QList<QWidget*> m_items;
};

} // namespace trellion::ui
