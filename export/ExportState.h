#pragma once
// What the tabular export keeps while it writes one table: the open CSV or HTML file, the XLS
// workbook being filled, the columns of the header, and the problems to report when the table ends.

#include "export/biff/WorkbookFile.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

struct TableInformation;

struct ExportState {
    quint8 target = 0;
    TableInformation* table = nullptr;
    QStringList columnNames;  // the header: every column but the key's prefix copies

    // The current file: its path, whether it is open, and its rows so far.
    QString path;
    QFile file;
    bool fileFailed = false;  // the file could not be created or a write failed (logged)
    qint64 rowsLost = 0;      // rows of the current file that did not reach it

    int codePage = 65001;
    // CSV and HTML rows wait here and go to the file in large writes; a failed write loses
    // exactly the rows it carried.
    QByteArray pending;
    qint64 pendingRows = 0;

    YExcel::WorkbookFile workbook;
    qint64 rowsInWorkbook = 0;

    // Per table, reported when it ends.
    qint64 charactersDropped = 0;  // CSV: characters the code page cannot hold
    qint64 textsCut = 0;           // XLS: texts longer than a cell holds
};
