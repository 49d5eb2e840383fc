#include "ui/controls/address_field.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <utility>

using namespace Qt::StringLiterals;

namespace trellion::ui {

AddressField::AddressField(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(0);
    auto* validator = new QRegularExpressionValidator(QRegularExpression(u"[0-9]{0,3}"_s), this);
    for (int i = 0; i < 4; ++i) {
        auto* field = new QLineEdit(this);
        field->setObjectName(u"field%1"_s.arg(i));
        field->setFrame(false);
        field->setAlignment(Qt::AlignCenter);
        field->setValidator(validator);
        field->setMaxLength(3);
        field->installEventFilter(this);
        field->setContextMenuPolicy(Qt::NoContextMenu);
        if (i > 0) {
            // The field is one tab stop, entered at its first part; a click reaches any part.
            field->setFocusPolicy(Qt::ClickFocus);
        }
        connect(field, &QLineEdit::textEdited, this, [this, i] { onFieldEdited(i); });
        m_fields[static_cast<std::size_t>(i)] = field;
        layout->addWidget(field, 1);
        if (i < 3) {
            auto* dot = new QLabel(u"."_s, this);
            dot->setAlignment(Qt::AlignCenter);
            layout->addWidget(dot);
        }
    }
    setFocusProxy(m_fields[0]);
}

std::uint32_t AddressField::address() const
{
    std::uint32_t value = 0;
    for (const QLineEdit* field : m_fields) {
        value = (value << 8) | static_cast<std::uint32_t>(field->text().toUInt() & 0xFF);
    }
    return value;
}

void AddressField::setAddress(std::uint32_t address)
{
    m_edited.fill(false);
    for (int i = 0; i < 4; ++i) {
        const unsigned octet = (address >> (24 - 8 * i)) & 0xFF;
        m_fields[static_cast<std::size_t>(i)]->setText(QString::number(octet));
    }
}

bool AddressField::isBlank() const
{
    for (const QLineEdit* field : m_fields) {
        if (!field->text().isEmpty()) {
            return false;
        }
    }
    return true;
}

void AddressField::clear()
{
    m_edited.fill(false);
    for (QLineEdit* field : m_fields) {
        field->clear();
    }
}

QString AddressField::text() const
{
    QStringList parts;
    for (const QLineEdit* field : m_fields) {
        parts << QString::number(field->text().toUInt());
    }
    return parts.join(u'.');
}

bool AddressField::setText(const QString& text)
{
    const QStringList parts = text.trimmed().split(u'.');
    if (parts.size() != 4) {
        return false;
    }
    std::uint32_t value = 0;
    for (const QString& part : parts) {
        bool ok = false;
        const uint octet = part.toUInt(&ok);
        if (!ok || part.isEmpty() || part.size() > 3 || octet > 255) {
            return false;
        }
        value = (value << 8) | octet;
    }
    setAddress(value);
    return true;
}

void AddressField::onFieldEdited(int index)
{
    QLineEdit* field = m_fields[static_cast<std::size_t>(index)];
    if (field->text().toUInt() > 255) {
        field->setText(u"255"_s);
    }
    m_edited[static_cast<std::size_t>(index)] = true;
    if (field->text().size() == 3) {
        // A full field is finished: the change counts now, and the next field takes over.
        finishField(index);
        if (index < 3) {
            focusField(index + 1, true);
        }
    }
}

// A field counts as changed once the user is done with it, so a value passing through
// while it is retyped (a blank, a single digit) never reaches the listeners.
void AddressField::finishField(int index)
{
    if (!std::exchange(m_edited[static_cast<std::size_t>(index)], false)) {
        return;
    }
    Q_EMIT fieldChanged(index, m_fields[static_cast<std::size_t>(index)]->text().toInt());
}

void AddressField::focusField(int index, bool selectAll)
{
    QLineEdit* field = m_fields[static_cast<std::size_t>(index)];
    field->setFocus();
    if (selectAll) {
        field->selectAll();
    }
}

bool AddressField::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        for (int i = 0; i < 4; ++i) {
            if (m_fields[static_cast<std::size_t>(i)] == watched) {
                finishField(i);
            }
        }
    }
    if (event->type() != QEvent::KeyPress) {
        return QFrame::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    for (int i = 0; i < 4; ++i) {
        QLineEdit* field = m_fields[static_cast<std::size_t>(i)];
        if (field != watched) {
            continue;
        }
        if ((key->key() == Qt::Key_Period || key->key() == Qt::Key_Space) && i < 3) {
            // Only a dot that ends typed digits moves on. A part entered by completing the
            // previous one starts out selected, and the dot typed next belongs to that
            // completed part: moving again would skip a part of a typed address.
            if (!field->text().isEmpty() && !field->hasSelectedText() &&
                field->cursorPosition() > 0) {
                focusField(i + 1, true);
            }
            return true;
        }
        if (key->key() == Qt::Key_Backtab && i > 0) {
            // Shift+Tab leaves the field from any part: Qt moves back from the focus widget.
            m_fields[0]->setFocus(Qt::BacktabFocusReason);
            return false;
        }
        if (key->key() == Qt::Key_Backspace && field->cursorPosition() == 0 && i > 0 &&
            !field->hasSelectedText()) {
            focusField(i - 1, false);
            m_fields[static_cast<std::size_t>(i - 1)]->end(false);
            return true;
        }
        if (key->key() == Qt::Key_Right && field->cursorPosition() == field->text().size() &&
            i < 3) {
            focusField(i + 1, false);
            m_fields[static_cast<std::size_t>(i + 1)]->home(false);
            return true;
        }
        if (key->key() == Qt::Key_Left && field->cursorPosition() == 0 && i > 0) {
            focusField(i - 1, false);
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void AddressField::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        setBackgroundRole(isEnabled() ? QPalette::Base : QPalette::Window);
    }
    QFrame::changeEvent(event);
}

} // namespace trellion::ui
