#pragma once
// A picture of a window for a person to look at, taken when LUMIVAULT_SCREENSHOT_DIR names a
// folder: named after what it shows and the screen it was shown on (its size and scale), so that
// runs on several screens keep theirs side by side.

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QString>
#include <QWidget>

namespace testsupport {

inline void Shoot(QWidget* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("LUMIVAULT_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    // As the user sees it: laid out, once the events of its showing have been handled.
    QApplication::processEvents();
    const QSize screen = window->screen()->size();
    window->grab().save(QStringLiteral("%1/%2-%3x%4-scale-%5.png")
                            .arg(folder, name)
                            .arg(screen.width())
                            .arg(screen.height())
                            .arg(qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"))));
}

} // namespace testsupport
