/*
 * Checks how ARP frames are decoded, encoded and judged as answers to one fixed question, mostly
 * against frames stored as hex files. Each stored frame is run through the decoder and then
 * through answersQuestion, since a frame can be readable and still answer nothing. Other tests go
 * the opposite way, building frames from addresses and comparing them byte for byte with the
 * stored ones. The addresses in the constants must therefore stay in step with the fixtures.
 */
#include "arp/arp_frame.h"

#include <QFile>
#include <QTest>

using namespace trellion::arp;

namespace {

// Frames stored as hex, '#' starting a comment line.
std::vector<uint8_t> loadFrame(const QString& name)
{
    QFile file(QStringLiteral(TRELLION_ARP_FIXTURES "/") + name + QStringLiteral(".hex"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        // qFatal ends the whole run, because an empty frame could otherwise pass for one that
        // rightly fails to decode.
        qFatal("missing fixture %s", qPrintable(name));
    }
    QByteArray hex;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        // Only whole lines can be comments. fromHex skips characters that are not hex digits, so a
        // remark after the bytes would add its digits and letters a to f to the frame.
        if (!line.startsWith('#')) {
            hex += line;
        }
    }
    const QByteArray bytes = QByteArray::fromHex(hex);
    return {bytes.begin(), bytes.end()};
}

// The last three bytes repeat the first, second and last octets of the IPv4 address: c6, 33, 14
// for 198, 51, 20.
constexpr MacAddress OurMac{0x02, 0x00, 0x5e, 0xc6, 0x33, 0x14};  // 198.51.100.20
constexpr MacAddress HostMac{0x02, 0x00, 0x5e, 0xc6, 0x33, 0x0a}; // 198.51.100.10
constexpr uint32_t OurIp = 0xC6336414;
constexpr uint32_t HostIp = 0xC633640A;
constexpr ArpQuestion Question{OurMac, OurIp, HostIp};

} // namespace

class TestArpFrame final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void storedFramesAreReadAndJudged_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<bool>("answers");
        QTest::newRow("good reply") << "reply_good" << true << true;
        // An ARP frame is 14 + 28 = 42 bytes, so 18 bytes of padding follow the body and must be
        // ignored.
        QTest::newRow("padded to 60 bytes") << "reply_padded_60" << true << true;
        QTest::newRow("trailer after the body") << "reply_padded_trailer" << true << true;
        QTest::newRow("our own request") << "request_from_us" << true << false;
        QTest::newRow("request from the target") << "request_from_target" << true << false;
        QTest::newRow("gratuitous reply") << "gratuitous_reply" << true << false;
        QTest::newRow("gratuitous request") << "gratuitous_request" << true << false;
        QTest::newRow("wrong sender address") << "reply_wrong_sender" << true << false;
        QTest::newRow("reply to another host") << "reply_to_other_host" << true << false;
        QTest::newRow("body for another host") << "reply_other_target_in_body" << true << false;
        QTest::newRow("wrong target address") << "reply_wrong_target_ip" << true << false;
        QTest::newRow("broadcast destination") << "reply_broadcast_destination" << true << false;
        // Wrong header values from here on still decode; refusing them is left to answersQuestion.
        QTest::newRow("hardware length 8") << "reply_bad_hlen" << true << false;
        QTest::newRow("protocol length 6") << "reply_bad_plen" << true << false;
        QTest::newRow("protocol IPv6") << "reply_bad_ptype" << true << false;
        QTest::newRow("hardware IEEE 802") << "reply_bad_htype" << true << false;
        QTest::newRow("operation 4") << "reply_bad_operation" << true << false;
        QTest::newRow("multicast sender MAC") << "reply_multicast_sender_mac" << true << false;
        QTest::newRow("zero sender MAC") << "reply_zero_sender_mac" << true << false;
        QTest::newRow("truncated body") << "reply_truncated" << false << false;
        QTest::newRow("header only") << "reply_header_only" << false << false;
        // The tag sits where the EtherType is expected and shifts the ARP body by four bytes.
        QTest::newRow("VLAN tagged") << "reply_vlan_tagged" << false << false;
        QTest::newRow("not ARP") << "reply_ethertype_ipv4" << false << false;
    }

    void storedFramesAreReadAndJudged()
    {
        QFETCH(QString, fixture);
        QFETCH(bool, decodes);
        QFETCH(bool, answers);
        const std::optional<ArpFrame> frame = decodeArpFrame(loadFrame(fixture));
        QCOMPARE(frame.has_value(), decodes);
        // An undecoded frame counts as no answer, and the && keeps the empty optional from being
        // dereferenced.
        QCOMPARE(frame && answersQuestion(*frame, Question), answers);
    }

    void goodReplyCarriesTheHostsAddresses()
    {
        const std::optional<ArpFrame> frame =
            decodeArpFrame(loadFrame(QStringLiteral("reply_good")));
        QVERIFY(frame);
        QCOMPARE(frame->operation, kArpOpReply);
        QVERIFY(frame->senderMac == HostMac);
        QCOMPARE(frame->senderIp, HostIp);
        QVERIFY(frame->targetMac == OurMac);
        QCOMPARE(frame->targetIp, OurIp);
    }

    void builtFramesMatchWhatTheKernelsSent()
    {
        const std::vector<uint8_t> request = loadFrame(QStringLiteral("request_from_us"));
        // Vector equality includes the length, so the stored request must carry no padding.
        QVERIFY(encodeArpFrame(makeArpRequest(OurMac, OurIp, HostIp)) == request);

        const std::optional<ArpFrame> asked = decodeArpFrame(request);
        QVERIFY(asked);
        // The asker's addresses become the reply's target, and HostMac is given as the sender for
        // the address asked about.
        QVERIFY(encodeArpFrame(makeArpReply(*asked, HostMac)) ==
                loadFrame(QStringLiteral("reply_good")));
    }

    void oddFieldsSurviveEncoding()
    {
        // Values that no usual frame holds show that neither direction replaces a field with the
        // normal constant.
        ArpFrame odd = makeArpReply(makeArpRequest(OurMac, OurIp, HostIp), HostMac);
        odd.hardwareType = 0x1234;
        odd.protocolLength = 9;
        odd.operation = 0xBEEF;
        const std::vector<uint8_t> bytes = encodeArpFrame(odd);
        QCOMPARE(bytes.size(), kArpFrameSize);
        // An empty optional never equals a frame, so a failed decode fails here too.
        QVERIFY(decodeArpFrame(bytes) == odd);
    }
};

QTEST_GUILESS_MAIN(TestArpFrame)
#include "test_arp_frame.moc"
