#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace trellion::platform {

// The user's persisted values: organisation "Corvalis", application "Trellion".
class SettingsStore
{
public:
    virtual ~SettingsStore() = default;
    // False when the store exists but cannot be read or holds garbage.
    virtual bool isReadable() = 0;
    // Whether the value exists at all, whatever it holds.
    virtual bool contains(const std::string& name) = 0;
    // Nothing when the value is missing or is not a number from 0 to 4294967295.
    virtual std::optional<std::uint32_t> readNumber(const std::string& name) = 0;
    virtual std::optional<std::string> readText(const std::string& name) = 0;
    virtual bool writeNumber(const std::string& name, std::uint32_t value) = 0;
    virtual bool writeText(const std::string& name, const std::string& value) = 0;
    virtual void flush() = 0;
};

// Organisation "Corvalis", application "Trellion", in the user's configuration directory.
std::unique_ptr<SettingsStore> makeUserSettingsStore();

} // namespace trellion::platform
