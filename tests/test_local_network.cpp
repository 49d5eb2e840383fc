/*
 * Checks how usable adapters are picked from an adapter table and how the gateway, the scan range
 * and the host name follow from them. The table and the host name come from fakes, so discovery
 * gives the same result on any machine. Smaller tests cover the helpers around it: capitalizing
 * the name, describing interfaces, the socket check and IPv4 text. A slot ending in _data fills a
 * table, and Qt Test runs the slot of the same name once per row.
 */
#include "fakes/fake_sources.h"
#include "scan/ipv4.h"
#include "scan/local_network.h"

#include <QTest>

using namespace trellion;
using namespace trellion::scan;
using testing::adapter;

class TestLocalNetwork final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void capitalizeFirstLetter_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("lower") << "laptop-7"
                               << "Laptop-7";
        QTest::newRow("digit") << "7-lab"
                               << "7-lab";
        QTest::newRow("upper") << "Laptop"
                               << "Laptop";
        QTest::newRow("empty") << ""
                               << "";
        // In UTF-8 the first letter here takes two bytes. The first of them, 0xC3, is no ASCII
        // letter and must stay as it is, since changing it alone would damage the character.
        QTest::newRow("non-ascii first byte") << "\xc3\xa9t\xc3\xa9"
                                              << "\xc3\xa9t\xc3\xa9";
    }
    void capitalizeFirstLetter()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        std::string text = input.toStdString();
        CapitalizeFirstLetter(text);
        QCOMPARE(QString::fromStdString(text), expected);
    }

    void discovery_data()
    {
        using Table = std::vector<platform::AdapterRecord>;
        QTest::addColumn<Table>("table");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<QString>("rangeStart");
        QTest::addColumn<QString>("rangeEnd");

        // Both addresses are listed in table order, but the gateway and the range come from the
        // first adapter alone.
        QTest::newRow("two usable adapters")
            << Table{adapter(1, "10.0.0.5", "255.255.255.0", "10.0.0.1"),
                     adapter(2, "192.168.1.20", "255.255.255.0", "192.168.1.1")}
            << QStringList{"10.0.0.5", "192.168.1.20"} << "10.0.0.1"
            << "10.0.0.1"
            << "10.0.0.255";
        // Only adapter 6 survives. Adapter 1 is a loopback, 2 has no gateway and 3 has no address;
        // 4 and 5 have good numbers and are dropped for the VMware name, in two letter cases. The
        // gateway and range thus come from the first usable adapter, not the first record.
        QTest::newRow("unusable adapters first")
            << Table{adapter(1, "127.0.0.1", "255.0.0.0", "0.0.0.0", "lo", true),
                     adapter(2, "192.168.5.3", "255.255.255.0", "0.0.0.0"),
                     adapter(3, "0.0.0.0", "0.0.0.0", "0.0.0.0"),
                     adapter(4, "192.168.8.1", "255.255.255.0", "192.168.8.2",
                             "VMware Virtual Ethernet Adapter for VMnet8"),
                     adapter(5, "192.168.9.1", "255.255.255.0", "192.168.9.2", "VMWARE adapter"),
                     adapter(6, "192.168.1.37", "255.255.255.0", "192.168.1.1")}
            << QStringList{"192.168.1.37"} << "192.168.1.1"
            << "192.168.1.1"
            << "192.168.1.255";
        QTest::newRow("slash 16 still gives its own /24")
            << Table{adapter(1, "172.16.5.9", "255.255.0.0", "172.16.0.1")}
            << QStringList{"172.16.5.9"} << "172.16.0.1"
            << "172.16.5.1"
            << "172.16.5.255";
        // A gateway is given and the adapter is not marked as a loopback, so the 127 address
        // itself must rule it out.
        QTest::newRow("loopback address on a non-loopback adapter")
            << Table{adapter(1, "127.0.0.1", "255.0.0.0", "127.0.0.2")} << QStringList{} << ""
            << ""
            << "";
        // Address and gateway are good here, which leaves the zero mask as the reason to refuse.
        QTest::newRow("zero mask")
            << Table{adapter(1, "10.1.1.1", "0.0.0.0", "10.1.1.2")} << QStringList{} << ""
            << ""
            << "";
        QTest::newRow("no adapter passes")
            << Table{adapter(1, "10.1.1.1", "255.0.0.0", "0.0.0.0")} << QStringList{} << ""
            << ""
            << "";
    }
    void discovery()
    {
        using Table = std::vector<platform::AdapterRecord>;
        QFETCH(Table, table);
        QFETCH(QStringList, addresses);
        QFETCH(QString, gateway);
        QFETCH(QString, rangeStart);
        QFETCH(QString, rangeEnd);

        testing::FakeAdapterSource adapters;
        adapters.table = table;
        testing::FakeHostNameSource names;
        names.name = "laptop-7";
        LocalNetworkInfo info;
        // A leftover entry shows that discovery replaces the list instead of adding to it.
        info.localAddresses = {"stale"};
        // The result is true even for the rows without a usable adapter: a table with records in
        // it counts as read, and the addresses just stay empty.
        QVERIFY(DiscoverLocalNetwork(info, adapters, names));
        QStringList found;
        for (const auto& address : info.localAddresses) {
            found << QString::fromStdString(address);
        }
        QCOMPARE(found, addresses);
        QCOMPARE(QString::fromStdString(info.gatewayAddress), gateway);
        QCOMPARE(QString::fromStdString(info.autoRangeStart), rangeStart);
        QCOMPARE(QString::fromStdString(info.autoRangeEnd), rangeEnd);
        QCOMPARE(QString::fromStdString(info.hostName), QStringLiteral("Laptop-7"));
    }

    // Discovery fails for a missing table and for an empty one, yet it still sets the host name
    // and clears old results. The second half reuses info, so the name "Box" from the first call
    // must go once the source has no name.
    void unreadableTableKeepsHostName()
    {
        testing::FakeAdapterSource adapters; // no table at all
        testing::FakeHostNameSource names;
        names.name = "box";
        LocalNetworkInfo info;
        info.gatewayAddress = "1.2.3.4";
        QVERIFY(!DiscoverLocalNetwork(info, adapters, names));
        QCOMPARE(info.hostName, std::string("Box"));
        QVERIFY(info.localAddresses.empty());
        QVERIFY(info.gatewayAddress.empty() && info.autoRangeStart.empty());

        adapters.table = std::vector<platform::AdapterRecord>{};
        names.name.reset();
        QVERIFY(!DiscoverLocalNetwork(info, adapters, names));
        QVERIFY(info.hostName.empty());
    }

    // Discovery drops adapters whose description names VMware, so the text for vmnet1 and vmnet8
    // must contain that word although neither the vendor text nor the driver supplies it.
    void describeInterface_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("vendorModel");
        QTest::addColumn<QString>("driver");
        QTest::addColumn<bool>("saysVmware");
        QTest::newRow("vmnet8") << "vmnet8"
                                << ""
                                << "" << true;
        QTest::newRow("vmnet1") << "vmnet1"
                                << ""
                                << "" << true;
        QTest::newRow("database text wins") << "enp3s0"
                                            << "Intel Corporation I219-V"
                                            << "e1000e" << false;
        QTest::newRow("vmware guest nic") << "ens160"
                                          << "VMware VMXNET3 Ethernet Controller"
                                          << "vmxnet3" << true;
        QTest::newRow("driver only") << "eth0"
                                     << ""
                                     << "virtio_net" << false;
        QTest::newRow("name only") << "lan0"
                                   << ""
                                   << "" << false;
        QTest::newRow("vmnet lookalike") << "vmnetx"
                                         << ""
                                         << "" << false;
    }
    void describeInterface()
    {
        QFETCH(QString, name);
        QFETCH(QString, vendorModel);
        QFETCH(QString, driver);
        QFETCH(bool, saysVmware);
        const QString text = QString::fromStdString(platform::describeInterface(
            name.toStdString(), vendorModel.toStdString(), driver.toStdString()));
        QCOMPARE(text.contains(QStringLiteral("vmware"), Qt::CaseInsensitive), saysVmware);
        QVERIFY(!text.isEmpty());
    }

    void initNetworkReportsTheSocketLayer()
    {
        // The passed function stands in for the socket check and its answer is handed back; the
        // call without an argument uses the real check.
        QVERIFY(InitNetwork([] { return true; }));
        QVERIFY(!InitNetwork([] { return false; }));
        QVERIFY(InitNetwork()); // this machine can open a datagram socket
    }

    void ipv4Text_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<uint>("number");
        // The first octet is the highest byte: 192, 168, 0 and 1 become C0, A8, 00 and 01.
        // Comparing the numbers therefore compares the addresses.
        QTest::newRow("plain") << "192.168.0.1" << 0xC0A80001u;
        QTest::newRow("empty gives all ones") << "" << 0xFFFFFFFFu;
        QTest::newRow("garbage gives all ones") << "not an address" << 0xFFFFFFFFu;
        QTest::newRow("zero") << "0.0.0.0" << 0u;
    }
    void ipv4Text()
    {
        QFETCH(QString, text);
        QFETCH(uint, number);
        QCOMPARE(ipv4FromText(text.toStdString()), number);
        if (!text.isEmpty() && number != 0xFFFFFFFFu) {
            QCOMPARE(QString::fromStdString(ipv4ToText(number)), text);
        }
    }
};

QTEST_GUILESS_MAIN(TestLocalNetwork)
#include "test_local_network.moc"
