// Test entry of the window areas: a widget application (offscreen), so dialogs and windows can
// be made, and cross-thread calls have a GUI thread to go to. Qt's warnings about widgets touched
// from another thread fail the test that caused them.
#include <QApplication>

#include "tests/support/Fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {

void FailOnThreadWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    const QByteArray text = message.toLocal8Bit();
    std::fprintf(stderr, "%s\n", text.constData());
    const bool crossThread = message.contains(QLatin1String("thread"), Qt::CaseInsensitive)
        && (message.contains(QLatin1String("widget"), Qt::CaseInsensitive)
            || message.contains(QLatin1String("different thread"), Qt::CaseInsensitive)
            || message.contains(QLatin1String("Cannot create children"), Qt::CaseInsensitive)
            || message.contains(QLatin1String("Timers cannot"), Qt::CaseInsensitive));
    if (type != QtDebugMsg && type != QtInfoMsg && crossThread)
        ADD_FAILURE() << "Qt warned about a cross-thread use: " << text.constData();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(FailOnThreadWarnings);
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::RemoveWorkFoldersOfPassedTests();
    return RUN_ALL_TESTS();
}
