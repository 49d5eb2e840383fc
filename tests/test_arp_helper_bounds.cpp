// What one helper agrees to ask, and how many helpers may serve at once. The frames these
// rules leave on a real wire are counted in the lab (lab/test_lab_arp_helper_bounds.cpp).
#include "arp/arp_helper_slots.h"
#include "arp/arp_helper_sweep.h"

#include <QTest>
#include <unistd.h>

using namespace trellion::arp;

namespace {

// A route that needs a frame on the wire, so its interface counts towards the sweep's limits.
ArpRoute onLink(int ifindex)
{
    ArpRoute route;
    route.kind = ArpRoute::Kind::OnLink;
    route.ifindex = ifindex;
    return route;
}

// A default route stands for an address that is answered without sending a frame.
ArpRoute notLocal()
{
    return ArpRoute{};
}

struct Question
{
    uint32_t target;
    ArpRoute route;
};

using Questions = std::vector<Question>;
using Verdicts = std::vector<bool>;

// The last octet is zero so that a host number can be OR-ed in: Net | 254 is 198.51.100.254.
constexpr uint32_t Net = 0xC6336400u; // 198.51.100.0/24
constexpr uint32_t OtherNet = 0xCB007100u;

} // namespace

// QTest keeps table columns in QVariant, which needs these vector types declared before a row or
// QFETCH uses them.
Q_DECLARE_METATYPE(Questions)
Q_DECLARE_METATYPE(Verdicts)

class TestArpHelperBounds final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sweepTakesEachAddressOfOneNetworkOnOneInterfaceOnce_data()
    {
        QTest::addColumn<Questions>("questions");
        QTest::addColumn<Verdicts>("admitted");
        QTest::newRow("a sweep") << Questions{{Net | 1, onLink(2)},
                                              {Net | 2, onLink(2)},
                                              {Net | 254, onLink(2)}}
                                 << Verdicts{true, true, true};
        // The repeat is refused, but the sweep goes on: .10 is still admitted afterwards.
        QTest::newRow("an address again")
            << Questions{{Net | 9, onLink(2)}, {Net | 9, onLink(2)}, {Net | 10, onLink(2)}}
            << Verdicts{true, false, true};
        // A refused question must not move the sweep to its network, which the third question
        // shows.
        QTest::newRow("another /24")
            << Questions{{Net | 9, onLink(2)}, {OtherNet | 9, onLink(3)}, {Net | 10, onLink(2)}}
            << Verdicts{true, false, true};
        QTest::newRow("the same /24 on another interface")
            << Questions{{Net | 9, onLink(2)}, {Net | 200, onLink(3)}, {Net | 10, onLink(2)}}
            << Verdicts{true, false, true};
        // Addresses answered without a frame still belong to the sweep and count as asked.
        QTest::newRow("off-subnet first: its /24 is the sweep's")
            << Questions{{OtherNet | 1, notLocal()},
                         {Net | 9, onLink(2)},
                         {OtherNet | 2, notLocal()},
                         {OtherNet | 1, notLocal()}}
            << Verdicts{true, false, true, false};
        // The first question fixes the /24 but no interface. Then .200 fixes interface 3, so .9 on
        // interface 2 is refused.
        QTest::newRow("the interface is the first one that needs the wire")
            << Questions{{Net | 1, notLocal()}, {Net | 200, onLink(3)}, {Net | 9, onLink(2)}}
            << Verdicts{true, true, false};
    }
    void sweepTakesEachAddressOfOneNetworkOnOneInterfaceOnce()
    {
        QFETCH(Questions, questions);
        QFETCH(Verdicts, admitted);
        // Verdicts depend on what was admitted before, so each row gets a fresh sweep and asks in
        // order.
        HelperSweep sweep;
        Verdicts verdicts;
        for (const Question& question : questions) {
            verdicts.push_back(sweep.admit(question.target, question.route));
        }
        QCOMPARE(verdicts, admitted);
    }

    void wholeNetworkOnceAndNoMore()
    {
        HelperSweep sweep;
        // The network and broadcast addresses, .0 and .255, are admitted like the others.
        for (uint32_t host = 0; host < 256; ++host) {
            QVERIFY(sweep.admit(Net | host, onLink(2)));
        }
        for (uint32_t host = 0; host < 256; ++host) {
            QVERIFY(!sweep.admit(Net | host, onLink(2)));
        }
    }

    void fewHelpersServeAtOnce()
    {
        // Names of this test's own, so that no helper running here is counted or disturbed.
        const std::string prefix = "trellion-test-slots-" + std::to_string(::getpid());
        // Two slots for one user and four for the machine, as the refusals below show.
        const HelperSlotLimits limits{2, 4};
        // The returned object holds the slot until it is reset or destroyed, so the results are
        // kept in variables.
        auto first = HelperSlots::take(1000, prefix, limits);
        auto second = HelperSlots::take(1000, prefix, limits);
        QVERIFY(first && second);
        QVERIFY2(!HelperSlots::take(1000, prefix, limits), "a third helper of the same user");
        auto third = HelperSlots::take(1001, prefix, limits);
        auto fourth = HelperSlots::take(1002, prefix, limits);
        QVERIFY(third && fourth);
        // User 1003 holds nothing yet, so only the machine's limit can refuse it: 2 + 1 + 1 slots
        // are in use.
        QVERIFY2(!HelperSlots::take(1003, prefix, limits), "a fifth helper on the machine");
        // A helper that ends frees its slots at once.
        first.reset();
        auto fifth = HelperSlots::take(1003, prefix, limits);
        QVERIFY(fifth);
        // User 1001 holds one slot of its two, so again it is the total that refuses.
        QVERIFY2(!HelperSlots::take(1001, prefix, limits), "the machine's slots are all taken");
        second.reset();
        // User 1000 now holds none and three slots are taken in all, so both limits leave room.
        QVERIFY(HelperSlots::take(1000, prefix, limits));
    }
};

QTEST_GUILESS_MAIN(TestArpHelperBounds)
#include "test_arp_helper_bounds.moc"
