#pragma once
// A stand-in main frame for tests: records every message the engine or the worker sends, with the
// log text of each WM_RECOVERY_LOG.

#include "app/core/LumivaultApp.h"
#include "app/core/Messages.h"
#include "platform/Window.h"

#include <QList>
#include <QStringList>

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
        if (msg == WM_RECOVERY_LOG)
            logs.append(theApp.m_strMessage);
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
};

} // namespace testsupport
