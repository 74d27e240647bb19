#include "engine/FileNameCodec.h"

#include "platform/Paths.h"

#include <QHash>

#include <algorithm>

namespace {

struct TwoCharCode {
    char16_t codePoint;
    const char* code;
};

constexpr TwoCharCode kTwoCharCodes[] = {
#include "engine/FileNameTable.inc"
};

constexpr QChar kEscape = QLatin1Char('@');

bool IsSafe(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_';
}

int HexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;  // the server writes and reads lower-case digits only
}

const QHash<QString, char16_t>& CodeToChar()
{
    static const QHash<QString, char16_t> table = [] {
        QHash<QString, char16_t> t;
        for (const TwoCharCode& e : kTwoCharCodes)
            t.insert(QString::fromLatin1(e.code), e.codePoint);
        return t;
    }();
    return table;
}

const char* TwoCharCodeOf(char16_t u)
{
    const auto* end = std::end(kTwoCharCodes);
    const auto* it = std::lower_bound(std::begin(kTwoCharCodes), end, u,
                                      [](const TwoCharCode& e, char16_t v) { return e.codePoint < v; });
    return it != end && it->codePoint == u ? it->code : nullptr;
}

} // namespace

QString EncodeMySqlFileName(const QString& name)
{
    QString out;
    out.reserve(name.size() * 2);
    for (QChar c : name) {
        if (IsSafe(c)) {
            out += c;
        } else if (const char* code = TwoCharCodeOf(c.unicode())) {
            out += kEscape;
            out += QLatin1String(code);
        } else {
            out += kEscape;
            out += QString::number(c.unicode(), 16).rightJustified(4, QLatin1Char('0'));
        }
    }
    return out;
}

namespace {

bool FileNameCannotHold(char16_t u)
{
    return u == u'/' || u == u'\\' || u < 0x20;
}

// keepUnsafe: a code standing for a character no file name holds is kept as it stands.
QString Decode(const QString& name, bool keepUnsafe)
{
    // One pass from the left, as the server reads the name: each "@" takes the code right after
    // it, so "@0040005b" is "@" followed by "005b".
    QString out;
    out.reserve(name.size());
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n;) {
        if (name[i] != kEscape) {
            out += name[i++];
            continue;
        }
        if (i + 2 < n) {
            const auto found = CodeToChar().constFind(name.mid(i + 1, 2));
            if (found != CodeToChar().constEnd() && !(keepUnsafe && FileNameCannotHold(*found))) {
                out += QChar(*found);
                i += 3;
                continue;
            }
        }
        if (i + 4 < n) {
            int value = 0;
            bool hex = true;
            for (int k = 1; k <= 4 && hex; ++k) {
                const int digit = HexValue(name[i + k]);
                hex = digit >= 0;
                value = value * 16 + digit;
            }
            if (hex && !(keepUnsafe && FileNameCannotHold(char16_t(value)))) {
                out += QChar(char16_t(value));
                i += 5;
                continue;
            }
        }
        out += name[i++];  // not a code: keep the "@" as it stands
    }
    return out;
}

} // namespace

QString DecodeMySqlFileName(const QString& name)
{
    return platform::ShownPath(Decode(name, false));
}

QString MySqlNameForLog(const QString& name)
{
    // A backslash is written doubled, so that no name shows as another's written out: r<TAB>b
    // shows as r\tb, a name of a backslash and a "t" as r\\tb.
    QString out;
    for (QChar c : Decode(name, false)) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c.unicode() == 0)
            out += QStringLiteral("\\0");
        else if (c.unicode() < 0x20)
            out += QStringLiteral("\\x") + QString::number(c.unicode(), 16).rightJustified(2, QLatin1Char('0'));
        else
            out += c;
    }
    // A byte that is no part of a UTF-8 character, as every text for people shows it (\xNN).
    return platform::ShownPath(out);
}

QString MySqlNameForFile(const QString& name)
{
    const QString decoded = Decode(name, true);
    return platform::ShownPath(decoded == QLatin1String(".") || decoded == QLatin1String("..") ? name : decoded);
}

QString IdentifierForLog(const QString& identifier)
{
    return MySqlNameForLog(EncodeMySqlFileName(identifier));
}
