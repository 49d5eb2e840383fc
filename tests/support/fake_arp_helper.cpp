// Stands in for trellion-arp-helper in tests. It behaves as the name it was started under says
// (the test links that name to this program): a good helper, or one of the ways a helper can
// go wrong.
#include "arp/helper/arp_helper_protocol.h"
#include "support/fake_arp_helper_mac.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

using namespace trellion::arp;
using trellion::testing::fakeHelperMacFor;

namespace {

void put(const std::vector<uint8_t>& bytes)
{
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
}

} // namespace

int main(int, char** argv)
{
    const char* slash = std::strrchr(argv[0], '/');
    const std::string mode = slash != nullptr ? slash + 1 : argv[0];

    if (mode == "silent") {
        // Neither greets nor ends when its input closes.
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    }
    if (mode == "garbagehello") {
        put({'h', 'e', 'l', 'l', 'o', '\n', 0, 0, 0, 0, 0, 0});
        return 0;
    }
    if (mode == "twohellos") {
        put(encodeHelperRequest(1)); // a frame, but not a hello
        return 0;
    }
    HelperHello hello;
    if (mode == "unprivileged") {
        hello.status = HelperStatus::NotPrivileged;
    } else if (mode == "busy") {
        hello.status = HelperStatus::Busy;
    } else if (mode == "wrongversion") {
        hello.version = HelperProtocolVersion + 1;
    } else if (mode == "oldversion") {
        hello.version = 1; // a helper from before the sweep of a whole range
    }
    put(encodeHelperHello(hello));
    if (mode == "unprivileged" || mode == "busy" || mode == "wrongversion" ||
        mode == "oldversion") {
        return 0;
    }
    if (mode == "deaf") {
        // Greets, then reads nothing and does not end when its input closes.
        std::this_thread::sleep_for(std::chrono::seconds(60));
        return 0;
    }

    HelperFrameReader frames;
    uint8_t buffer[256];
    for (ssize_t length; (length = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0;) {
        frames.feed(std::span<const uint8_t>(buffer, static_cast<std::size_t>(length)));
        while (std::optional<HelperFrame> frame = frames.next()) {
            const std::optional<uint32_t> target = decodeHelperRequest(frame->payload);
            if (frame->type != HelperFrameType::Request || !target) {
                continue;
            }
            if (mode == "good") {
                put(encodeHelperReply({*target, ReplyResult::Answered, fakeHelperMacFor(*target)}));
            } else if (mode == "nobody") {
                put(encodeHelperReply({*target, ReplyResult::NoAnswer, {}}));
            } else if (mode == "refusing") {
                put(encodeHelperReply({*target, ReplyResult::Refused, {}}));
            } else if (mode == "crash") {
                ::_exit(1); // gone mid-session, as after a crash
            } else if (mode == "garble") {
                put({0, 0, 0, 12, 4, 'g', 'a', 'r', 'b', 'l', 'e', 'd', '!', '!', '!', '!'});
            } else if (mode == "stranger") {
                put(encodeHelperReply(
                    {*target ^ 0x80000000u, ReplyResult::Answered, fakeHelperMacFor(*target)}));
            } else if (mode == "oversize") {
                put({0xff, 0xff, 0xff, 0xff, 4});
            } else if (mode == "mute") {
                // reads on, answers nothing
            }
        }
    }
    return 0;
}
