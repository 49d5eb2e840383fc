// The pipe protocol of the ARP helper: every message survives encoding and decoding, and
// malformed bytes are refused rather than read on.
#include "arp/helper/arp_helper_protocol.h"
#include "arp/helper/program/arp_helper_bounds.h"

#include <QTest>

using namespace trellion::arp;

namespace {

using Bytes = std::vector<uint8_t>;

// Turns hex text into the unsigned bytes that the reader and decoders take.
Bytes bytesOf(const QByteArray& hex)
{
    const QByteArray raw = QByteArray::fromHex(hex);
    return Bytes(raw.begin(), raw.end());
}

// Takes out every frame that is complete so far. An empty next() means either that more bytes are
// needed or that the stream is broken, so callers look at failed() to tell which.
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
        // One stream holds five messages back to back, so the reader has to find the borders from
        // the length fields alone.
        for (const Bytes& part : {encodeHelperHello({HelperProtocolVersion, HelperStatus::Busy}),
                                  encodeHelperRequest(0xC633640Au), encodeHelperStop(),
                                  encodeHelperReply({0xC633640Au, ReplyResult::Answered, mac}),
                                  encodeHelperReply({0xC6336463u, ReplyResult::Refused, {}})}) {
            stream.insert(stream.end(), part.begin(), part.end());
        }
        // Delivered one byte at a time: frames are only given out once complete.
        HelperFrameReader reader;
        std::vector<HelperFrame> frames;
        for (const uint8_t byte : stream) {
            // After most bytes there is nothing to take out yet; a frame appears only with its
            // last byte.
            reader.feed(std::span<const uint8_t>(&byte, 1));
            for (HelperFrame& frame : readAll(reader)) {
                frames.push_back(std::move(frame));
            }
        }
        QVERIFY(!reader.failed());
        QCOMPARE(frames.size(), std::size_t{5});
        // The payload no longer includes the length and type, which the reader has already used.
        const std::optional<HelperHello> hello = decodeHelperHello(frames[0].payload);
        QVERIFY(hello && hello->version == HelperProtocolVersion &&
                hello->status == HelperStatus::Busy);
        // Comparing optionals makes a refused payload fail here instead of being dereferenced.
        QCOMPARE(decodeHelperRequest(frames[1].payload), std::optional<uint32_t>(0xC633640Au));
        // A stop has no content, so its decoder only confirms that the payload is empty.
        QVERIFY(frames[2].type == HelperFrameType::Stop && decodeHelperStop(frames[2].payload));
        const std::optional<HelperReply> answered = decodeHelperReply(frames[3].payload);
        QVERIFY(answered && answered->target == 0xC633640Au &&
                answered->result == ReplyResult::Answered && answered->mac == mac);
        // The empty MAC is accepted here because the result is not Answered.
        const std::optional<HelperReply> refused = decodeHelperReply(frames[4].payload);
        QVERIFY(refused && refused->result == ReplyResult::Refused);
        // The wire form is fixed: length, type, payload, big-endian.
        QCOMPARE(encodeHelperRequest(0xC633640Au), bytesOf("0000000502c633640a"));
        // The length counts the type byte: 1 + 4 magic + 2 version + 1 status = 8. For the request
        // above it is 1 + 4 = 5.
        QCOMPARE(encodeHelperHello({}), bytesOf("0000000801"
                                                "54524c41"
                                                "0002"
                                                "00"));
    }

    void sweepMessagesRoundTrip()
    {
        Bytes stream;
        const HelperSweepRequest sweep{0xC6120001u, 0xC612FFFEu, 2000, "lan2"};
        // 70000, 123456 and 196608 don't fit in 16 bits, so a field cut to that width would come
        // back changed; 196608 would even become 0.
        for (const Bytes& part :
             {encodeHelperSweep(sweep), encodeHelperProgress({70000, 1000, 123456}),
              encodeHelperSweepEnd({HelperSweepVerdict::TooWide, 196608})}) {
            stream.insert(stream.end(), part.begin(), part.end());
        }
        HelperFrameReader reader;
        // Here the whole stream arrives in one piece, the opposite of the delivery byte by byte
        // above.
        reader.feed(stream);
        const std::vector<HelperFrame> frames = readAll(reader);
        QVERIFY(!reader.failed());
        QCOMPARE(frames.size(), std::size_t{3});
        const std::optional<HelperSweepRequest> decoded = decodeHelperSweep(frames[0].payload);
        QVERIFY(decoded && decoded->first == sweep.first && decoded->last == sweep.last &&
                decoded->rate == 2000 && decoded->interfaceName == "lan2");
        const std::optional<HelperSweepProgress> progress = decodeHelperProgress(frames[1].payload);
        QVERIFY(progress && progress->asked == 70000 && progress->found == 1000 &&
                progress->millisecondsLeft == 123456);
        const std::optional<HelperSweepEnd> end = decodeHelperSweepEnd(frames[2].payload);
        QVERIFY(end && end->verdict == HelperSweepVerdict::TooWide && end->requests == 196608);
        // Length 0x10 is 1 type + 4 first + 4 last + 2 rate + 1 name length + 4 name = 16. The
        // rate 2000 is 07d0.
        QCOMPARE(encodeHelperSweep(sweep), bytesOf("0000001005"
                                                   "c6120001"
                                                   "c612fffe"
                                                   "07d0"
                                                   "04"
                                                   "6c616e32"));
        // The longest interface name still fits a frame.
        const Bytes longest = encodeHelperSweep({1, 2, 10, std::string(40, 'x')});
        // Length and type take 5 bytes and the fixed fields 4 + 4 + 2 + 1 = 11. Of the 40 letters
        // only 15 are sent.
        QCOMPARE(longest.size(), std::size_t{5 + 11 + 15});
    }

    // What a helper agrees to sweep, from the frame as it arrives: the network of lan2 is
    // 198.18.0.0/16, of lan0 198.51.100.0/24; the route leaves on lan2.
    void sweepBounds_data()
    {
        QTest::addColumn<QByteArray>("hex");
        QTest::addColumn<int>("verdict");
        // Verdicts travel through the table as int, which QTest can store and print without
        // further declarations.
        const int done = int(HelperSweepVerdict::Done);
        const int notOnLink = int(HelperSweepVerdict::NotOnLink);
        const int tooWide = int(HelperSweepVerdict::TooWide);
        const int rate = int(HelperSweepVerdict::RateOutOfBounds);
        // first, last, rate, name
        QTest::newRow("the whole /16 at the most rate")
            << QByteArray("c6120000c612ffff07d0046c616e32") << done;
        QTest::newRow("a /22 at the default")
            << QByteArray("c6120001c61203fe00fa046c616e32") << done;
        QTest::newRow("one address at the least rate")
            << QByteArray("c6120114c6120114000a046c616e32") << done;
        QTest::newRow("65,537 addresses")
            << QByteArray("c611ffffc612ffff07d0046c616e32") << tooWide;
        // The count is 2^32, which wraps to 0 in 32 bits, so a count held in that width would look
        // small.
        QTest::newRow("all of IPv4") << QByteArray("00000000ffffffff07d0046c616e32") << tooWide;
        // 0x07d1 is 2001, one over the rate that the first row is allowed.
        QTest::newRow("rate over the most") << QByteArray("c6120001c61203fe07d1046c616e32") << rate;
        // 9 is one under the least rate accepted above.
        QTest::newRow("rate under the least")
            << QByteArray("c6120001c61203fe0009046c616e32") << rate;
        QTest::newRow("rate zero") << QByteArray("c6120001c61203fe0000046c616e32") << rate;
        // Unsigned subtraction would make this range look huge, yet the verdict is NotOnLink and
        // not TooWide.
        QTest::newRow("last before first")
            << QByteArray("c61203fec612000100fa046c616e32") << notOnLink;
        QTest::newRow("reaching past the network")
            << QByteArray("c612ff00c613010000fa046c616e32") << notOnLink;
        // The range does lie in lan0's own network, but the route leaves on lan2.
        QTest::newRow("another interface's network named")
            << QByteArray("c6336401c63364fe00fa046c616e30") << notOnLink;
        // The reverse case: range and route agree on lan2, and only the name in the request
        // differs.
        QTest::newRow("the route's network, another interface named")
            << QByteArray("c6120001c61203fe00fa046c616e30") << notOnLink;
        // The name is three bytes long and matches neither the route nor an entry in the network
        // list.
        QTest::newRow("no such interface")
            << QByteArray("c6120001c61203fe00fa03657468") << notOnLink;
    }
    void sweepBounds()
    {
        QFETCH(QByteArray, hex);
        QFETCH(int, verdict);
        const std::optional<HelperSweepRequest> request = decodeHelperSweep(bytesOf(hex));
        // Each row is a well-formed payload. Bounds are the judge's business, not the decoder's.
        QVERIFY(request);
        ArpRoute route;
        route.kind = ArpRoute::Kind::OnLink;
        route.ifindex = 4;
        route.interfaceName = "lan2";
        const std::vector<InterfaceNetwork> networks{
            {"lo", 0x7F000001u, 8}, {"lan0", 0xC6336414u, 24}, {"lan2", 0xC6120014u, 16}};
        QCOMPARE(int(judgeHelperSweep(*request, route, networks)), verdict);
        // Off-link (the routing table sends the range elsewhere), nothing is swept.
        QVERIFY(judgeHelperSweep(*request, ArpRoute{}, networks) != HelperSweepVerdict::Done);
    }

    void malformedStreamsStopTheReader_data()
    {
        QTest::addColumn<QByteArray>("hex");
        // The length includes the type byte, so no valid frame has length zero.
        QTest::newRow("length zero") << QByteArray("0000000002");
        // 0x41 is 65.
        QTest::newRow("length over the limit") << QByteArray("0000004102");
        // Only five bytes are given. The reader has to refuse the length itself and not wait for 4
        // GiB to arrive.
        QTest::newRow("length 4 GiB") << QByteArray("ffffffff02");
        QTest::newRow("type zero") << QByteArray("0000000500c633640a");
        QTest::newRow("type unknown") << QByteArray("0000000508c633640a");
        // First a complete stop, with length 1 and type 3, then a frame of length zero.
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
        // Once failed, the reader stays failed, because after a bad length the next frame's start
        // can't be known.
        QVERIFY(!reader.next());
    }

    void incompleteFrameWaitsForMore()
    {
        HelperFrameReader reader;
        // The frame announces five bytes after the length but brings only four, so the reader must
        // wait without reporting a fault.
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
        const int sweep = int(HelperFrameType::Sweep);
        const int progress = int(HelperFrameType::Progress);
        const int end = int(HelperFrameType::SweepEnd);
        // A hello payload is seven bytes. This row has six and the next one eight.
        QTest::newRow("hello short") << hello << QByteArray("54524c410001");
        QTest::newRow("hello long") << hello << QByteArray("54524c4100010000");
        QTest::newRow("hello wrong magic") << hello
                                           << QByteArray("54524c420001"
                                                         "00");
        QTest::newRow("hello unknown status") << hello
                                              << QByteArray("54524c410001"
                                                            "03");
        // The address takes exactly four bytes; a shorter or longer payload is refused and not
        // padded or cut.
        QTest::newRow("request short") << request << QByteArray("c63364");
        QTest::newRow("request long") << request << QByteArray("c633640a00");
        QTest::newRow("stop with payload") << stop << QByteArray("00");
        // target, result, MAC
        QTest::newRow("reply short") << reply
                                     << QByteArray("c633640a"
                                                   "01"
                                                   "020000c633");
        // A reply is 4 + 1 + 6 = 11 bytes. This one has twelve, the row before ten.
        QTest::newRow("reply long") << reply
                                    << QByteArray("c633640a"
                                                  "01"
                                                  "020000c633640a");
        QTest::newRow("reply unknown result") << reply
                                              << QByteArray("c633640a"
                                                            "03"
                                                            "020000c63364");
        // An answer must name a real host, so the all-zero MAC is allowed only with the other
        // results.
        QTest::newRow("answer with zero MAC") << reply
                                              << QByteArray("c633640a"
                                                            "01"
                                                            "000000000000");
        // The lowest bit of the first byte marks a group address, which can't belong to a single
        // host.
        QTest::newRow("answer with multicast MAC") << reply
                                                   << QByteArray("c633640a"
                                                                 "01"
                                                                 "010000c63364");
        QTest::newRow("sweep without a name") << sweep << QByteArray("c6120001c61203fe00fa00");
        // The length byte says 3 but four bytes follow. The name must fill the payload exactly.
        QTest::newRow("sweep name longer than said")
            << sweep << QByteArray("c6120001c61203fe00fa036c616e32");
        // Length 0x10 is 16, and 32 hex digits give 16 bytes, so the length is consistent and only
        // the limit of 15 refuses it.
        QTest::newRow("sweep name of 16 bytes")
            << sweep << QByteArray("c6120001c61203fe00fa10" + QByteArray(32, '6'));
        // The name reads "../x"; a name that could act as a path is refused.
        QTest::newRow("sweep name with a slash")
            << sweep << QByteArray("c6120001c61203fe00fa042e2e2f78");
        // The third byte is zero, so code that treats the name as a C string would see only "la".
        QTest::newRow("sweep name with a NUL")
            << sweep << QByteArray("c6120001c61203fe00fa046c610032");
        // Ends after the rate, before the name's length byte.
        QTest::newRow("sweep short") << sweep << QByteArray("c6120001c61203fe00fa");
        // Eleven bytes, one short of three four-byte numbers.
        QTest::newRow("progress short") << progress << QByteArray("0000000100000001000000");
        QTest::newRow("end unknown verdict") << end << QByteArray("0500000001");
        QTest::newRow("end long") << end << QByteArray("000000000100");
        // The reverse of the zero MAC row: a reply that reports no answer must leave the MAC
        // empty.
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
        // Each frame type used in the table needs its case here, since a row whose type matches
        // none would check nothing.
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
        case HelperFrameType::Sweep:
            QVERIFY(!decodeHelperSweep(bytes));
            break;
        case HelperFrameType::Progress:
            QVERIFY(!decodeHelperProgress(bytes));
            break;
        case HelperFrameType::SweepEnd:
            QVERIFY(!decodeHelperSweepEnd(bytes));
            break;
        }
    }
};

// The tests call plain functions and need no event loop, so no application object is created.
QTEST_APPLESS_MAIN(TestArpHelperProtocol)
#include "test_arp_helper_protocol.moc"
