/*
 * Folds the events of one sweep into at most one notification. Each event is worded by noticeFor
 * and ranked by its place in ToldKinds; the best-ranked notice supplies the text and urgency,
 * while the counts per kind supply the extra line when more than one event is told.
 */
#include "notify/sweep_notification.h"

#include "notify/event_notice.h"

#include <array>
#include <string>

namespace trellion::notify {
namespace {

// The kinds that are told, most important first.
constexpr std::array<devices::EventKind, 3> ToldKinds{
    devices::EventKind::GatewayChanged, devices::EventKind::MacChanged, devices::EventKind::New};

// A lower rank is more important. ToldKinds.size() means the kind is not told, and must not be
// used as an index.
std::size_t rankOf(devices::EventKind kind)
{
    for (std::size_t rank = 0; rank < ToldKinds.size(); ++rank) {
        if (ToldKinds[rank] == kind) {
            return rank;
        }
    }
    return ToldKinds.size();
}

std::string counted(int count, devices::EventKind kind)
{
    const bool one = count == 1;
    const std::string number = std::to_string(count);
    switch (kind) {
    case devices::EventKind::GatewayChanged:
        return number + (one ? " changed gateway MAC address" : " changed gateway MAC addresses");
    case devices::EventKind::MacChanged:
        return number + (one ? " address where another device answers"
                             : " addresses where another device answers");
    case devices::EventKind::New:
        return number + (one ? " new device" : " new devices");
    default:
        return number;
    }
}

} // namespace

std::optional<Notification> sweepNotification(const std::vector<devices::DeviceEvent>& events)
{
    std::optional<EventNotice> top;
    std::size_t topRank = ToldKinds.size();
    std::array<int, ToldKinds.size()> perKind{};
    int told = 0;
    for (const devices::DeviceEvent& event : events) {
        std::optional<EventNotice> notice = noticeFor(event);
        const std::size_t rank = rankOf(event.kind);
        // The rank test also keeps perKind within its bounds should noticeFor word a kind that
        // ToldKinds lacks.
        if (!notice || rank == ToldKinds.size()) {
            continue;
        }
        ++told;
        ++perKind[rank];
        // Strictly less, so the first of equally ranked events stays on top. topRank starts past
        // the last rank, which lets the first told event in.
        if (rank < topRank) {
            top = std::move(notice);
            topRank = rank;
        }
    }
    if (!top) {
        return std::nullopt;
    }
    std::string summary = top->summary;
    std::string body = top->body;
    // With one changed gateway and two new devices, told is 3: the summary gains "(and 2 more)"
    // and the body ends in "This sweep found 3 changes: 1 changed gateway MAC address, 2 new
    // devices."
    if (told > 1) {
        summary += " (and " + std::to_string(told - 1) + " more)";
        std::string kinds;
        for (std::size_t rank = 0; rank < ToldKinds.size(); ++rank) {
            if (perKind[rank] > 0) {
                kinds += (kinds.empty() ? "" : ", ") + counted(perKind[rank], ToldKinds[rank]);
            }
        }
        body += "\nThis sweep found " + std::to_string(told) + " changes: " + kinds + ".";
    }
    return Notification{QString::fromStdString(summary), QString::fromStdString(body),
                        top->urgency};
}

} // namespace trellion::notify
