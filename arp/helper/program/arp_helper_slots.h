#pragma once

#include "arp/shared/file_descriptor.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// How many helper processes may serve at once: a few per user, a few more for the whole
// machine, so that many helpers started together cannot multiply what one may send. A slot is
// an abstract unix socket name held by the serving helper; the kernel frees it the moment
// that helper ends, however it ends, and nothing is left on disk. Abstract names belong to the
// network namespace, as does the packet socket the slot stands for.
namespace trellion::arp {

struct HelperSlotLimits
{
    // Two windows of one user each get a sweep of their own at the same time.
    int perUser = 2;
    int perMachine = 4;
};

inline constexpr char HelperSlotPrefix[] = "trellion-arp-helper";

class HelperSlots final
{
public:
    // A slot of user's and one of the machine's, or nothing when either kind is all taken.
    // prefix names the set of slots (tests use their own).
    static std::optional<HelperSlots> take(uid_t user, const std::string& prefix = HelperSlotPrefix,
                                           HelperSlotLimits limits = {});

private:
    explicit HelperSlots(std::vector<FileDescriptor> names) : m_names(std::move(names)) {}
    std::vector<FileDescriptor> m_names;
};

} // namespace trellion::arp
