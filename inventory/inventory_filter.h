#pragma once

#include <QSortFilterProxyModel>
#include <QString>

namespace trellion::inventory {

// The Devices view's order and filter over an InventoryModel: a header click sorts by the
// column's value (dates and addresses as numbers, texts without regard to case), and the
// filter keeps the rows with the typed text anywhere in their texts.
class InventoryFilter final : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit InventoryFilter(QObject* parent = nullptr);

    // Keeps the rows that hold text (any case); empty keeps every row.
    void setNeedle(const QString& text);
    const QString& needle() const { return m_needle; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString m_needle;
};

} // namespace trellion::inventory
