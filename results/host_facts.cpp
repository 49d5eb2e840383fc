/*
 * Turns the facts known about a host into the words a person reads. The mark drives both the short
 * status and the longer reason, and the tooltip gathers the reason with the other known facts.
 * statusConcern ranks the same status constants that statusText returns, so a word changed there
 * stays in step with its rank.
 */
#include "results/host_facts.h"

#include <ctime>

namespace trellion::results {
namespace {

constexpr char StatusGatewayChanged[] = "Gateway changed";
constexpr char StatusMacChanged[] = "MAC changed";
constexpr char StatusNew[] = "New";
constexpr char StatusKnown[] = "Known";

} // namespace

std::string markReason(const HostFacts& facts)
{
    switch (facts.mark) {
    case RowMark::None:
        return {};
    case RowMark::New:
        return "New on this network";
    case RowMark::MacChanged:
        // previousMac is optional even with this mark, so the text falls back to a wording without
        // the address.
        return facts.previousMac ? "Answered before with " + *facts.previousMac
                                 : "Answered before with another MAC";
    case RowMark::GatewayChanged:
        return facts.previousMac ? "The gateway answered before with " + *facts.previousMac
                                 : "The gateway answered before with another MAC";
    }
    return {};
}

std::string statusText(const HostFacts& facts)
{
    switch (facts.mark) {
    case RowMark::New:
        return StatusNew;
    case RowMark::MacChanged:
        return StatusMacChanged;
    case RowMark::GatewayChanged:
        return StatusGatewayChanged;
    case RowMark::None:
        break;
    }
    // Reached only without a mark: a marked host shows its mark even when seenBefore is set.
    return facts.seenBefore ? StatusKnown : std::string();
}

int statusConcern(std::string_view status)
{
    constexpr std::string_view MostConcerningFirst[] = {StatusGatewayChanged, StatusMacChanged,
                                                        StatusNew, StatusKnown};
    // Counts the words passed before the match: "MAC changed" fails once and gives 1, while a
    // blank fails all four and gives 4.
    int concern = 0;
    for (const std::string_view word : MostConcerningFirst) {
        if (status == word) {
            return concern;
        }
        ++concern;
    }
    return concern;
}

std::string shownTime(std::int64_t secondsSinceEpoch)
{
    const std::time_t time = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local{};
    // A time that cannot be expressed as a local date gives an empty text.
    if (!localtime_r(&time, &local)) {
        return {};
    }
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return std::string(text, length);
}

std::string factsToolTip(const HostFacts& facts)
{
    std::string text;
    const auto line = [&text](const std::string& content) {
        // The break goes before each line but the first, so the tooltip has no blank line at
        // either end.
        if (!text.empty()) {
            text += '\n';
        }
        text += content;
    };
    if (facts.vendor) {
        line("Vendor: " + *facts.vendor);
    }
    for (const SourcedName& name : facts.names) {
        line(name.source + " name: " + name.name);
    }
    if (facts.label) {
        line("Label: " + *facts.label);
    }
    if (facts.firstSeen) {
        line("First seen: " + shownTime(*facts.firstSeen));
    }
    if (facts.lastSeen) {
        line("Last seen: " + shownTime(*facts.lastSeen));
    }
    if (facts.privateMac) {
        line("Private MAC (locally administered)");
    }
    const std::string reason = markReason(facts);
    if (!reason.empty()) {
        line(reason);
    }
    return text;
}

} // namespace trellion::results
