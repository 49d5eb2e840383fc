// Vendor names from a small registry in the IEEE's CSV layout (tests/fixtures/mac_vendors): the
// longest prefix wins, locally administered addresses say so, unknown blocks give nothing.
#include "mac_vendors/csv_records.h"
#include "mac_vendors/mac_vendors.h"

#include <QTest>

using namespace trellion::mac_vendors;

namespace {

// Turns test text into an address. A typo in the test data is no result of the code under test, so
// qFatal ends the whole run instead of failing one row.
Mac mac(const char* text)
{
    const std::optional<Mac> parsed = trellion::scan::parseMac(text);
    if (!parsed) {
        qFatal("bad MAC in the test: %s", text);
    }
    return *parsed;
}

} // namespace

class TestMacVendors final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lookUp_data()
    {
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("vendor"); // "-" for none
        QTest::newRow("MA-L") << "00-00-0C-12-34-56"
                              << "Cisco Systems, Inc";
        QTest::newRow("MA-L, lower case with colons") << "3c:22:fb:00:00:01"
                                                      << "Apple, Inc.";
        // Seven hex digits, 70-B3-D5-A, match here, and they must win over the six of the
        // enclosing 70-B3-D5 block.
        QTest::newRow("MA-M inside an MA-L block") << "70-B3-D5-A0-00-01"
                                                   << "Example \"Quoted\" Maker";
        // The nine digits 70-B3-D5-A1-2 are the longest match and beat both the seven-digit and
        // the six-digit block around them.
        QTest::newRow("MA-S inside an MA-M block") << "70-B3-D5-A1-20-01"
                                                   << "Small Block Inc";
        QTest::newRow("MA-S inside the MA-L block only") << "70-B3-D5-F2-F1-23"
                                                         << "TELEPLATFORMS";
        QTest::newRow("MA-L block of the registry itself") << "70-B3-D5-00-00-01"
                                                           << "IEEE Registration Authority";
        QTest::newRow("IAB") << "00-50-C2-7D-50-00"
                             << "DEUTA-WERKE GmbH";
        QTest::newRow("a block listed twice keeps its first holder") << "F4-BD-9E-00-00-01"
                                                                     << "Cisco Systems";
        QTest::newRow("MA-M marked private") << "1C-87-76-B0-00-01"
                                             << "Private";
        QTest::newRow("locally administered") << "02-00-C6-33-64-07" << LocallyAdministeredText;
        // Without the local bit, 02-00-0C is 00-00-0C, the block of the first row. The bit must be
        // looked at before any vendor is reported.
        QTest::newRow("locally administered beats a registered prefix")
            << "02-00-0C-12-34-56" << LocallyAdministeredText;
        QTest::newRow("unknown") << "00-11-22-33-44-55"
                                 << "-";
        // F3-0 is not registered although its neighbour F2-F is, so the lookup falls back to the
        // 70-B3-D5 block.
        QTest::newRow("MA-S block next to a registered one") << "70-B3-D5-F3-00-01"
                                                             << "IEEE Registration Authority";
    }
    void lookUp()
    {
        QFETCH(QString, mac);
        QFETCH(QString, vendor);
        MacVendors vendors;
        // The count belongs to the fixture directory, so editing the files there can require a new
        // number here.
        QCOMPARE(vendors.loadDirectory(TRELLION_MAC_VENDOR_FIXTURES), 10);
        // The local QString named mac hides the helper function, hence the leading colons.
        const std::optional<std::string> found = vendors.vendorOf(::mac(qPrintable(mac)));
        QCOMPARE(QString::fromStdString(found.value_or("-")), vendor);
    }

    // A directory that does not exist loads 0 entries and leaves the object usable. Local
    // addresses are still recognised, because that answer comes from the address itself.
    void missingRegistryGivesOnlyLocalAddresses()
    {
        MacVendors vendors;
        QCOMPARE(vendors.loadDirectory("/nonexistent-registry"), 0);
        QVERIFY(!vendors.vendorOf(mac("00-00-0C-12-34-56")));
        QCOMPARE(vendors.vendorOf(mac("02-00-0C-12-34-56")).value_or(""),
                 std::string(LocallyAdministeredText));
    }

    void csvRecords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("records"); // fields joined by '|'
        QTest::newRow("plain, LF") << "a,b\nc,d\n" << QStringList{"a|b", "c|d"};
        QTest::newRow("CR LF, no final line end") << "a,b\r\nc,d" << QStringList{"a|b", "c|d"};
        QTest::newRow("quoted comma and doubled quote") << "\"x, y\",\"say \"\"hi\"\"\"\n"
                                                        << QStringList{"x, y|say \"hi\""};
        // Inside quotes CR LF is ordinary text and is kept byte for byte; only the line end after
        // the closing quote ends the record.
        QTest::newRow("line break inside quotes") << "a,\"1\r\n2\"\nb\n"
                                                  << QStringList{"a|1\r\n2", "b"};
        // Two commas make three empty fields, which is a record; a line with nothing on it is
        // none.
        QTest::newRow("empty fields and empty lines") << ",,\n\n\nz\n" << QStringList{"||", "z"};
        // An unclosed quote runs to the end of the text, taking the comma and the line break with
        // it, and the record is still delivered.
        QTest::newRow("quote left open") << "a,\"b,c\nd" << QStringList{"a|b,c\nd"};
        QTest::newRow("quoted field, then CR LF") << "\"x\"\r\ny\r\n" << QStringList{"x", "y"};
    }
    void csvRecords()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, records);
        QStringList got;
        const std::string bytes = text.toStdString();
        forEachCsvRecord(bytes, [&](const std::vector<CsvField>& record) {
            QStringList fields;
            for (const CsvField& field : record) {
                fields << QString::fromStdString(field.text());
            }
            // None of the inputs contains a '|', so the joined text shows the field borders
            // without doubt.
            got << fields.join('|');
        });
        QCOMPARE(got, records);
    }
};

QTEST_APPLESS_MAIN(TestMacVendors)
#include "test_mac_vendors.moc"
