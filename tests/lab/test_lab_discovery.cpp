// Local network discovery and the main window's start-up on the lab's client machine, with the
// real adapter table (rtnetlink) and the real host name. Runs only through tests/lab/lab.sh,
// which gives the client the host name "labclient", lan0 198.51.100.20/24 (default gateway
// 198.51.100.1) and lan1 203.0.113.5/24 (default gateway 203.0.113.1, higher metric). With
// --no-carrier lan0 the lab pulls lan0's cable: lan0 keeps its address and routes, and the
// range must then come from lan1.
#include "platform/adapters.h"
#include "scan/local_network.h"
#include "support/lab_window_test.h"
#include "ui/controls/address_field.h"
#include "ui/main_window.h"
#include "ui/window_services.h"

#include <QApplication>
#include <QFile>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

using namespace trellion;
using namespace trellion::scan;
using namespace trellion::ui;

class TestLabDiscovery final : public QObject
{
    Q_OBJECT
public:
    explicit TestLabDiscovery(QString configDir) : m_configDir(std::move(configDir)) {}

private Q_SLOTS:
    void initTestCase()
    {
        if (qgetenv("TRELLION_LAB") != "1") {
            QFAIL("this test reads the lab client's adapters: run it through tests/lab/lab.sh");
        }
    }

    void adapterTableOfTheClient()
    {
        const auto table = platform::systemAdapterSource().readAdapters();
        QVERIFY(table.has_value());
        QCOMPARE(table->size(), std::size_t(3));
        const platform::AdapterRecord& lo = (*table)[0];
        QCOMPARE(lo.name, std::string("lo"));
        QVERIFY(lo.isLoopback);
        const platform::AdapterRecord& lan0 = (*table)[1];
        QCOMPARE(lan0.name, std::string("lan0"));
        QVERIFY(!lan0.isLoopback);
        if (lan0Unplugged()) {
            // Disconnected: no address and no gateway, whatever the interface still holds.
            QCOMPARE(lan0.address, std::string("0.0.0.0"));
            QCOMPARE(lan0.gateway, std::string("0.0.0.0"));
        } else {
            QCOMPARE(lan0.address, std::string("198.51.100.20"));
            QCOMPARE(lan0.mask, std::string("255.255.255.0"));
            QCOMPARE(lan0.gateway, std::string("198.51.100.1"));
        }
        const platform::AdapterRecord& lan1 = (*table)[2];
        QCOMPARE(lan1.name, std::string("lan1"));
        QCOMPARE(lan1.address, std::string("203.0.113.5"));
        QCOMPARE(lan1.gateway, std::string("203.0.113.1"));
    }

    void discoveryWithTheRealSources()
    {
        LocalNetworkInfo info;
        QVERIFY(DiscoverLocalNetwork(info, platform::systemAdapterSource(),
                                     platform::systemHostNameSource()));
        QCOMPARE(info.hostName, std::string("Labclient"));
        if (lan0Unplugged()) {
            QCOMPARE(info.localAddresses, std::vector<std::string>{"203.0.113.5"});
            QCOMPARE(info.gatewayAddress, std::string("203.0.113.1"));
            QCOMPARE(info.autoRangeStart, std::string("203.0.113.1"));
            QCOMPARE(info.autoRangeEnd, std::string("203.0.113.255"));
        } else {
            QCOMPARE(info.localAddresses,
                     (std::vector<std::string>{"198.51.100.20", "203.0.113.5"}));
            QCOMPARE(info.gatewayAddress, std::string("198.51.100.1"));
            QCOMPARE(info.autoRangeStart, std::string("198.51.100.1"));
            QCOMPARE(info.autoRangeEnd, std::string("198.51.100.255"));
        }
    }

    void mainWindowStartsOnTheLabRange()
    {
        MainWindow dialog(systemWindowServices());
        QVERIFY(dialog.initialise());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.AutomaticRadio->isChecked());
        QVERIFY(!dialog.ManualRadio->isChecked());
        QVERIFY(!dialog.RangeStartAddress->isEnabled());
        const QString network =
            lan0Unplugged() ? QStringLiteral("203.0.113.") : QStringLiteral("198.51.100.");
        QCOMPARE(dialog.RangeStartAddress->text(), network + QStringLiteral("1"));
        QCOMPARE(dialog.RangeEndAddress->text(), network + QStringLiteral("255"));
        QCOMPARE(dialog.localNetwork().hostName, std::string("Labclient"));

        // The window's settings live in the test's own configuration directory, never in a
        // real user's.
        dialog.SaveSettings();
        dialog.services().settings->flush();
        QVERIFY(QFile::exists(m_configDir + QStringLiteral("/Corvalis/Trellion.conf")));
        dialog.close();
    }

private:
    static bool lan0Unplugged() { return qgetenv("TRELLION_LAB_NO_CARRIER") == "lan0"; }

    QString m_configDir;
};

int main(int argc, char* argv[])
{
    return testing::runLabWindowTest(
        argc, argv, testing::LabGuard::SendsNothing,
        [](const QString& configDir) { return TestLabDiscovery(configDir); });
}

#include "test_lab_discovery.moc"
