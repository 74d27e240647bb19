// How long a script save of many tables takes when their names meet, beside the same number of
// tables whose names are all apart.
//
//     build/tools/bench/name_collision_bench [tables] [rounds]      (defaults 10000 and 3)
//
// Each folder holds one database of that many copies of a small MyISAM table of the fixture
// mariadb-10.11.19-generated-16k, named in one of three ways:
//   apart      t00000, t00001, ...: every file and SQL name its own;
//   file-name  "a" and three of the backslash and the control characters, as a server before 5.1
//              kept them: every file name is a___ (numbered a____2, a____3, ...), every SQL name
//              its own;
//   letter     one word in every mix of letter case: every file name and every SQL name meets the
//              others (numbered aaaaaaaaaaaaaa1, ...).
// Printed: the medians of the rounds, of reading the definitions and of the save, and the save's
// time over the time of the names apart. Then the names a save into a server plans for as many
// databases, on a server that holds as many: names apart, and every one the same.

#include "core/LumivaultApp.h"
#include "engine/MySqlRepair.h"
#include "sqlout/ServerText.h"
#include "tests/support/Fixtures.h"
#include "tests/support/ReadDefinitions.h"
#include "tests/support/RecordingWindow.h"
#include "tests/support/ScriptSave.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const char* const kFixture = "mariadb-10.11.19-generated-16k";
const char* const kSource = "fixdb/t_myisam";

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The name of table i in each way.
QByteArray ApartName(int i) { return QByteArray("t") + QByteArray::number(i).rightJustified(5, '0'); }

QByteArray FileNameMeetingName(int i)
{
    // The backslash and 0x01 to 0x1F: 32 bytes that all become "_" in an output file's name.
    const auto byte = [](int k) { return k == 0 ? '\\' : char(k); };
    return QByteArray("a") + byte(i % 32) + byte(i / 32 % 32) + byte(i / 1024 % 32);
}

QByteArray LetterCaseName(int i)
{
    QByteArray name(14, 'a');
    for (int bit = 0; bit < name.size(); ++bit)
        if (i >> bit & 1)
            name[bit] = 'A';
    return name;
}

// A data folder (with '/') whose database "bench" holds tables copies of the source, named by name.
QString MakeFolder(const QString& root, const QString& fixture, const char* kind, int tables, QByteArray (*name)(int))
{
    const QString folder = root + QLatin1Char('/') + QLatin1String(kind) + QLatin1Char('/');
    QDir().mkpath(folder + QStringLiteral("bench"));
    QFile::copy(fixture + QStringLiteral("/datadir/ibdata1"), folder + QStringLiteral("ibdata1"));
    const QByteArray database = QFile::encodeName(folder + QStringLiteral("bench/"));
    for (const char* ext : {".frm", ".MYD", ".MYI"}) {
        const QByteArray bytes = ReadAll(fixture + QStringLiteral("/datadir/") + QLatin1String(kSource) + QLatin1String(ext));
        if (bytes.isEmpty())
            return {};
        for (int i = 0; i < tables; ++i)
            if (!testsupport::WriteRawFile(database + name(i) + ext, bytes))
                return {};
    }
    return folder;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures {
    double read = 0;  // seconds
    double save = 0;
    int tables = 0;
    int scripts = 0;
    int numbered = 0;  // log lines of names numbered
};

Figures Save(const QString& folder, const QString& work, int rounds)
{
    MySqlRepair& repair = *theApp.m_pRepair;
    std::vector<double> reads;
    std::vector<double> saves;
    Figures f;
    for (int r = 0; r < rounds; ++r) {
        testsupport::RecordingWindow window;
        repair.m_hWndMain = &window;
        QElapsedTimer timer;
        timer.start();
        testsupport::ReadFolderDefinitions(folder, {QStringLiteral("bench")});
        reads.push_back(timer.nsecsElapsed() / 1e9);
        const QString dest = work + QStringLiteral("/out-%1/").arg(r);
        QDir(dest).removeRecursively();
        QDir().mkpath(dest);
        timer.start();
        testsupport::SaveAllAsScripts(repair, dest);
        saves.push_back(timer.nsecsElapsed() / 1e9);
        f.tables = repair.m_listDatabases.empty() ? 0 : int(repair.m_listDatabases.front()->listTables.size());
        f.scripts = int(QDir(dest + QStringLiteral("bench")).entryList({QStringLiteral("*.sql")}, QDir::Files).size());
        f.numbered = int(std::count_if(window.logs.begin(), window.logs.end(), [](const QString& line) {
            return line.contains(QLatin1String(": the name ")) && line.contains(QLatin1String(" is another table's"));
        }));
        repair.m_hWndMain = nullptr;
        repair.ResetRecoveredData();
        QDir(dest).removeRecursively();
    }
    f.read = Median(reads);
    f.save = Median(saves);
    return f;
}

// The median time of planning the names of sources on a server that holds existing.
double PlanTime(const QStringList& sources, const QStringList& existing, int rounds)
{
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer timer;
        timer.start();
        const QList<servertext::PlannedName> plan = servertext::PlanDatabaseNames(sources, existing, true);
        times.push_back(timer.nsecsElapsed() / 1e9);
        if (plan.size() != sources.size())
            return -1;
    }
    return Median(times);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int tables = argc > 1 ? std::clamp(QByteArray(argv[1]).toInt(), 1, 16384) : 10000;
    const int rounds = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 3;
    QString why;
    const QString fixture = testsupport::UnpackFixture(QLatin1String(kFixture), &why);
    if (fixture.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(why));
        return 2;
    }
    const QString work = testsupport::FreshWorkFolder(QStringLiteral("name-collision-bench"));
    const struct {
        const char* kind;
        QByteArray (*name)(int);
    } ways[] = {{"apart", ApartName}, {"file-name", FileNameMeetingName}, {"letter", LetterCaseName}};

    std::printf("%d tables, medians of %d rounds\n", tables, rounds);
    std::printf("%-10s %7s %8s %9s %11s %11s %9s\n", "names", "tables", "scripts", "numbered", "definitions", "save",
                "/ apart");
    double apart = 0;
    for (const auto& way : ways) {
        const QString folder = MakeFolder(work, fixture, way.kind, tables, way.name);
        if (folder.isEmpty()) {
            std::fprintf(stderr, "cannot make the %s folder under %s\n", way.kind, qPrintable(work));
            return 2;
        }
        const Figures f = Save(folder, work, rounds);
        if (apart == 0)
            apart = f.save;
        std::printf("%-10s %7d %8d %9d %9.2f s %9.2f s %9.2f\n", way.kind, f.tables, f.scripts, f.numbered, f.read, f.save,
                    f.save / apart);
        std::fflush(stdout);
        QDir(folder).removeRecursively();
    }

    QStringList distinct;
    QStringList same;
    QStringList existing;
    for (int i = 0; i < tables; ++i) {
        distinct << QString::fromLatin1(ApartName(i));
        same << QStringLiteral("shop");
        existing << QStringLiteral("shop") + (i ? QString::number(i) : QString());
    }
    const double planApart = PlanTime(distinct, existing, rounds);
    const double planSame = PlanTime(same, existing, rounds);
    std::printf("\n%d database names planned on a server that holds %d (shop, shop1, ...)\n", tables, tables);
    std::printf("%-10s %9.4f s\n%-10s %9.4f s %9.2f\n", "apart", planApart, "all shop", planSame, planSame / planApart);
    return 0;
}
