#pragma once
// Window handles and synchronous messages between the worker threads and the main window.
// A WindowTarget lives on the thread that created it (the GUI thread for real windows).
// SendMessage from that thread calls OnMessage directly; from any other thread it runs OnMessage
// on the target's thread and waits for its result, as Windows' SendMessage does.

#include <QObject>
#include <QtGlobal>

#include <cstdint>
#include <functional>

namespace platform {

using UINT = quint32;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

inline constexpr UINT WM_USER = 0x0400;

class WindowTarget : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};

LRESULT SendMessage(WindowTarget* target, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

// Runs fn on the GUI thread (the thread of the QCoreApplication) and returns when it has run.
// Without an application object, or when called on the GUI thread, fn runs directly.
void RunOnGuiThread(const std::function<void()>& fn);

template <typename Result>
Result RunOnGuiThreadFor(const std::function<Result()>& fn)
{
    Result result{};
    RunOnGuiThread([&] { result = fn(); });
    return result;
}

} // namespace platform

using HWND = platform::WindowTarget*;
