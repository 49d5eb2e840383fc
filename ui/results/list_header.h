#pragma once

#include <QHeaderView>
#include <QPixmap>
#include <map>

namespace trellion {

// The results list's header: once attached it is exactly m_height pixels tall whatever its
// font, and each item carries the format flags and the right-hand bitmap that the list's
// sort indicator sets.
class ListHeader final : public QHeaderView
{
    Q_OBJECT
public:
    // Item format flags, with the values the header has always used.
    static constexpr unsigned HdfSortDown = 0x0200;
    static constexpr unsigned HdfSortUp = 0x0400;
    static constexpr unsigned HdfBitmapOnRight = 0x1000;
    static constexpr unsigned HdfBitmap = 0x2000;

    explicit ListHeader(QWidget* parent = nullptr);

    void Attach() { m_subclassed = true; }
    bool isAttached() const { return m_subclassed; }
    void setHeaderHeight(int height);
    int headerHeight() const { return m_height; }

    unsigned itemFormat(int section) const;
    void setItemFormat(int section, unsigned format);
    QPixmap itemBitmap(int section) const;
    void setItemBitmap(int section, const QPixmap& bitmap);

    QSize sizeHint() const override;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    struct Item
    {
        unsigned format = 0;
        QPixmap bitmap;
    };

    void showSortFlags();

    std::map<int, Item> m_items;
    int m_height = 20;
    bool m_subclassed = false;
    bool m_showingSortFlags = false;
};

} // namespace trellion
