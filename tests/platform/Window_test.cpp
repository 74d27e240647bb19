// Synchronous messages between the worker and the window thread: the worker waits while the
// window runs, and the window's answer comes back as the result.
#include "platform/Window.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

class RecordingTarget : public platform::WindowTarget {
  public:
    platform::LRESULT OnMessage(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam) override
    {
        ranOn = QThread::currentThread();
        lastMsg = msg;
        return platform::LRESULT(wParam) + lParam * 10;
    }
    QThread* ranOn = nullptr;
    platform::UINT lastMsg = 0;
};

// Runs work on a new thread while this (the application's) thread keeps its event loop going.
void RunOnWorker(const std::function<void()>& work)
{
    QThread* worker = QThread::create(work);
    QEventLoop loop;
    QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    worker->wait();
    delete worker;
}

TEST(Window, SendMessageFromAWorkerRunsOnTheTargetsThread)
{
    RecordingTarget target;
    platform::LRESULT result = 0;
    QThread* sender = nullptr;
    RunOnWorker([&] {
        sender = QThread::currentThread();
        result = platform::SendMessage(&target, platform::WM_USER + 106, 3, 4);
        // Synchronous: the window has run before the worker goes on.
        EXPECT_EQ(target.lastMsg, platform::WM_USER + 106);
    });
    EXPECT_EQ(result, 43);
    EXPECT_EQ(target.ranOn, QCoreApplication::instance()->thread());
    EXPECT_NE(target.ranOn, sender);
}

TEST(Window, SendMessageOnTheTargetsOwnThreadIsADirectCall)
{
    RecordingTarget target;
    // No event loop runs here: a queued call would never return.
    EXPECT_EQ(platform::SendMessage(&target, 1, 7, 0), 7);
    EXPECT_EQ(target.ranOn, QThread::currentThread());
    EXPECT_EQ(platform::SendMessage(nullptr, 1, 7, 0), 0);
}

TEST(Window, RunOnGuiThreadBlocksUntilTheWorkIsDone)
{
    std::atomic<QThread*> ranOn{nullptr};
    int answer = 0;
    RunOnWorker([&] {
        answer = platform::RunOnGuiThreadFor<int>([&] {
            ranOn = QThread::currentThread();
            return 6 * 7;
        });
    });
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(ranOn.load(), QCoreApplication::instance()->thread());

    ranOn = nullptr;
    platform::RunOnGuiThread([&] { ranOn = QThread::currentThread(); });
    EXPECT_EQ(ranOn.load(), QThread::currentThread()) << "on the GUI thread it runs at once";
}

} // namespace
