/*
 * A hand-run dump: each .frm named in the comma-separated FRM_DUMP variable is parsed with
 * ReadFrmTableBytes, its rebuilt definition and file details are printed, then every log line is
 * printed. With the variable unset the test reads nothing and passes.
 */
#include "FrmWalk.h"
#include "engine/FrmFormat.h"
#include "ShowCreate.h"
#include <QFile>
#include <gtest/gtest.h>
TEST(Scratch, Dump)
{
    const QStringList paths = qEnvironmentVariable("FRM_DUMP").split(QLatin1Char(','), Qt::SkipEmptyParts);
    frmtest::RecordingWindow w;
    theApp.m_pRepair->m_hWndMain = &w;
    for (const QString& p : paths) {
        QFile f(p);
        if (!f.open(QIODevice::ReadOnly)) continue;
        MySqlInfo info;
        const QByteArray b = f.readAll();
        // The 24-bit value at offset 51 selects the source kind; 100000 or more counts as MariaDB.
        theApp.m_bSourceMariaDb = frm::ByteView(b).LE24(51) >= 100000;
        bool ok = theApp.m_pRepair->ReadFrmTableBytes(b, p, &info);
        std::cout << "== " << p.toStdString() << " ok=" << ok << "\n";
        if (ok) {
            const TableInformation& t = *info.listTables[0];
            std::cout << frmtest::ShowCreateLines(t).join(QLatin1Char('\n')).toStdString() << "\n) ENGINE=" << t.strEngineName.toStdString()
                      << " engine=" << t.strEngine.toStdString() << " files=" << t.arrDataFiles.join(QLatin1Char(' ')).toStdString() << " " << t.strDataFile.toStdString()
                      << " comment=" << t.strComment.toStdString() << "\n" << t.strPartitionText.toStdString() << "\n";
        }
    }
    for (auto& l : w.logs) std::cout << "LOG " << l.toStdString() << "\n";
    // Cleared so later tests do not message this destroyed window.
    theApp.m_pRepair->m_hWndMain = nullptr;
}
