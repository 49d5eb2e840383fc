#pragma once

#include "platform/adapters.h"
#include "platform/settings_store.h"

#include <map>

namespace trellion::testing {

class FakeAdapterSource final : public platform::AdapterSource
{
public:
    std::optional<std::vector<platform::AdapterRecord>> table;
    std::optional<std::vector<platform::AdapterRecord>> readAdapters() override { return table; }
};

class FakeHostNameSource final : public platform::HostNameSource
{
public:
    std::optional<std::string> name;
    std::optional<std::string> hostName() override { return name; }
};

inline platform::AdapterRecord adapter(int index, std::string address, std::string mask,
                                       std::string gateway, std::string description = "e1000e",
                                       bool loopback = false)
{
    platform::AdapterRecord record;
    record.index = index;
    record.name = "eth" + std::to_string(index);
    record.isLoopback = loopback;
    record.description = std::move(description);
    record.address = std::move(address);
    record.mask = std::move(mask);
    record.gateway = std::move(gateway);
    return record;
}

// Values kept in memory, as the user's settings would hold them.
class MemorySettingsStore final : public platform::SettingsStore
{
public:
    bool readable = true;
    std::map<std::string, std::uint32_t> numbers;
    std::map<std::string, std::string> texts;

    bool isReadable() override { return readable; }
    bool contains(const std::string& name) override
    {
        return numbers.count(name) != 0 || texts.count(name) != 0;
    }
    std::optional<std::uint32_t> readNumber(const std::string& name) override
    {
        auto found = numbers.find(name);
        return found == numbers.end() ? std::nullopt : std::optional(found->second);
    }
    std::optional<std::string> readText(const std::string& name) override
    {
        auto found = texts.find(name);
        return found == texts.end() ? std::nullopt : std::optional(found->second);
    }
    bool writeNumber(const std::string& name, std::uint32_t value) override
    {
        numbers[name] = value;
        return true;
    }
    bool writeText(const std::string& name, const std::string& value) override
    {
        texts[name] = value;
        return true;
    }
    void flush() override {}
};

} // namespace trellion::testing
