#pragma once

#include "inventory/inventory_reader.h"

#include <QObject>
#include <atomic>
#include <chrono>
#include <memory>

class QThread;

namespace trellion::inventory {

// How often the Devices view asks whether the store changed: every second on a file (SQLite's
// data_version costs nothing), every five seconds on a server (one statement each).
std::chrono::milliseconds pollInterval(const std::string& location);

// The UI thread's end of an InventoryReader: its thread, started at once with a first reading
// and polling at interval; the requests go to that thread and return at once. Going away raises
// the stop flag, which ends a wait on a server at once, and waits at most 2 s for the thread.
class StoreWatch final : public QObject
{
    Q_OBJECT
public:
    StoreWatch(ReaderSettings settings, std::chrono::milliseconds interval,
               QObject* parent = nullptr);
    ~StoreWatch() override;

    // Connect to its signals before the first reading arrives (the UI thread's next turn).
    InventoryReader* reader() const { return m_reader; }
    void read();
    void setAllNetworks(bool all);
    void label(const QString& mac, const QString& text);
    void forget(const QString& mac);
    int reads() const { return m_reader->reads(); }

private:
    template <typename Call> void ask(Call call);

    std::shared_ptr<std::atomic<bool>> m_stop;
    QThread* m_thread;
    InventoryReader* m_reader;
};

} // namespace trellion::inventory
