#pragma once
// The log pane "Log Report": every line the program reports, in a list along the bottom of the
// main window. Save Log writes it as UTF-16LE, each line followed by CR LF, without a byte-order mark.

#include <QDockWidget>
#include <QListWidget>

class COutputList : public QListWidget {
    Q_OBJECT
public:
    using QListWidget::QListWidget;
};

class CLogWindow : public QDockWidget {
    Q_OBJECT
public:
    explicit CLogWindow(QWidget* parent = nullptr);
    void AddLine(QString line);
    QString& GetLogText(QString& text) const;
    void ClearLog();
    // False, with the reason in *why, when the file cannot be written.
    bool SaveLog(QString path, QString* why = nullptr) const;

    COutputList m_wndList;
};
