/*
 * Keeps named numbers and texts in the user's native-format QSettings behind the SettingsStore
 * interface. A read gives nullopt for a missing or unusable value, which leaves the fallback to
 * the caller. Writes change QSettings' memory first and reach permanent storage on flush() or when
 * Qt syncs by itself. The class is private to this file and is handed out by
 * makeUserSettingsStore().
 */
#include "platform/settings_store.h"

#include <QSettings>
#include <QString>

using namespace Qt::StringLiterals;

namespace trellion::platform {
namespace {

class QtSettingsStore final : public SettingsStore
{
public:
    QtSettingsStore()
        : m_settings(QSettings::NativeFormat, QSettings::UserScope, u"Corvalis"_s, u"Trellion"_s)
    {}

    bool isReadable() override { return m_settings.status() == QSettings::NoError; }

    bool contains(const std::string& name) override
    {
        return m_settings.contains(QString::fromStdString(name));
    }

    std::optional<std::uint32_t> readNumber(const std::string& name) override
    {
        const QVariant value = m_settings.value(QString::fromStdString(name));
        if (!value.isValid()) {
            return std::nullopt;
        }
        bool ok = false;
        // Parsing goes through text, so a number stored as a string reads like one stored as an
        // integer: " 42 " gives 42, while "abc", "-1" and "4294967296" give nullopt. The 64-bit
        // type lets the range check see values too large for the result.
        const qlonglong number = value.toString().trimmed().toLongLong(&ok);
        if (!ok || number < 0 || number > 0xFFFFFFFFLL) {
            return std::nullopt;
        }
        return static_cast<std::uint32_t>(number);
    }

    std::optional<std::string> readText(const std::string& name) override
    {
        const QVariant value = m_settings.value(QString::fromStdString(name));
        // A list of several entries would convert to an empty string and look like a stored empty
        // text.
        if (!value.isValid() || value.typeId() == QMetaType::QStringList) {
            return std::nullopt;
        }
        return value.toString().toStdString();
    }

    bool writeNumber(const std::string& name, std::uint32_t value) override
    {
        m_settings.setValue(QString::fromStdString(name), value);
        // Tells whether the settings can be written at all, not that this value has reached
        // permanent storage.
        return m_settings.isWritable();
    }

    bool writeText(const std::string& name, const std::string& value) override
    {
        m_settings.setValue(QString::fromStdString(name), QString::fromStdString(value));
        return m_settings.isWritable();
    }

    void flush() override { m_settings.sync(); }

private:
    QSettings m_settings;
};

} // namespace

std::unique_ptr<SettingsStore> makeUserSettingsStore()
{
    return std::make_unique<QtSettingsStore>();
}

} // namespace trellion::platform
