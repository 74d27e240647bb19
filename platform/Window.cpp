#include "platform/Window.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace platform {

LRESULT SendMessage(WindowTarget* target, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!target)
        return 0;
    if (target->thread() == QThread::currentThread())
        return target->OnMessage(msg, wParam, lParam);
    LRESULT result = 0;
    // Blocking: the sender waits while the window reads the shared state, which is what keeps
    // the unlocked sharing between the worker and the window safe.
    QMetaObject::invokeMethod(
        target, [&] { result = target->OnMessage(msg, wParam, lParam); }, Qt::BlockingQueuedConnection);
    return result;
}

void RunOnGuiThread(const std::function<void()>& fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->thread() == QThread::currentThread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

} // namespace platform
