#pragma once

namespace trellion::platform {

// True when an IPv4 datagram socket can be created and closed again.
bool canOpenDatagramSocket();

} // namespace trellion::platform
