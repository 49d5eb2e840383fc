// The one reading of a MAC address from text (a command's argument, a saved sweep) and the
// text made of one: the spellings people and files use, and what is refused.
#include "scan/mac_address.h"

#include <QTest>

using namespace trellion::scan;

class TestMacAddress final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void spellings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("made"); // macToText of what was read; empty: refused
        QTest::addColumn<bool>("local");
        const auto row = [](const char* name, const char* text, const char* made, bool local) {
            QTest::newRow(name) << QString::fromLatin1(text) << QString::fromLatin1(made) << local;
        };
        row("dashes, lower case", "02-00-c6-33-64-07", "02-00-C6-33-64-07", true);
        row("dashes", "00-1A-2B-3C-4D-5E", "00-1A-2B-3C-4D-5E", false);
        row("colons, lower case", "00:00:0c:12:34:56", "00-00-0C-12-34-56", false);
        row("bare", "00005e0053aa", "00-00-5E-00-53-AA", false);
        // DA is 1101 1010 in binary. The bit worth 2 in the first byte marks a local address, and
        // it is set here as it is in 02.
        row("random private", "DA:A1:19:00:00:01", "DA-A1-19-00-00-01", true);
        // The first separator binds the rest: after a colon, a dash is refused.
        row("mixed separators", "00:00-0c:12:34:56", "", false);
        row("mixed separators, dash first", "00-1A:2B-3C-4D-5E", "", false);
        row("too short", "00-1A-2B-3C-4D", "", false);
        row("bare, too short", "00005e0053a", "", false);
        row("not hex", "00:00:0g:12:34:56", "", false);
        // A number parser that takes signs would read "+1" as 1, so both characters of a pair must
        // be hex digits.
        row("sign inside a pair", "00-+1-2B-3C-4D-5E", "", false);
        // Twelve digits, five dashes and 17 characters in total, just like a good address; only
        // the positions are wrong.
        row("separator inside a pair", "0-01A-2B-3C-4D-5E", "", false);
        row("another separator", "00.1A.2B.3C.4D.5E", "", false);
        row("words", "not a mac", "", false);
        row("empty (a host without a MAC)", "", "", false);
    }
    void spellings()
    {
        QFETCH(QString, text);
        QFETCH(QString, made);
        QFETCH(bool, local);
        const std::optional<MacAddress> read = parseMac(text.toStdString());
        // A refusal becomes an empty string, so this one comparison covers accepted and refused
        // spellings.
        QCOMPARE(QString::fromStdString(read ? macToText(*read) : std::string()), made);
        // A refused text has no address to ask, so the local column means nothing in those rows.
        if (read) {
            QCOMPARE(isLocallyAdministered(*read), local);
        }
    }
};

QTEST_APPLESS_MAIN(TestMacAddress)
#include "test_mac_address.moc"
