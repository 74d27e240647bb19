#pragma once
// Names handed out one at a time, each apart from every name handed out or kept before: a name
// already taken gets a number, base, separator and n for the first n from the first number on that
// is free. Names compare without regard to letter case unless told otherwise, so that the output
// stays whole where case is not told apart (a file system that ignores it, a server that folds it).
//
// Each plain name remembers the number its last numbered form took, and the next one begins after
// it: n names that all meet take time in proportion to n, not to its square.

#include <QHash>
#include <QString>

#include <functional>

class NameNumbering {
public:
    // Numbered forms read base + separator + n, from n = firstNumber on: "shop_2" ("_", 2) for
    // file names, "shop1" ("", 1) as a server numbers a database whose name it holds already.
    explicit NameNumbering(QString separator = QStringLiteral("_"), int firstNumber = 2,
                           Qt::CaseSensitivity cs = Qt::CaseInsensitive);

    // Whether name is taken.
    bool Holds(const QString& name) const;
    // The name that took name's place (as it was taken, in its own case); empty when none did.
    QString Holder(const QString& name) const;
    // Takes name as it stands; false when it was taken already (it then stays its first taker's).
    bool Keep(const QString& name);
    // Takes and returns the first of form(name), form(numbered name), ... that is free (name and
    // its numbered forms as they stand when form is empty). Numbered forms that form makes alike
    // share one count, so that names that meet only once formed are numbered in turn too.
    // *number, when given, is set to the number of the form taken, 0 for the name itself.
    QString Take(const QString& name, const std::function<QString(const QString&)>& form = {}, int* number = nullptr);

private:
    QString Key(const QString& name) const { return m_cs == Qt::CaseInsensitive ? name.toLower() : name; }

    QString m_separator;
    int m_firstNumber;
    Qt::CaseSensitivity m_cs;
    QHash<QString, QString> m_taken;  // key -> the name taken
    QHash<QString, int> m_next;       // key of a plain name -> the number its next numbered form tries
};
