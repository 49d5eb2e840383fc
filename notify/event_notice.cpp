/*
 * Turns one device event into the sentences a person reads, or into nothing for a kind that should
 * not interrupt. noticeFor chooses the wording by kind, and who gives it the device as its MAC
 * followed by the name deviceCalled finds, in brackets. Nothing is kept between calls, so an event
 * yields the same notice each time.
 */
#include "notify/event_notice.h"

namespace trellion::notify {

using devices::DeviceEvent;
using devices::EventKind;
namespace {

// Control characters (C0, DEL, C1) become spaces; everything else stays as given.
std::string withoutControls(const std::string& text)
{
    std::string clean;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, a byte of 0x80 or more would be negative, pass the test below 0x20
        // and turn the letters of UTF-8 names into spaces.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            clean += ' ';
        } else if (byte == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // A C1 control is two bytes in UTF-8, C2 80 to C2 9F, and the pair becomes one space.
            // C2 A0, the no-break space, is outside that range and stays.
            clean += ' ';
            ++i;
        } else {
            clean += text[i];
        }
    }
    return clean;
}

std::string who(const DeviceEvent& event)
{
    const std::optional<std::string> called = deviceCalled(event);
    return event.mac + (called ? " (" + *called + ")" : std::string());
}

} // namespace

std::optional<std::string> deviceCalled(const DeviceEvent& event)
{
    // The order is the preference. An empty text counts as missing, so an empty label still lets
    // the DNS name through.
    for (const auto* text :
         {&event.label, &event.names.dns, &event.names.mdns, &event.names.netbios, &event.vendor}) {
        if (*text && !(*text)->empty()) {
            return withoutControls(**text);
        }
    }
    return std::nullopt;
}

std::optional<EventNotice> noticeFor(const DeviceEvent& event)
{
    const std::string address = scan::ipv4ToText(event.address);
    switch (event.kind) {
    case EventKind::New:
        return EventNotice{"New device on " + event.subnet,
                           who(event) + " answered at " + address + " for the first time.",
                           Urgency::Normal};
    case EventKind::MacChanged:
        // An address that went back to an earlier MAC hints at two machines taking turns, so it
        // gets its own explanation; the summary and urgency are those of a plain change.
        if (event.returned) {
            return EventNotice{"Another device answers at " + address,
                               who(event) + " answers at " + address + " again, instead of " +
                                   event.previous.value_or("another device") +
                                   ". The address went back to a MAC it had before: two "
                                   "machines claim it (an address conflict), or one poses as "
                                   "the other (ARP spoofing).",
                               Urgency::Normal};
        }
        return EventNotice{"Another device answers at " + address,
                           who(event) + " answers at " + address + ", where " +
                               event.previous.value_or("another device") + " answered before.",
                           Urgency::Normal};
    case EventKind::GatewayChanged:
        return EventNotice{"The gateway's MAC address changed on " + event.subnet,
                           "The gateway " + address + " answers with " + event.mac +
                               " instead of " + event.previous.value_or("its own") +
                               ". A new router does this, and so does a machine posing as "
                               "the gateway (ARP spoofing).",
                           Urgency::Critical};
    // Named one by one instead of under a default, so that a compiler's switch warning can point
    // here when a kind is added.
    case EventKind::Back:
    case EventKind::Gone:
    case EventKind::AddressChanged:
        break;
    }
    return std::nullopt;
}

} // namespace trellion::notify
