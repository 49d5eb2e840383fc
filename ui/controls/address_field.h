#pragma once

#include <QFrame>
#include <array>
#include <cstdint>

class QLineEdit;

namespace trellion::ui {

// Four fields 0-255 separated by dots. The address is a 32-bit number in host order with
// the first octet most significant; a blank field counts as 0.
class AddressField final : public QFrame
{
    Q_OBJECT
public:
    explicit AddressField(QWidget* parent = nullptr);

    std::uint32_t address() const;
    void setAddress(std::uint32_t address);
    bool isBlank() const;
    void clear();

    // Dotted text; setText accepts "a.b.c.d" with each part 0-255 and refuses anything else.
    QString text() const;
    bool setText(const QString& text);

    QLineEdit* field(int index) const { return m_fields[static_cast<std::size_t>(index)]; }

Q_SIGNALS:
    // The user changed a field and has then left it or filled all three of its digits; never
    // sent while the user is still typing, nor for changes made by the program.
    void fieldChanged(int field, int value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void onFieldEdited(int index);
    void finishField(int index);
    void focusField(int index, bool selectAll);

    std::array<QLineEdit*, 4> m_fields{};
    // Fields the user has typed into since they were last finished.
    std::array<bool, 4> m_edited{};
};

} // namespace trellion::ui
