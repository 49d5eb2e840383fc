#pragma once

// Input as a user gives it: every click and key goes to a top-level window's handle, so Qt's
// own hit-testing and focus rules pick the widget that receives it. Widgets are only used to
// find where to point.
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <memory>
#include <optional>

namespace trellion::testing {

// Shows the window and waits until it is the active one, as a user's window is when they
// start typing into it.
inline bool showActive(QWidget& window)
{
    window.show();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

inline QWindow* windowHandleOf(const QWidget* widget)
{
    return widget->window()->windowHandle();
}

// A point of `widget` (its centre when none is given) in the coordinates of its top level.
inline QPoint pointInWindow(const QWidget* widget, std::optional<QPoint> at = std::nullopt)
{
    return widget->mapTo(widget->window(), at.value_or(widget->rect().center()));
}

// Moves the pointer there and clicks, through the window that shows `widget`.
inline void clickOn(const QWidget* widget, std::optional<QPoint> at = std::nullopt,
                    Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers modifiers = {})
{
    QWindow* window = windowHandleOf(widget);
    const QPoint point = pointInWindow(widget, at);
    QTest::mouseMove(window, point);
    QTest::mouseClick(window, button, modifiers, point);
}

// Keys go to the window the user looks at; its focus widget gets them.
inline void typeInto(QWindow* window, const QString& text)
{
    for (const QChar character : text) {
        QTest::keyClick(window, character.toLatin1());
    }
}

inline void pressKey(QWindow* window, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    QTest::keyClick(window, key, modifiers);
}

// The modal dialog or popup menu of type T that is on screen now, if any.
template <typename T> T* shownModal()
{
    if (auto* popup = qobject_cast<T*>(QApplication::activePopupWidget())) {
        return popup->isVisible() ? popup : nullptr;
    }
    if (auto* modal = qobject_cast<T*>(QApplication::activeModalWidget())) {
        return modal->isVisible() && modal->windowHandle() != nullptr &&
                       modal->windowHandle()->isExposed()
                   ? modal
                   : nullptr;
    }
    return nullptr;
}

// Runs `act` once a T is on screen, from inside whatever event loop shows it (QDialog::exec,
// QMenu::exec), as a user acts on a window that has opened. Watches for at most `timeoutMs`
// and never after it is destroyed.
template <typename T> class WhenShown final
{
public:
    explicit WhenShown(std::function<void(T&)> act, int timeoutMs = 10000)
        : m_act(std::move(act)), m_timeoutMs(timeoutMs)
    {
        m_clock.start();
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    WhenShown(const WhenShown&) = delete;
    WhenShown& operator=(const WhenShown&) = delete;

    bool ran() const { return m_ran; }

private:
    void poll()
    {
        if (T* shown = shownModal<T>()) {
            m_timer.stop();
            m_ran = true;
            m_act(*shown);
        } else if (m_clock.elapsed() > m_timeoutMs) {
            m_timer.stop();
        }
    }

    std::function<void(T&)> m_act;
    int m_timeoutMs;
    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_ran = false;
};

// Closes a dialog or popup that stays open longer than `limitMs`, so that a flow whose step
// went wrong fails on its checks instead of waiting forever inside a modal loop.
class StuckModalGuard final
{
public:
    explicit StuckModalGuard(int limitMs = 20000)
    {
        m_timer.setInterval(100);
        QObject::connect(&m_timer, &QTimer::timeout, [this, limitMs] {
            QWidget* open = QApplication::activePopupWidget();
            if (open == nullptr) {
                open = QApplication::activeModalWidget();
            }
            if (open != m_open) {
                m_open = open;
                m_since.start();
            } else if (open != nullptr && m_since.elapsed() > limitMs) {
                qWarning("closing %s left open by the test", open->metaObject()->className());
                open->close();
                m_open = nullptr;
            }
        });
        m_timer.start();
    }

private:
    QTimer m_timer;
    QWidget* m_open = nullptr;
    QElapsedTimer m_since;
};

} // namespace trellion::testing
