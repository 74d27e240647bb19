#pragma once
// The message that ends a save. After what the save did and where it wrote comes one line that
// counts the tables of each group ("5 table(s) saved whole, 2 saved in part, 0 not saved."), and
// what the save found of other processes where that warns (a process that began to lock or write a
// file of the folder it read, a file that changed), then every table that was not saved whole,
// named with its reasons under its group, the worst first: not saved (and the database folders that
// could not be read), saved in part, created without its keys or under another engine, saved with
// warnings; then every view not made, with its reasons, and every trigger not made (one of its
// table's reasons where its table was saved, else on its own). The replacements a server needed
// follow, one line for each with the tables it touched: what the user must act on comes before what
// only informs, and a replacement made for twenty tables is said once, not twenty times (a table
// whose only warning is a replacement is counted with the warnings and named there). Last comes
// what the save could not make sure of where that only informs (processes that could not be looked
// at, of which the lock list showed nothing).

#include "engine/Records.h"
#include "jobs/JobServices.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// A dialog's section: heading, then its first entries one a line, then how many more the log names.
QString NamedTables(const QString& heading, const QStringList& entries);

// The step that replaces collation, one MariaDB lacks, by standIn in every file of a script save
// before a load into MariaDB, as the help gives it: a command run in the save's folder.
QString CollationStep(const QString& collation, const QString& standIn);

// Where a save of files wrote (folder, as the system writes paths) and, for SQL scripts, the order
// that loads them: a view is made only after whatever it reads, of any database. mariaDbObjects:
// the scripts make views or triggers by MariaDB's own statements (a MariaDB folder's), which load
// into MariaDB alone.
QString FilesWrittenWhere(const QString& folder, bool scripts, bool mariaDbObjects = false);

class SaveReport {
public:
    // What became of a table, as the message groups it, the worst first.
    enum Group { NotSaved, SavedInPart, LesserDefinition, Warned, Whole, GroupCount };
    // A table's group follows its rows first: none of them written is not saved, some of them
    // saved in part; only a table that left out none of its rows is grouped by what else befell it.
    static Group GroupOf(TableOutcome outcome, const QStringList& reasons, RowsLeftOut leftOut = RowsLeftOut::None);
    // How the log names a table of the group ("Table saved in part: "); empty for Whole, which the
    // log does not name.
    static QString LogHeading(Group group);

    void Clear();
    // A table of the save, with its reasons; label is the table as the user finds it where it was
    // written ("shop1.customers"). A table saved whole is only counted. Returns its group.
    Group AddTable(const QString& label, TableOutcome outcome, const QStringList& reasons,
                   RowsLeftOut leftOut = RowsLeftOut::None);
    // The tables counted in the group so far.
    qsizetype Count(Group group) const { return m_counts[group]; }
    // A line naming a database the save wrote into a server, and under which name; they follow
    // the line that says where the save wrote.
    void AddDatabase(const QString& line);
    // A database folder chosen for the repair that could not be read ("db: why"): none of its
    // tables was saved, so it is named with the tables not saved.
    void AddUnreadDatabase(const QString& entry);
    bool NamesDatabases() const { return !m_databases.isEmpty(); }
    // The views and triggers of a database the save saved and did not save (a trigger not saved
    // is named on its table).
    void AddViewsAndTriggers(int viewsSaved, int triggersSaved, int triggersNotSaved);
    // A view the save did not make, with why; label as AddTable's ("shop1.v_orders").
    void AddViewNotSaved(const QString& label, const QString& reason);
    // A view the save made that fails where it is read (its definer has no account on the
    // server), with why; label as AddTable's.
    void AddViewWarned(const QString& label, const QString& reason);
    // A trigger the save did not make whose table is not in the save (unticked, unread) to name
    // it on; label as AddTable's.
    void AddTriggerNotSaved(const QString& label, const QString& reason);
    // A table, view, trigger or foreign key a script save wrote that one kind of server the script is
    // for cannot make (what: "table t", "view v", "trigger tr", "foreign key fk", as label names
    // it), with which kind and why.
    void AddMadeByOneKind(const QString& what, const QString& reason);
    // A collation MariaDB lacks that the statement of what names in a script save (what as
    // AddMadeByOneKind's), and the nearest MariaDB has: the section names it once, with the objects
    // that name it and the step that replaces it before a load into MariaDB.
    void AddCollationMariaDbLacks(const QString& collation, const QString& standIn, const QString& what);
    // Whether the save counted any view or trigger saved.
    bool SavedViewsOrTriggers() const { return m_nViewsSaved + m_nTriggersSaved > 0; }

    // What the save found of other processes writing the folder it read, and what it could not make
    // sure of: that processes which could not be looked at may write there (empty: nothing). Where
    // that warns (a process found, a file changed) it is said plainly after the counts and the save
    // ends with warnings at best; else it is one line last, which only informs.
    void SetUnseenWriters(const QString& text, bool warns)
    {
        m_unseenWriters = text;
        m_bUnseenWritersWarn = warns;
    }

    // The accounts the saved views and triggers run as (each once), and how many name none, which
    // run as the account that makes them: the saving account, or for scripts whoever loads them.
    // A script save names the accounts, to be made before its scripts are loaded.
    void SetDefiners(const QStringList& accounts, int withoutDefiner, bool scripts);

    // A file that keeps what the save did not create (a server's refusals, texts left out), which
    // the message names last but for the replacements.
    void AddKeptFile(const QString& path);

    // headline: whether the save completed or was stopped; where: where it wrote ("Written into
    // ...", "The files are in ..."), followed by the databases' lines; then the counts and groups.
    QString Text(const QString& headline, const QString& where) const;
    // The kind of the save's end: any table that failed, or database folder not read, is an error.
    SaveResultKind Kind(bool stopped) const;

    // Tables a section or a replacement names one by one; past it the log names the rest.
    static constexpr qsizetype kTablesNamed = 200;

private:
    QStringList m_groups[GroupCount];  // the named tables of each group
    qsizetype m_counts[GroupCount] = {};
    QList<QPair<QString, QStringList>> m_replacements;  // reason, the tables it touched
    QStringList m_databases;
    QStringList m_unreadDatabases;
    QStringList m_viewsNotSaved;
    QStringList m_viewsWarned;
    QStringList m_triggersNotSaved;
    QStringList m_madeByOneKind;
    struct CollationLacked {
        QString collation;
        QString standIn;
        QStringList named;  // "table mt.t", "view mt.v", "trigger mt.tr"
    };
    QList<CollationLacked> m_collationsLacked;
    QStringList m_keptFiles;
    QString m_unseenWriters;
    bool m_bUnseenWritersWarn = false;
    QString m_definers;  // the line SetDefiners makes
    int m_nViewsSaved = 0;
    int m_nTriggersSaved = 0;
    int m_nTriggersNotSaved = 0;
    bool m_bAnyDamaged = false;  // a table's outcome is Damaged: a warning
    bool m_bAnyFailed = false;
};
