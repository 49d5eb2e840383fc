// The name questions and the reading of their answers, on stored messages
// (tests/fixtures/names: two answers captured from the lab's responder, the rest derived).
#include "names/dns_message.h"
#include "names/name_text.h"
#include "names/netbios_message.h"

#include <QFile>
#include <QTest>

using namespace trellion::names;

namespace {

// The first octet is in the top byte: C6 is 198, 33 is 51, 64 is 100 and 07 is 7.
constexpr std::uint32_t Host7 = 0xC6336407; // 198.51.100.7

// Messages stored as hex, '#' starting a comment line.
std::vector<std::uint8_t> loadMessage(const QString& name)
{
    QFile file(QStringLiteral(TRELLION_NAME_FIXTURES "/") + name + QStringLiteral(".hex"));
    // Ends the run here: an empty message in place of a missing file could pass for a refused one
    // in the rows that expect no name.
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("missing fixture %s", qPrintable(name));
    }
    QByteArray hex;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.startsWith('#')) {
            hex += line;
        }
    }
    const QByteArray bytes = QByteArray::fromHex(hex);
    return {bytes.begin(), bytes.end()};
}

} // namespace

class TestNameMessages final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void questionsAreLaidOutAsTheFormatsSay()
    {
        QCOMPARE(reverseName(Host7), std::string("7.100.51.198.in-addr.arpa"));
        QCOMPARE(buildReversePtrQuery(Host7, 0x1234), loadMessage("query_ptr"));
        QCOMPARE(buildNodeStatusRequest(0x4321), loadMessage("query_node_status"));
    }

    void mdnsAnswers_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("name"); // "-" for none
        QTest::newRow("captured answer") << "mdns_answer"
                                         << "files.local";
        QTest::newRow("cache-flush bit") << "mdns_cache_flush"
                                         << "files.local";
        QTest::newRow("compressed owner") << "mdns_compressed"
                                          << "files.local";
        QTest::newRow("ours after another owner's") << "mdns_second_answer"
                                                    << "files.local";
        QTest::newRow("UTF-8 name") << "mdns_utf8_name"
                                    << "kamera-k\u00fcche.local";
        QTest::newRow("another id") << "mdns_wrong_id"
                                    << "-";
        QTest::newRow("a question, not an answer") << "mdns_not_response"
                                                   << "-";
        QTest::newRow("name error") << "mdns_name_error"
                                    << "-";
        QTest::newRow("another address's name") << "mdns_other_owner"
                                                << "-";
        QTest::newRow("an address record") << "mdns_address_record"
                                           << "-";
        QTest::newRow("truncated") << "mdns_truncated"
                                   << "-";
        // A compression pointer can lead back to where it came from; the reader must give up, as
        // following it would never end.
        QTest::newRow("compression loop") << "mdns_pointer_loop"
                                          << "-";
        QTest::newRow("control character in the name") << "mdns_control_name"
                                                       << "-";
        QTest::newRow("right-to-left override in the name") << "mdns_bidi_name"
                                                            << "-";
        QTest::newRow("a NetBIOS answer") << "node_status"
                                          << "-";
    }
    void mdnsAnswers()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, name);
        const std::vector<std::uint8_t> message = loadMessage(fixture);
        const std::optional<std::string> found = readReversePtrAnswer(message, Host7, 0x1234);
        // "-" stands for an empty optional, so no fixture may carry a name that is itself "-"; the
        // two would compare equal.
        QCOMPARE(QString::fromStdString(found.value_or("-")), name);
    }

    void nodeStatusAnswers_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("name"); // "-" for none
        QTest::newRow("captured answer") << "node_status"
                                         << "NASBOX";
        // An entry for a group comes first and must not be taken for the host's name; with groups
        // alone, as in a later row, the answer is none.
        QTest::newRow("file server name after a group") << "node_status_server_only"
                                                        << "FILES";
        QTest::newRow("question repeated, compressed owner") << "node_status_compressed"
                                                             << "NASBOX";
        // The padding must be gone from the result: fromStdString keeps zero bytes, so a name with
        // them would not equal the six letters.
        QTest::newRow("padded with zero bytes") << "node_status_nul_padded"
                                                << "NASBOX";
        QTest::newRow("groups only") << "node_status_groups_only"
                                     << "-";
        QTest::newRow("another id") << "node_status_wrong_id"
                                    << "-";
        QTest::newRow("a request") << "node_status_request"
                                   << "-";
        QTest::newRow("error code") << "node_status_error"
                                    << "-";
        // The count in the message promises more than its bytes hold; the reader must refuse it
        // and not read past the end.
        QTest::newRow("more names than data") << "node_status_count_overflow"
                                              << "-";
        QTest::newRow("truncated") << "node_status_truncated"
                                   << "-";
        QTest::newRow("control character in the name") << "node_status_control_name"
                                                       << "-";
        QTest::newRow("right-to-left override in the name") << "node_status_bidi_name"
                                                            << "-";
        QTest::newRow("two dots, kept as they are") << "node_status_dots"
                                                    << "..";
        QTest::newRow("an mDNS answer") << "mdns_answer"
                                        << "-";
    }
    void nodeStatusAnswers()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, name);
        const std::vector<std::uint8_t> message = loadMessage(fixture);
        const std::optional<std::string> found = readNodeStatusName(message, 0x4321);
        QCOMPARE(QString::fromStdString(found.value_or("-")), name);
    }

    void displayableNames_data()
    {
        QTest::addColumn<bool>("dns"); // displayableDnsName, else displayableName
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("shown"); // "-" for none
        // The parameters turn literals into QByteArray before they reach the row: QTest stores a
        // bare char literal as a QString, which would not match the column's type.
        const auto row = [](const char* name, bool dns, const QByteArray& text,
                            const QByteArray& shown) {
            QTest::newRow(name) << dns << text << shown;
        };
        row("plain", false, "printer.local", "printer.local");
        // One trailing dot goes: "printer.local." becomes "printer.local", "." leaves nothing and
        // gives none, and "printer.." still ends in an empty label and is refused.
        row("DNS: the root's dot left out", true, "printer.local.", "printer.local");
        row("DNS: only the root's dot", true, ".", "-");
        row("DNS: an empty last label", true, "printer..", "-");
        row("DNS: empty", true, "", "-");
        row("dots are a name", false, "..", "..");
        row("one dot is a name", false, ".", ".");
        row("UTF-8", false, "caf\xc3\xa9", "caf\xc3\xa9");
        row("empty", false, "", "-");
        row("escape", false, "a\x1b[2Jb", "-");
        row("DEL", false, "a\x7f", "-");
        // C2 9B decodes to U+009B, a control character although both bytes are above 7F, so the
        // check has to look at code points.
        row("C1 control in UTF-8", false, "a\xc2\x9b", "-");
        row("left-to-right embedding U+202A", false, "a\xe2\x80\xaa", "-");
        row("right-to-left override U+202E", false, "a\xe2\x80\xaegnp.exe", "-");
        // Split in two because a hex escape takes every hex digit that follows: \xa6a would be
        // read as one escape.
        row("left-to-right isolate U+2066", false,
            "\xe2\x81\xa6"
            "a",
            "-");
        row("pop directional isolate U+2069", false, "a\xe2\x81\xa9", "-");
        row("DNS: right-to-left override", true, "a\xe2\x80\xaegnp.exe.local.", "-");
        // E2 81 B0 is U+2070, one past the refused U+2069, and pins the upper end of that range.
        row("next to the isolates: U+2070", false, "a\xe2\x81\xb0", "a\xe2\x81\xb0");
        // C0 AE spells '.' (2E) in two bytes where one is enough; strict UTF-8 forbids it, as it
        // does the unfinished E2 82 and ED A0 80, which is U+D800.
        row("overlong encoding", false, "\xc0\xae", "-");
        row("cut sequence", false, "ab\xe2\x82", "-");
        row("surrogate", false, "\xed\xa0\x80", "-");
        // The limit is 255 bytes: 256 gives none and not a shortened name, while 255 comes back
        // whole.
        row("too long", false, QByteArray(256, 'a'), "-");
        row("longest", false, QByteArray(255, 'a'), QByteArray(255, 'a'));
    }
    void displayableNames()
    {
        QFETCH(bool, dns);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, shown);
        const std::optional<std::string> result =
            dns ? displayableDnsName(text.toStdString()) : displayableName(text.toStdString());
        QCOMPARE(QByteArray::fromStdString(result.value_or("-")), shown);
    }
};

// No application object is made: the slots only call functions and read files, with no event loop.
QTEST_APPLESS_MAIN(TestNameMessages)
#include "test_name_messages.moc"
