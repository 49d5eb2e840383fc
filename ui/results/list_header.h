#pragma once

#include <QHeaderView>
#include <QPixmap>
#include <QPointer>
#include <optional>

namespace trellion::ui {

// The results list's header: once attached it is exactly m_height pixels tall whatever its
// font. It shows the list's sort direction on one section, either as the style's own arrow or
// as a bitmap on the right of the caption (for a style that draws none); either way an arrow
// pointing up means ascending.
class ListHeader final : public QHeaderView
{
    Q_OBJECT
public:
    explicit ListHeader(QWidget* parent = nullptr);

    void attach() { m_subclassed = true; }
    bool isAttached() const { return m_subclassed; }
    void setHeaderHeight(int height);
    int headerHeight() const { return m_height; }

    // The style's arrow on this one section (nothing: on none).
    void setSortArrow(std::optional<int> section, Qt::SortOrder order);
    // The direction the style's arrow shows on the section; nothing when it shows none there.
    std::optional<Qt::SortOrder> sortArrow(int section) const;
    // The bitmap on the right of this one section's caption (nothing: on none).
    void setSortBitmap(std::optional<int> section, const QPixmap& bitmap);
    // The bitmap the section shows; null when it shows none.
    QPixmap sortBitmap(int section) const;

    QSize sizeHint() const override;

protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    struct Arrow
    {
        int section;
        Qt::SortOrder order;
    };
    void showSortArrow();

    std::optional<Arrow> m_arrow;
    std::optional<int> m_bitmapSection;
    QPixmap m_bitmap;
    int m_height = 20;
    bool m_subclassed = false;
    bool m_showingSortArrow = false;
    // The style last asked which way its SortUp arrow points, and its answer.
    mutable QPointer<QStyle> m_probedStyle;
    mutable bool m_sortUpPointsUp = true;
};

} // namespace trellion::ui
