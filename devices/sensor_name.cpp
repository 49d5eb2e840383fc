/*
 * Judges a sensor name given as text and makes one from the machine's host name, both by the same
 * range of characters and the same limit.
 */
#include "devices/sensor_name.h"

#include <climits>
#include <unistd.h>

namespace trellion::devices {
namespace {

bool printable(char c)
{
    return c >= 0x20 && c <= 0x7e;
}

} // namespace

std::optional<std::string> sensorNameProblem(std::string_view text)
{
    // Cut one past the limit, so a name that fits is quoted whole, while one of 200 characters
    // shows its first 65.
    const std::string shown = "'" + std::string(text.substr(0, SensorNameLimit + 1)) + "'";
    if (text.empty()) {
        return std::string("A sensor name cannot be empty; give 1 to ") +
               std::to_string(SensorNameLimit) + " letters, digits or punctuation.";
    }
    // Before anything is quoted: a sentence never repeats a control character.
    for (const char c : text) {
        if (!printable(c)) {
            return std::string("A sensor name holds only letters, digits, punctuation and "
                               "spaces of ASCII (no control characters, tabs or accents).");
        }
    }
    if (text.size() > SensorNameLimit) {
        return "The sensor name beginning " + shown + " is longer than " +
               std::to_string(SensorNameLimit) + " characters.";
    }
    if (text.front() == ' ' || text.back() == ' ') {
        return "The sensor name " + shown + " begins or ends with a space.";
    }
    return std::nullopt;
}

std::string hostSensorName()
{
    // Zeroed, and gethostname is told one byte less, so the last byte stays 0 and ends even a name
    // that was cut.
    char buffer[HOST_NAME_MAX + 1] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0) {
        return {};
    }
    std::string name(buffer);
    if (name.size() > SensorNameLimit) {
        name.resize(SensorNameLimit);
    }
    for (char& c : name) {
        // Stricter than sensorNameProblem, which allows spaces inside: "my host" becomes
        // "my?host".
        c = printable(c) && c != ' ' ? c : '?';
    }
    return name;
}

} // namespace trellion::devices
