/*
 * Starts Qt, then theApp. When InitInstance fails, ExitInstance's code is returned; otherwise the
 * event loop's code is returned after ExitInstance runs.
 */
#include "core/LumivaultApp.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lumivault"));
    if (!theApp.InitInstance())
        return theApp.ExitInstance();
    const int rc = QApplication::exec();
    theApp.ExitInstance();
    return rc;
}
