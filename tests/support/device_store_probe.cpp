// Records sweeps into a device store from a process of its own, for the tests of what
// happens between processes:
//   device_store_probe kill PATH N        records sweeps, printing each committed sweep's id,
//                                         and kills itself inside the N-th one's commit
//   device_store_probe writer PATH present|absent COUNT [SUBNET]
//                                         records COUNT sweeps in which N answers or not, on
//                                         the lab's /24 or the SUBNET-th one after it
#include "devices/store_fixture.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

using namespace trellion::devices;
using namespace trellion::devices::testing;

namespace {

int killAtCommit = 0;
int commits = 0;

int onCommit(void*)
{
    if (++commits == killAtCommit) {
        std::raise(SIGKILL);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        return 2;
    }
    auto opened = DeviceStore::open(argv[2]);
    if (auto* error = std::get_if<StoreError>(&opened)) {
        std::fprintf(stderr, "%s\n", error->message.c_str());
        return 1;
    }
    auto store = std::get<std::unique_ptr<DeviceStore>>(std::move(opened));
    QString hosts = QStringLiteral("1-254: 1=G");
    for (int i = 2; i < 254; ++i) {
        hosts += QStringLiteral(" %1=H%1").arg(i);
    }
    if (std::strcmp(argv[1], "kill") == 0) {
        killAtCommit = std::atoi(argv[3]);
        sqlite3_commit_hook(store->handle(), onCommit, nullptr);
        for (int i = 0;; ++i) {
            // Every sweep another host is away, so each one writes events too.
            QString sweep = hosts;
            sweep.replace(QStringLiteral(" %1=H%1").arg(2 + i % 250), QString());
            auto recorded = store->record(sweepFrom(sweep, 1'700'000'000 + i * 300));
            if (auto* error = std::get_if<StoreError>(&recorded)) {
                std::fprintf(stderr, "%s\n", error->message.c_str());
                return 1;
            }
            std::printf("%lld\n",
                        static_cast<long long>(std::get<RecordedSweep>(recorded).sweepId));
            std::fflush(stdout);
        }
    }
    if (std::strcmp(argv[1], "writer") == 0 && (argc == 5 || argc == 6)) {
        const bool present = std::strcmp(argv[3], "present") == 0;
        const int count = std::atoi(argv[4]);
        const int subnet = argc == 6 ? std::atoi(argv[5]) : 0;
        // Both writers start together: each says it is ready and waits for a line.
        std::printf("ready\n");
        std::fflush(stdout);
        char line[16];
        if (std::fgets(line, sizeof line, stdin) == nullptr) {
            return 2;
        }
        for (int i = 0; i < count; ++i) {
            // A recorder sweeps between its recordings; a short pause lets the other in.
            ::usleep(3000);
            const QString sweep = QStringLiteral("1-254: 1=G 7=A 8=B") +
                                  (present ? QStringLiteral(" 14=N") : QString());
            auto recorded =
                store->record(onNextSubnet(sweepFrom(sweep, 1'700'000'000 + i), subnet));
            if (auto* error = std::get_if<StoreError>(&recorded)) {
                std::fprintf(stderr, "%s\n", error->message.c_str());
                return 1;
            }
        }
        return 0;
    }
    return 2;
}
