/*
 * Keeps an InventoryReader on a thread of its own and turns each request into a call queued on
 * that thread. Its event loop runs them one at a time, in the order asked, so the reader's
 * unguarded members are used by one thread only.
 */
#include "inventory/store_watch.h"

#include "devices/store_location.h"

#include <QDeadlineTimer>
#include <QThread>

namespace trellion::inventory {

std::chrono::milliseconds pollInterval(const std::string& location)
{
    return devices::isServerLocation(location) ? std::chrono::milliseconds(5000)
                                               : std::chrono::milliseconds(1000);
}

StoreWatch::StoreWatch(ReaderSettings settings, std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), m_stop(std::make_shared<std::atomic<bool>>(false)), m_thread(new QThread),
      m_reader(new InventoryReader(std::move(settings), m_stop))
{
    m_thread->setObjectName(QStringLiteral("inventory reader"));
    m_reader->moveToThread(m_thread);
    // The reader is deleted as its thread finishes, so it and its timer end on the thread they
    // belong to.
    connect(m_thread, &QThread::finished, m_reader, &QObject::deleteLater);
    m_thread->start();
    const int every = static_cast<int>(interval.count());
    ask([every](InventoryReader& reader) {
        reader.read();
        reader.startPolling(every);
    });
}

StoreWatch::~StoreWatch()
{
    *m_stop = true;
    // The flag is raised first because quit only takes effect once the call now running has
    // returned to the event loop.
    m_thread->quit();
    if (m_thread->wait(QDeadlineTimer(2000))) {
        delete m_thread;
        return;
    }
    // A reading that outlasts the stop flag (none should) ends on its own; its thread goes
    // then, and nothing of this object is left for it to reach.
    connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
}

// Captures the reader, not this object, so a queued call never reaches a StoreWatch already gone.
// Arguments are captured by value because the caller has returned by then.
template <typename Call> void StoreWatch::ask(Call call)
{
    InventoryReader* reader = m_reader;
    QMetaObject::invokeMethod(
        reader, [reader, call] { call(*reader); }, Qt::QueuedConnection);
}

void StoreWatch::read()
{
    ask([](InventoryReader& reader) { reader.read(); });
}

void StoreWatch::setAllNetworks(bool all)
{
    ask([all](InventoryReader& reader) { reader.setAllNetworks(all); });
}

void StoreWatch::label(const QString& mac, const QString& text)
{
    ask([mac, text](InventoryReader& reader) { reader.label(mac, text); });
}

void StoreWatch::forget(const QString& mac)
{
    ask([mac](InventoryReader& reader) { reader.forget(mac); });
}

} // namespace trellion::inventory
