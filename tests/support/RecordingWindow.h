#pragma once
// A stand-in main frame for tests: records every message the engine or the worker sends, with the
// log text of each WM_RECOVERY_LOG and the table named by each WM_RECOVERY_ITEM_SAVED.

#include "core/LumivaultApp.h"
#include "core/Messages.h"
#include "platform/Window.h"

#include <QList>
#include <QStringList>

#include <functional>

namespace testsupport {

class RecordingWindow : public platform::WindowTarget {
public:
    struct Message {
        platform::UINT msg;
        platform::WPARAM wParam;
        platform::LPARAM lParam;
    };

    platform::LRESULT OnMessage(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam) override
    {
        messages.append({msg, wParam, lParam});
        if (msg == WM_RECOVERY_LOG) {
            logs.append(theApp.m_strMessage);
            if (onLog)
                onLog(theApp.m_strMessage);
        }
        if (msg == WM_RECOVERY_ITEM_SAVED)
            saved.append(theApp.m_strSaveTable);
        return 0;
    }

    int Count(platform::UINT msg) const
    {
        int n = 0;
        for (const Message& m : messages)
            n += m.msg == msg ? 1 : 0;
        return n;
    }

    QList<Message> messages;
    QStringList logs;
    QStringList saved;
    // Called with each log line as it comes, while the sender waits: a test acts at a chosen step.
    std::function<void(const QString& line)> onLog;
};

} // namespace testsupport
