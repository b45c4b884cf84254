#pragma once
// The moment a window has painted itself for the first time, as the start-up
// benchmark's children report it to their parent: the monotonic clock in
// nanoseconds, eight bytes on a pipe the parent handed down.
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <ctime>
#include <unistd.h>

//! The clock both sides of the pipe read: monotonic, in nanoseconds.
inline qint64 FirstPaintClockNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

//! Watches the first paint inside Window; once that paint pass has ended
//! (the next turn of the event loop) writes the time to Fd and quits the
//! event loop.
class TFirstPaintReporter final : public QObject
{
public:
    TFirstPaintReporter(QWidget &Window, int Fd) : QObject(&Window), m_window(Window), m_fd(Fd)
    {
        // The window itself gets no paint event where its children cover it.
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject *Watched, QEvent *Event) override
    {
        if (Event->type() == QEvent::Paint && !m_seen && Watched->isWidgetType()
            && static_cast<QWidget *>(Watched)->window() == &m_window) {
            m_seen = true;
            // One pass paints every widget of the window.
            QTimer::singleShot(0, this, [this] { Report(); });
        }
        return QObject::eventFilter(Watched, Event);
    }

private:
    void Report()
    {
        const qint64 ns = FirstPaintClockNs();
        if (::write(m_fd, &ns, sizeof ns) != sizeof ns)
            ::_exit(3);
        ::close(m_fd);
        QCoreApplication::exit(0); // quit() would ask the windows, which may refuse
    }

    QWidget &m_window;
    int m_fd;
    bool m_seen = false;
};
