// The pipe protocol of the ARP helper: every message survives encoding and decoding, and
// malformed bytes are refused rather than read on.
#include "arp/arp_helper_protocol.h"

#include <QTest>

using namespace trellion::platform;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const QByteArray& hex)
{
    const QByteArray raw = QByteArray::fromHex(hex);
    return Bytes(raw.begin(), raw.end());
}

std::vector<HelperFrame> readAll(HelperFrameReader& reader)
{
    std::vector<HelperFrame> frames;
    while (std::optional<HelperFrame> frame = reader.next()) {
        frames.push_back(std::move(*frame));
    }
    return frames;
}

} // namespace

class TestArpHelperProtocol final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void messagesRoundTrip()
    {
        const MacAddress mac{0x02, 0x00, 0xc6, 0x33, 0x64, 0x0a};
        Bytes stream;
        for (const Bytes& part : {encodeHelperHello({kHelperProtocolVersion, HelperStatus::Busy}),
                                  encodeHelperRequest(0xC633640Au), encodeHelperStop(),
                                  encodeHelperReply({0xC633640Au, ReplyResult::Answered, mac}),
                                  encodeHelperReply({0xC6336463u, ReplyResult::Refused, {}})}) {
            stream.insert(stream.end(), part.begin(), part.end());
        }
        // Delivered one byte at a time: frames are only given out once complete.
        HelperFrameReader reader;
        std::vector<HelperFrame> frames;
        for (const uint8_t byte : stream) {
            reader.feed(std::span<const uint8_t>(&byte, 1));
            for (HelperFrame& frame : readAll(reader)) {
                frames.push_back(std::move(frame));
            }
        }
        QVERIFY(!reader.failed());
        QCOMPARE(frames.size(), std::size_t{5});
        const std::optional<HelperHello> hello = decodeHelperHello(frames[0].payload);
        QVERIFY(hello && hello->version == kHelperProtocolVersion &&
                hello->status == HelperStatus::Busy);
        QCOMPARE(decodeHelperRequest(frames[1].payload), std::optional<uint32_t>(0xC633640Au));
        QVERIFY(frames[2].type == HelperFrameType::Stop && decodeHelperStop(frames[2].payload));
        const std::optional<HelperReply> answered = decodeHelperReply(frames[3].payload);
        QVERIFY(answered && answered->target == 0xC633640Au &&
                answered->result == ReplyResult::Answered && answered->mac == mac);
        const std::optional<HelperReply> refused = decodeHelperReply(frames[4].payload);
        QVERIFY(refused && refused->result == ReplyResult::Refused);
        // The wire form is fixed: length, type, payload, big-endian.
        QCOMPARE(encodeHelperRequest(0xC633640Au), bytesOf("0000000502c633640a"));
        QCOMPARE(encodeHelperHello({}), bytesOf("0000000801"
                                                "54524c41"
                                                "0001"
                                                "00"));
    }

    void malformedStreamsStopTheReader_data()
    {
        QTest::addColumn<QByteArray>("hex");
        QTest::newRow("length zero") << QByteArray("0000000002");
        QTest::newRow("length over the limit") << QByteArray("0000004102");
        QTest::newRow("length 4 GiB") << QByteArray("ffffffff02");
        QTest::newRow("type zero") << QByteArray("0000000500c633640a");
        QTest::newRow("type unknown") << QByteArray("0000000509c633640a");
        QTest::newRow("bad frame after a good one") << QByteArray("00000001030000000000");
    }
    void malformedStreamsStopTheReader()
    {
        QFETCH(QByteArray, hex);
        HelperFrameReader reader;
        reader.feed(bytesOf(hex));
        const std::vector<HelperFrame> frames = readAll(reader);
        QVERIFY(reader.failed());
        QVERIFY(frames.size() <= 1); // the good frame before, if any
        // Nothing after the fault is ever read, even a well-formed frame.
        reader.feed(encodeHelperStop());
        QVERIFY(!reader.next());
    }

    void incompleteFrameWaitsForMore()
    {
        HelperFrameReader reader;
        reader.feed(bytesOf("0000000502c63364"));
        QVERIFY(!reader.next());
        QVERIFY(!reader.failed());
        reader.feed(bytesOf("0a"));
        QVERIFY(reader.next().has_value());
    }

    void malformedPayloadsAreRefused_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("payload");
        const int hello = int(HelperFrameType::Hello);
        const int request = int(HelperFrameType::Request);
        const int stop = int(HelperFrameType::Stop);
        const int reply = int(HelperFrameType::Reply);
        QTest::newRow("hello short") << hello << QByteArray("54524c410001");
        QTest::newRow("hello long") << hello << QByteArray("54524c4100010000");
        QTest::newRow("hello wrong magic") << hello
                                           << QByteArray("54524c420001"
                                                         "00");
        QTest::newRow("hello unknown status") << hello
                                              << QByteArray("54524c410001"
                                                            "03");
        QTest::newRow("request short") << request << QByteArray("c63364");
        QTest::newRow("request long") << request << QByteArray("c633640a00");
        QTest::newRow("stop with payload") << stop << QByteArray("00");
        // target, result, MAC
        QTest::newRow("reply short") << reply
                                     << QByteArray("c633640a"
                                                   "01"
                                                   "020000c633");
        QTest::newRow("reply long") << reply
                                    << QByteArray("c633640a"
                                                  "01"
                                                  "020000c633640a");
        QTest::newRow("reply unknown result") << reply
                                              << QByteArray("c633640a"
                                                            "03"
                                                            "020000c63364");
        QTest::newRow("answer with zero MAC") << reply
                                              << QByteArray("c633640a"
                                                            "01"
                                                            "000000000000");
        QTest::newRow("answer with multicast MAC") << reply
                                                   << QByteArray("c633640a"
                                                                 "01"
                                                                 "010000c63364");
        QTest::newRow("no answer carrying a MAC") << reply
                                                  << QByteArray("c633640a"
                                                                "00"
                                                                "020000c63364");
    }
    void malformedPayloadsAreRefused()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, payload);
        const Bytes bytes = bytesOf(payload);
        switch (static_cast<HelperFrameType>(type)) {
        case HelperFrameType::Hello:
            QVERIFY(!decodeHelperHello(bytes));
            break;
        case HelperFrameType::Request:
            QVERIFY(!decodeHelperRequest(bytes));
            break;
        case HelperFrameType::Stop:
            QVERIFY(!decodeHelperStop(bytes));
            break;
        case HelperFrameType::Reply:
            QVERIFY(!decodeHelperReply(bytes));
            break;
        }
    }
};

QTEST_APPLESS_MAIN(TestArpHelperProtocol)
#include "test_arp_helper_protocol.moc"
