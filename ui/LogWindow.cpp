/*
 * Keeps the program's report lines in a dockable list. New lines are selected and scrolled into
 * view. The text comes out CR LF joined for copying, or written to disk as UTF-16LE through
 * QSaveFile, so a failed save leaves an existing file as it was.
 */
#include "ui/LogWindow.h"

#include "ui/MessageDialogs.h"

#include <QSaveFile>

CLogWindow::CLogWindow(QWidget* parent) : QDockWidget(QStringLiteral("Log Report"), parent)
{
    setObjectName(QStringLiteral("LogReport"));
    setAllowedAreas(Qt::AllDockWidgetAreas);
    m_wndList.setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_wndList.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_wndList.setUniformItemSizes(true);
    setWidget(&m_wndList);
}

// Selecting and scrolling to the new line keeps the latest report visible.
void CLogWindow::AddLine(QString line)
{
    m_wndList.addItem(line);
    QListWidgetItem* item = m_wndList.item(m_wndList.count() - 1);
    m_wndList.setCurrentItem(item);
    m_wndList.scrollToItem(item);
}

QString& CLogWindow::GetLogText(QString& text) const
{
    text.clear();
    for (int i = 0; i < m_wndList.count(); ++i)
        text += m_wndList.item(i)->text() + QStringLiteral("\r\n");
    return text;
}

// The header line is put back at once, so a cleared log is never empty.
void CLogWindow::ClearLog()
{
    m_wndList.clear();
    m_wndList.addItem(strings::kLogHeader);
}

bool CLogWindow::SaveLog(QString path, QString* why) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (why)
            *why = file.errorString();
        return false;
    }
    QByteArray bytes;
    for (int i = 0; i < m_wndList.count(); ++i) {
        const QString line = m_wndList.item(i)->text();
        // Low byte then high byte of each UTF-16 unit gives little-endian order. For example, 'A'
        // (0x0041) is written 41 00.
        for (const QChar c : line) {
            bytes.append(char(c.unicode() & 0xFF));
            bytes.append(char(c.unicode() >> 8));
        }
        bytes.append("\x0D\x00\x0A\x00", 4);
    }
    file.write(bytes);
    // The data reaches the target path only when commit succeeds; otherwise the error is returned
    // through why.
    if (!file.commit()) {
        if (why)
            *why = file.errorString();
        return false;
    }
    return true;
}
