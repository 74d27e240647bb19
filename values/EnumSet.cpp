#include "values/EnumSet.h"

namespace values {

QString EnumText(quint64 index, const QStringList& members)
{
    if (index == 0 || index > quint64(members.size()))
        return {};
    return members[qsizetype(index - 1)];
}

QString SetText(quint64 mask, const QStringList& members)
{
    QString text;
    bool first = true;
    for (qsizetype i = 0; i < 64 && i < members.size(); ++i) {
        if (!(mask & (quint64(1) << i)))
            continue;
        if (!first)
            text += QLatin1Char(',');
        first = false;
        text += members[i];
    }
    return text;
}

} // namespace values
