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
    // Flags of a section's format: the sort arrow it shows, and whether it shows its bitmap
    // (on the right of its caption).
    static constexpr unsigned SortDown = 0x1;
    static constexpr unsigned SortUp = 0x2;
    static constexpr unsigned BitmapOnRight = 0x4;
    static constexpr unsigned Bitmap = 0x8;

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
