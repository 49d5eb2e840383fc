// The mDNS and NetBIOS questions over real sockets, against stand-in services on loopback:
// a lost question is asked again, an answer with another id is passed over, a port where
// nothing listens ends that source, a silent service gives no name, and a flood of answers that
// are not ours cannot keep the query reading past its deadline (on a clock the test keeps).
#include "names/nearby_names.h"

#include <QTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace trellion::names;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t Loopback = 0x7F000001;

// A UDP service on 127.0.0.1 that reads questions and answers them as the script says.
class StandInService
{
public:
    // reply(questionNumber, question) gives the datagrams to send back (none: stay silent).
    using Script = std::function<std::vector<std::vector<std::uint8_t>>(
        int, const std::vector<std::uint8_t>&)>;

    explicit StandInService(Script script) : m_script(std::move(script))
    {
        m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(Loopback);
        socklen_t length = sizeof address;
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~StandInService()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_socket);
    }
    std::uint16_t port() const { return m_port; }
    int questions() const { return m_questions; }
    int replies() const { return m_replies; }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd watched{m_socket, POLLIN, 0};
            if (::poll(&watched, 1, 20) <= 0) {
                continue;
            }
            std::uint8_t buffer[1500];
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            const ssize_t size = ::recvfrom(m_socket, buffer, sizeof buffer, 0,
                                            reinterpret_cast<sockaddr*>(&peer), &length);
            if (size <= 0) {
                continue;
            }
            const std::vector<std::uint8_t> question(buffer, buffer + size);
            for (const auto& reply : m_script(++m_questions, question)) {
                ::sendto(m_socket, reply.data(), reply.size(), 0,
                         reinterpret_cast<sockaddr*>(&peer), length);
                ++m_replies;
            }
        }
    }

    Script m_script;
    int m_socket = -1;
    std::uint16_t m_port = 0;
    std::atomic<int> m_questions{0};
    std::atomic<int> m_replies{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// An mDNS answer to question: its id (plus idShift), the response bit, the question
// repeated, and a PTR record for the question's name (a pointer to it) naming "loop.local".
std::vector<std::uint8_t> ptrAnswer(const std::vector<std::uint8_t>& question, int idShift = 0)
{
    std::vector<std::uint8_t> answer = question;
    const int id = ((question[0] << 8) | question[1]) + idShift;
    answer[0] = static_cast<std::uint8_t>(id >> 8);
    answer[1] = static_cast<std::uint8_t>(id & 0xFF);
    answer[2] = 0x84; // response, authoritative
    answer[7] = 1;    // one answer
    const std::uint8_t record[] = {0xC0, 0x0C, 0x00, 0x0C, 0x00, 0x01, 0x00, 0x00,
                                   0x00, 0x0A, 0x00, 0x0C, 0x04, 'l',  'o',  'o',
                                   'p',  0x05, 'l',  'o',  'c',  'a',  'l',  0x00};
    answer.insert(answer.end(), std::begin(record), std::end(record));
    return answer;
}

// A port on loopback where nothing listens (bound, read, closed again).
std::uint16_t closedPort()
{
    StandInService probe([](int, const std::vector<std::uint8_t>&) {
        return std::vector<std::vector<std::uint8_t>>{};
    });
    return probe.port();
}

NearbyNameSettings onLoopback(std::uint16_t mdnsPort, std::uint16_t netbiosPort)
{
    NearbyNameSettings settings;
    settings.mdnsPort = mdnsPort;
    settings.netbiosPort = netbiosPort;
    return settings;
}

} // namespace

class TestNearbyNames final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lostQuestionIsAskedAgain()
    {
        StandInService mdns([](int number, const std::vector<std::uint8_t>& question) {
            if (number == 1) {
                return std::vector<std::vector<std::uint8_t>>{}; // the first one is lost
            }
            return std::vector<std::vector<std::uint8_t>>{ptrAnswer(question)};
        });
        NearbyNameQuery query(Loopback, onLoopback(mdns.port(), closedPort()));
        const NearbyNames names = query.collect();
        QCOMPARE(names.mdns.value_or("-"), std::string("loop.local"));
        QVERIFY(!names.netbios);
        QCOMPARE(mdns.questions(), 2);
    }

    void answerWithAnotherIdIsPassedOver()
    {
        StandInService mdns([](int, const std::vector<std::uint8_t>& question) {
            return std::vector<std::vector<std::uint8_t>>{ptrAnswer(question, 1),
                                                          ptrAnswer(question)};
        });
        NearbyNameQuery query(Loopback, onLoopback(mdns.port(), closedPort()));
        QCOMPARE(query.collect().mdns.value_or("-"), std::string("loop.local"));
    }

    void refusedAndSilentSourcesGiveNoName()
    {
        StandInService silent([](int, const std::vector<std::uint8_t>&) {
            return std::vector<std::vector<std::uint8_t>>{};
        });
        NearbyNameQuery query(Loopback, onLoopback(closedPort(), silent.port()));
        const NearbyNames names = query.collect();
        QVERIFY(!names.mdns && !names.netbios);
        QVERIFY(silent.questions() <= 3); // asked again twice at most, then given up
    }

    // The service answers with a flood of answers under another id, our answer last; all of it
    // is queued before the query looks. The query's clock stands still for its first
    // `clockReadings` readings and is past the deadline from then on, so a query that checks
    // its deadline as it reads stops long before our answer, and one that does not finds it.
    void floodCannotStretchTheWait_data()
    {
        QTest::addColumn<int>("clockReadings");
        QTest::addColumn<QString>("name"); // "-" for none
        QTest::newRow("the deadline never passes") << 1000000 << "loop.local";
        QTest::newRow("the deadline passes during the flood") << 40 << "-";
    }
    void floodCannotStretchTheWait()
    {
        QFETCH(int, clockReadings);
        QFETCH(QString, name);
        constexpr int FloodSize = 200; // well within a socket's receive buffer
        StandInService mdns([](int, const std::vector<std::uint8_t>& question) {
            std::vector<std::vector<std::uint8_t>> replies(FloodSize, ptrAnswer(question, 1));
            replies.push_back(ptrAnswer(question));
            return replies;
        });
        NearbyNameSettings settings = onLoopback(mdns.port(), 0);
        settings.netbios = false;
        const auto start = std::chrono::steady_clock::now();
        int readings = 0;
        settings.now = [&] {
            return ++readings <= clockReadings ? start : start + settings.wait + 1ms;
        };
        NearbyNameQuery query(Loopback, settings);
        while (mdns.replies() < FloodSize + 1) {
            std::this_thread::sleep_for(1ms);
        }
        const NearbyNames names = query.collect();
        QCOMPARE(QString::fromStdString(names.mdns.value_or("-")), name);
        if (name == "-") {
            // Once past the deadline, the query stops: it reads the clock only once or twice more.
            QVERIFY2(readings <= clockReadings + 3, qPrintable(QString::number(readings)));
        }
    }
};

QTEST_APPLESS_MAIN(TestNearbyNames)
#include "test_nearby_names.moc"
