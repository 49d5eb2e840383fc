#pragma once

#include <QString>

// Texts of a notification made safe for the notification server. Names and labels come from
// the network, and servers may render a markup subset in the body.
namespace trellion::notify {

// One line of plain text: control characters, direction overrides and broken surrogates become
// U+FFFD, line breaks and tabs a space.
QString plainSummary(const QString& text);

// The body with &, < and > escaped; line breaks are kept, every other control character,
// direction override or broken surrogate becomes U+FFFD.
QString escapedBody(const QString& text);

} // namespace trellion::notify
