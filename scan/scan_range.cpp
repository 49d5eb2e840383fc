/*
 * Checks a typed address range, keeps its end in step with its start, and carries the range choice
 * to and from the settings store. A refusal travels as a RangeRefusal until refusalMessage turns
 * it into text. Loading and saving share the value names and the length limit, and neither checks
 * that the texts are addresses.
 */
#include "scan/scan_range.h"

namespace trellion::scan {
namespace {
constexpr char AutomaticValue[] = "Automatic";
constexpr char StartValue[] = "StartHostAddress";
constexpr char EndValue[] = "EndHostAddress";
constexpr std::size_t TextLimit = 999;
} // namespace

RangeRefusal checkManualRange(Ipv4 start, Ipv4 end)
{
    if (start == 0 || end == 0) {
        return RangeRefusal::ZeroAddress;
    }
    if (!sameSlash24(start, end)) {
        return RangeRefusal::NotOneSlash24;
    }
    // Both share a /24 by now, so the last octet decides; equal addresses pass as a range of one.
    if (end < start) {
        return RangeRefusal::EndBelowStart;
    }
    return RangeRefusal::None;
}

const char* refusalMessage(RangeRefusal refusal)
{
    switch (refusal) {
    case RangeRefusal::ZeroAddress:
        return RangeZeroMessage;
    case RangeRefusal::NotOneSlash24:
        return RangeSlash24Message;
    case RangeRefusal::EndBelowStart:
        return RangeOrderMessage;
    case RangeRefusal::None:
        break;
    }
    return "";
}

std::optional<Ipv4> endAfterStartChange(Ipv4 start, Ipv4 end)
{
    if (sameSlash24(start, end)) {
        return std::nullopt;
    }
    return start;
}

SavedRange loadSavedRange(platform::SettingsStore& store)
{
    SavedRange saved;
    if (!store.isReadable()) {
        return saved;
    }
    if (store.contains(AutomaticValue)) {
        saved.automatic = store.readNumber(AutomaticValue) == 1u;
    }
    for (auto [name, target] :
         {std::pair{StartValue, &saved.startText}, std::pair{EndValue, &saved.endText}}) {
        // An empty text is treated like a missing one, so the field stays absent.
        if (auto text = store.readText(name); text && !text->empty()) {
            *target = text->substr(0, TextLimit);
        }
    }
    return saved;
}

void saveRange(platform::SettingsStore& store, bool automatic, const std::string& startText,
               const std::string& endText)
{
    // Each value is written on its own; one failing write does not stop the next.
    store.writeNumber(AutomaticValue, automatic ? 1u : 0u);
    store.writeText(StartValue, startText.substr(0, TextLimit));
    store.writeText(EndValue, endText.substr(0, TextLimit));
    store.flush();
}

} // namespace trellion::scan
