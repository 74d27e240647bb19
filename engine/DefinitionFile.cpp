// The key=value files of views and triggers, read as their server reads them.

#include "engine/DefinitionFile.h"

#include "core/LumivaultApp.h"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <span>

namespace definitionfile {

namespace {

// How the server reads a key's value.
enum class Type {
    Text,     // the line as it stands
    Escaped,  // the line, unescaped
    Number,   // a number, read from the value's start over blanks and digits
    Stamp,    // nineteen bytes, then the line break
    Texts,    // quoted items, escaped, parted by one blank
    Numbers,  // numbers parted by blanks
};

struct Key {
    QByteArrayView name;
    Type type = Type::Text;
};

// The keys of a trigger file, in the order the server writes and first looks for them. MySQL
// before 5.7 knows all but created=.
constexpr Key kTriggerKeys[] = {
    {"triggers", Type::Texts},         {"sql_modes", Type::Numbers},           {"definers", Type::Texts},
    {"client_cs_names", Type::Texts},  {"connection_cl_names", Type::Texts},   {"db_cl_names", Type::Texts},
    {"created", Type::Numbers},
};
constexpr qsizetype kSqlModesKey = 1;
constexpr qsizetype kMySqlBefore57TriggerKeys = 6;

// The keys of a view file, MariaDB's. It escapes the definer as it does the query.
constexpr Key kMariaDbViewKeys[] = {
    {"query", Type::Escaped},         {"md5", Type::Text},
    {"updatable", Type::Number},      {"algorithm", Type::Number},
    {"definer_user", Type::Escaped},  {"definer_host", Type::Escaped},
    {"suid", Type::Number},           {"with_check_option", Type::Number},
    {"timestamp", Type::Stamp},       {"create-version", Type::Number},
    {"source", Type::Escaped},        {"client_cs_name", Type::Text},
    {"connection_cl_name", Type::Text}, {"view_body_utf8", Type::Escaped},
    {"mariadb-version", Type::Number},
};
constexpr std::size_t kDefinerUserKey = 4;
constexpr std::size_t kDefinerHostKey = 5;

// MySQL's: all but MariaDB's version, the definer kept as it stands.
constexpr std::array<Key, std::size(kMariaDbViewKeys) - 1> MySqlViewKeys()
{
    std::array<Key, std::size(kMariaDbViewKeys) - 1> keys{};
    for (std::size_t k = 0; k < keys.size(); ++k)
        keys[k] = {kMariaDbViewKeys[k].name, k == kDefinerUserKey || k == kDefinerHostKey ? Type::Text : kMariaDbViewKeys[k].type};
    return keys;
}
constexpr auto kMySqlViewKeys = MySqlViewKeys();
// MariaDB reads a view file's timestamp alone before the rest, passing over every other line.
constexpr Key kTimestampKey[] = {{"timestamp", Type::Stamp}};

// The timestamp's bytes, without its line break.
constexpr qsizetype kTimestampBytes = 19;
// The most digits a number is read with; one more is a value the server does not read.
constexpr qsizetype kMostDigits = 20;

// What the file holds that a reader does not read, as a clause after "holds", named in the value
// of key where one is given: "holds \t in triggers=, an escape its server does not read".
QString Holds(const QString& what, QByteArrayView key, const QString& because)
{
    QString text = QStringLiteral("holds ") + what;
    if (!key.isEmpty())
        text += QStringLiteral(" in ") + QString::fromLatin1(key.data(), key.size()) + QLatin1Char('=');
    return text + QStringLiteral(", ") + because;
}

// A byte after a backslash as people read it: "\t", or the byte's number where it is no printable
// character.
QString EscapeShown(char c)
{
    const uchar u = uchar(c);
    if (u > 0x20 && u < 0x7F)
        return QLatin1Char('\\') + QString(QLatin1Char(c));
    return QStringLiteral("a backslash before byte 0x") + QStringLiteral("%1").arg(u, 2, 16, QLatin1Char('0')).toUpper();
}

// Unescaped, the first fault named in key's value as one who does not read it.
QByteArray Unescape(QByteArrayView escaped, QByteArrayView key, QString* unread, const QString& who = QStringLiteral("its server"))
{
    QByteArray out;
    out.reserve(escaped.size());
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (c != '\\') {
            out.append(c);
            continue;
        }
        if (i + 1 == escaped.size()) {
            if (unread && unread->isEmpty())
                *unread = Holds(QStringLiteral("a lone backslash at the end of a value"), key, QStringLiteral("which %1 does not read").arg(who));
            out.append(c);
            continue;
        }
        const char next = escaped[++i];
        switch (next) {
        case '\\': out.append('\\'); break;
        case 'n': out.append('\n'); break;
        case '0': out.append('\0'); break;
        case 'z': out.append('\x1a'); break;
        case '\'': out.append('\''); break;
        default:
            if (unread && unread->isEmpty())
                *unread = Holds(EscapeShown(next), key, QStringLiteral("an escape %1 does not read").arg(who));
            out.append('\\');
            out.append(next);
            break;
        }
    }
    return out;
}

// The items of a list value, read leniently: one item per quoted run, an item not closed running
// to the value's end.
QList<QByteArray> Items(QByteArrayView value, QString* unread)
{
    QList<QByteArray> items;
    QString fault;
    const auto note = [&](const QString& what) {
        if (fault.isEmpty())
            fault = Holds(what, {}, QStringLiteral("which its server does not read"));
    };
    const qsizetype n = value.size();
    if (n == 0)
        note(QStringLiteral("no list item"));
    qsizetype i = 0;
    while (i < n) {
        if (value[i] != '\'') {
            note(QStringLiteral("text outside the quotes of its list items"));
            while (i < n && value[i] != '\'')
                ++i;
            if (i == n)
                break;
        }
        qsizetype j = i + 1;
        while (j < n && value[j] != '\'')
            j += value[j] == '\\' ? 2 : 1;
        if (j >= n) {
            note(QStringLiteral("a list item not closed"));
            j = n;
        }
        items.append(Unescape(value.sliced(i + 1, std::min(j, n) - i - 1), {}, &fault));
        i = j + 1;
        if (i < n && value[i] == ' ')
            ++i;
        else if (i < n)
            note(QStringLiteral("text outside the quotes of its list items"));
    }
    if (unread)
        *unread = fault;
    return items;
}

// Whether the server's character type of latin1 reads c as a blank, as it does before a number.
bool IsBlank(char c)
{
    const uchar u = uchar(c);
    return u == ' ' || (u >= '\t' && u <= '\r') || u == 0xA0;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The file read as the server reads its bytes: one past the end reads as the NUL the server puts
// there.
class Bytes {
  public:
    explicit Bytes(QByteArrayView file) : m_file(file) {}
    char operator[](qsizetype i) const { return i < m_file.size() ? m_file[i] : '\0'; }
    qsizetype size() const { return m_file.size(); }
    QByteArrayView Slice(qsizetype from, qsizetype to) const { return m_file.sliced(from, to - from); }

    // The line break that ends the line from `from` on; -1 where a NUL or the file's end comes
    // first, as the server's search for it stops at either.
    qsizetype LineBreak(qsizetype from) const
    {
        for (qsizetype i = from; i < m_file.size(); ++i) {
            if (m_file[i] == '\n')
                return i;
            if (m_file[i] == '\0')
                return -1;
        }
        return -1;
    }

    // A number read from at as the server reads it: blanks, a sign, zeros, then up to twenty
    // digits. Where its reading stops (at itself where no digit follows the blanks and the sign),
    // and *value: all ones where it overflows, the two's complement of a negative one.
    qsizetype ReadNumber(qsizetype at, quint64* value) const
    {
        constexpr quint64 kMost = std::numeric_limits<quint64>::max();
        constexpr quint64 kMostNegative = quint64(1) << 63;
        *value = 0;
        qsizetype i = at;
        while (i < size() && IsBlank((*this)[i]))
            ++i;
        const bool negative = (*this)[i] == '-';
        if (i < size() && ((*this)[i] == '-' || (*this)[i] == '+'))
            ++i;
        bool zeros = false;
        while (i < size() && (*this)[i] == '0') {
            zeros = true;
            ++i;
        }
        quint64 v = 0;
        bool over = false;
        qsizetype digits = 0;
        for (; digits < kMostDigits && i < size() && IsDigit((*this)[i]); ++digits, ++i) {
            const quint64 d = quint64((*this)[i] - '0');
            over = over || v > (kMost - d) / 10;
            v = v * 10 + d;
        }
        if (digits == 0 && !zeros)
            return at;
        if (digits == kMostDigits && i < size() && IsDigit((*this)[i]))
            over = true;
        if (negative)
            *value = over || v > kMostNegative ? kMostNegative : quint64(0) - v;
        else
            *value = over ? kMost : v;
        return i;
    }

  private:
    QByteArrayView m_file;
};

// One reader's reading of a file: where the value it takes for each key lies, and why it reads
// nothing of the file (empty when it reads it).
struct Reading {
    struct Span {
        qsizetype start = -1;
        qsizetype end = -1;  // the line break that ends the value
    };
    std::span<const Key> keys;
    std::array<Span, std::size(kMariaDbViewKeys)> values;
    QString fault;
    // The fault is known from the reader's source alone, not asked of a server.
    bool doubt = false;

    Span Of(QByteArrayView key) const
    {
        for (qsizetype k = 0; k < qsizetype(keys.size()); ++k)
            if (keys[k].name == key)
                return values[k];
        return {};
    }
    bool Knows(QByteArrayView key) const
    {
        return std::any_of(keys.begin(), keys.end(), [&](const Key& k) { return k.name == key; });
    }
};

// The reading of the file's lines from body on, as the server's reader of definition files reads
// them: it looks for required keys (those of keys from the first it has not met on, in order,
// then one past them that no key is: MySQL 5.7 looks for one more key than its trigger file has),
// passes over comments and lines of other keys, and stops once it has met required of them; who
// names the reader in a fault. modesHook: a line "sql_modes" of four more bytes before its "=" is
// read as the SQL modes, as the server reads trigger files a bug once wrote so.
class LineReader {
  public:
    LineReader(const Bytes& file, std::span<const Key> keys, qsizetype required, bool modesHook, QString who)
        : m_file(file), m_required(required), m_modesHook(modesHook), m_who(std::move(who))
    {
        m_reading.keys = keys;
    }

    Reading Read(qsizetype body)
    {
        const Bytes& f = m_file;
        const qsizetype n = f.size();
        qsizetype ptr = body;
        qsizetype first = 0;
        qsizetype found = 0;
        const std::span<const Key> keys = m_reading.keys;
        while (ptr < n && found < m_required) {
            const qsizetype line = ptr;
            if (f[ptr] == '#') {
                const qsizetype end = f.LineBreak(ptr);
                if (end < 0)
                    return Fault(Unended(ptr, QStringLiteral("a comment line")));
                ptr = end + 1;
                continue;
            }
            qsizetype k = first;
            for (; k < m_required; ++k) {
                if (k >= qsizetype(keys.size())) {
                    if (f[ptr] == '=')
                        break;
                    continue;
                }
                const QByteArrayView name = keys[k].name;
                if (name.size() <= n - ptr && f.Slice(ptr, ptr + name.size()) == name
                    && (name.size() == n - ptr || f[ptr + name.size()] == '='))
                    break;
            }
            if (k < m_required) {
                if (k >= qsizetype(keys.size()))
                    return Fault(QStringLiteral("holds a line that begins with \"=\", which %1 reads as a key past the end of its list").arg(m_who));
                const Key& key = keys[k];
                if (key.name.size() == n - ptr)
                    return Fault(Holds(QStringLiteral("no \"=\" after the key that ends the file"), key.name, Which(QStringLiteral("which %1 does not read"))));
                ++found;
                if (k == first)
                    ++first;
                ptr += key.name.size() + 1;
                const qsizetype end = Value(ptr, key);
                if (end < 0)
                    return m_reading;
                m_reading.values[k] = {ptr, end};
                ptr = end + 1;
                continue;
            }
            if (m_modesHook && line + 14 < n && f[line + 13] == '=' && f.Slice(line, line + 9) == kTriggerKeys[kSqlModesKey].name) {
                const qsizetype end = NumberList(line + 14, kTriggerKeys[kSqlModesKey].name);
                if (end < 0)
                    return m_reading;
                m_reading.values[kSqlModesKey] = {line + 14, end};
                ptr = end + 1;
                continue;
            }
            const qsizetype end = f.LineBreak(line);
            if (end < 0) {
                // Named by its key where it has one: MariaDB reads a view's timestamp first,
                // passing over its query's line.
                qsizetype stop = line;
                while (stop < n && f[stop] != '\0')
                    ++stop;
                const qsizetype equals = f.Slice(line, stop).indexOf('=');
                const QByteArrayView other = equals > 0 ? f.Slice(line, line + equals) : QByteArrayView();
                return Fault(Unended(line, QStringLiteral("a line of no key %1 reads").arg(m_who), other));
            }
            ptr = end + 1;
        }
        return m_reading;
    }

  private:
    Reading Fault(const QString& why)
    {
        if (m_reading.fault.isEmpty())
            m_reading.fault = why;
        return m_reading;
    }
    QString Which(const QString& text) const { return text.arg(m_who); }
    // Why the line from `from` on ends before a line break: a NUL, or the file's end; what names
    // the line, or key the value it holds.
    QString Unended(qsizetype from, const QString& what, QByteArrayView key = {}) const
    {
        qsizetype i = from;
        while (i < m_file.size() && m_file[i] != '\0')
            ++i;
        if (i < m_file.size())
            return Holds(key.isEmpty() ? QStringLiteral("a NUL byte in ") + what : QStringLiteral("a NUL byte"), key,
                         Which(QStringLiteral("which ends %1's reading of the line")));
        return Holds(key.isEmpty() ? what + QStringLiteral(" that no line break ends") : QStringLiteral("no line break after its value"), key,
                     Which(QStringLiteral("which %1 does not read")));
    }

    // The value of key from at: the line break that ends it, or -1 with the fault.
    qsizetype Value(qsizetype at, const Key& key)
    {
        const Bytes& f = m_file;
        switch (key.type) {
        case Type::Text:
        case Type::Number:
        case Type::Escaped: {
            const qsizetype end = f.LineBreak(at);
            if (end < 0) {
                Fault(Unended(at, {}, key.name));
                return -1;
            }
            if (key.type == Type::Escaped) {
                QString why;
                Unescape(f.Slice(at, end), key.name, &why, m_who);
                if (!why.isEmpty()) {
                    Fault(why);
                    return -1;
                }
            }
            return end;
        }
        case Type::Stamp:
            if (at + kTimestampBytes >= f.size() || f[at + kTimestampBytes] != '\n') {
                Fault(Holds(QStringLiteral("a value of other than %1 bytes").arg(kTimestampBytes), key.name, Which(QStringLiteral("which %1 does not read"))));
                return -1;
            }
            return at + kTimestampBytes;
        case Type::Texts:
            return TextList(at, key.name);
        case Type::Numbers:
            return NumberList(at, key.name);
        }
        return -1;
    }

    // A list of quoted items from at: where the line break that ends it stands, or -1.
    qsizetype TextList(qsizetype at, QByteArrayView key)
    {
        const Bytes& f = m_file;
        const QString unread = Which(QStringLiteral("which %1 does not read"));
        // What stands at i where a list item or the line break should: named as the fault.
        const auto outside = [&](qsizetype i) {
            const bool afterBlank = i > at && f[i - 1] == ' ';
            return i == at && (f[i] == '\n' || i >= f.size()) ? QStringLiteral("no list item")
                : afterBlank && (f[i] == '\n' || i >= f.size()) ? QStringLiteral("a blank after its last list item")
                : afterBlank && f[i] == ' '                     ? QStringLiteral("two blanks between list items")
                : i >= f.size()                                 ? QStringLiteral("no line break after its list")
                : f[i] == '\r'                                  ? QStringLiteral("a carriage return outside the quotes of its list items")
                                                                : QStringLiteral("text outside the quotes of its list items");
        };
        qsizetype i = at;
        while (i < f.size()) {
            if (f[i] != '\'') {
                Fault(Holds(outside(i), key, unread));
                return -1;
            }
            qsizetype j = i + 1;
            for (bool escaped = false; j < f.size() && (f[j] != '\'' || escaped); ++j)
                escaped = f[j] == '\\' && !escaped;
            if (j >= f.size()) {
                Fault(Holds(QStringLiteral("a list item not closed"), key, unread));
                return -1;
            }
            QString why;
            Unescape(f.Slice(i + 1, j), key, &why, m_who);
            if (!why.isEmpty()) {
                Fault(why);
                return -1;
            }
            i = j + 1;
            if (f[i] == '\n')
                return i;
            if (f[i] != ' ') {
                Fault(Holds(outside(i), key, unread));
                return -1;
            }
            ++i;
        }
        Fault(Holds(outside(i), key, unread));
        return -1;
    }

    // A list of numbers from at: where the line break that ends it stands, or -1.
    qsizetype NumberList(qsizetype at, QByteArrayView key)
    {
        const Bytes& f = m_file;
        qsizetype i = at;
        while (i < f.size()) {
            quint64 value = 0;
            i = f.ReadNumber(i, &value);
            if (f[i] == '\n')
                return i;
            if (f[i] != ' ')
                break;
            ++i;
        }
        Fault(Holds(i >= f.size()      ? QStringLiteral("no line break after its numbers")
                        : f[i] == '\r' ? QStringLiteral("a carriage return after a number")
                        : IsDigit(f[i]) ? QStringLiteral("a number of more than %1 digits").arg(kMostDigits)
                                        : QStringLiteral("text other than numbers parted by blanks"),
                    key, Which(QStringLiteral("which %1 does not read"))));
        return -1;
    }

    const Bytes& m_file;
    qsizetype m_required;
    bool m_modesHook;
    QString m_who;
    Reading m_reading;
};

// Where the lines after the file's first line begin, when that line is "TYPE=" and type as the
// server reads it (capital letters up to the line break); -1 when it is not.
qsizetype Body(QByteArrayView file, QByteArrayView type)
{
    if (file.size() < 7 || !file.startsWith("TYPE="))
        return -1;
    qsizetype i = 5;
    while (i < file.size() && file[i] >= 'A' && file[i] <= 'Z')
        ++i;
    if (i >= file.size() || file[i] != '\n' || file.sliced(5, i - 5) != type)
        return -1;
    return i + 1;
}

constexpr QByteArrayView kTriggersType = "TRIGGERS";
constexpr QByteArrayView kViewType = "VIEW";

// The reading of a file of its type by reader whose values the program takes: MariaDB's, or MySQL
// 5.7's. Its keys are empty where the file's first line names neither type.
Reading ValueReading(const QByteArray& file, Reader reader)
{
    const Bytes bytes(file);
    if (const qsizetype body = Body(file, kTriggersType); body >= 0)
        return LineReader(bytes, kTriggerKeys, reader == Reader::MariaDb ? qsizetype(std::size(kTriggerKeys)) : qsizetype(std::size(kTriggerKeys)) + 1,
                       true, QStringLiteral("its server"))
            .Read(body);
    if (const qsizetype body = Body(file, kViewType); body >= 0) {
        if (reader == Reader::MariaDb)
            return LineReader(bytes, kMariaDbViewKeys, std::size(kMariaDbViewKeys), false, QStringLiteral("its server")).Read(body);
        return LineReader(bytes, kMySqlViewKeys, std::size(kMySqlViewKeys), false, QStringLiteral("its server")).Read(body);
    }
    return {};
}

// The first line that begins "key=": where its value begins and the line break that ends it (the
// file's end where none does).
Reading::Span FirstLine(const QByteArray& file, QByteArrayView key)
{
    qsizetype start = 0;
    for (;;) {
        if (QByteArrayView(file).sliced(start).startsWith(key) && start + key.size() < file.size() && file[start + key.size()] == '=')
            break;
        start = file.indexOf('\n', start);
        if (start < 0)
            return {};
        ++start;
    }
    start += key.size() + 1;
    const qsizetype end = file.indexOf('\n', start);
    return {start, end < 0 ? file.size() : end};
}

// Where the value the reader takes for key lies; the first line "key=" for a key it does not know,
// or one it had not read when it read nothing of the file.
Reading::Span Locate(const QByteArray& file, QByteArrayView key, Reader reader)
{
    const Reading reading = ValueReading(file, reader);
    if (!reading.Knows(key))
        return FirstLine(file, key);
    const Reading::Span span = reading.Of(key);
    return span.start < 0 && !reading.fault.isEmpty() ? FirstLine(file, key) : span;
}

// Why a reader reads nothing of a file; sure where every reader of the folder's kind reads nothing
// of it, else where one may not.
struct Verdict {
    QString why;
    bool sure = true;
};

// The verdict of readings in order, the first `own` of them the readers of the folder's kind: sure
// where each of those reads nothing of the file by a rule not in doubt, and then worded as the
// first of them words it once the reader is named as the file's own (reworded); else the first
// fault of any.
Verdict Judge(const QList<Reading>& readings, qsizetype own, const std::function<Reading()>& reworded = {})
{
    const bool sure = std::all_of(readings.cbegin(), readings.cbegin() + own, [](const Reading& r) { return !r.fault.isEmpty() && !r.doubt; });
    if (sure)
        return {reworded ? reworded().fault : readings.front().fault, true};
    for (const Reading& r : readings)
        if (!r.fault.isEmpty())
            return {r.fault, false};
    return {};
}

// How many items the value of key in a reading holds (0 where it takes none).
qsizetype ItemCount(const QByteArray& file, const Reading& reading, QByteArrayView key)
{
    const Reading::Span span = reading.Of(key);
    return span.start < 0 ? 0 : Items(QByteArrayView(file).sliced(span.start, span.end - span.start), nullptr).size();
}

constexpr QByteArrayView kCharsetKeys[] = {"client_cs_names", "connection_cl_names", "db_cl_names"};

// MySQL 5.7's reading of a trigger file: it looks for a key more than the file has, and so reads
// every line; a file that names the character sets of its triggers in some of their lists but not
// all it reads as a damaged one.
Reading MySql57Triggers(const QByteArray& file, qsizetype body, const QString& who)
{
    Reading r = LineReader(Bytes(file), kTriggerKeys, std::size(kTriggerKeys) + 1, true, who).Read(body);
    const auto named = std::count_if(std::begin(kCharsetKeys), std::end(kCharsetKeys), [&](QByteArrayView key) { return r.Of(key).start >= 0; });
    if (r.fault.isEmpty() && named > 0 && named < qsizetype(std::size(kCharsetKeys))) {
        r.fault = QStringLiteral("names character sets in some of client_cs_names=, connection_cl_names= and db_cl_names= but not in all, "
                                 "which %1 reads as a damaged file")
                      .arg(who);
        r.doubt = true;
    }
    return r;
}

// The reading of a MySQL server before 5.7: it stops at the sixth key and knows no created=; it
// takes the character sets of each trigger from its item of each list, which a shorter list lacks.
Reading MySqlBefore57Triggers(const QByteArray& file, qsizetype body, const QString& who)
{
    Reading r = LineReader(Bytes(file), std::span(kTriggerKeys).first(kMySqlBefore57TriggerKeys), kMySqlBefore57TriggerKeys, true, who).Read(body);
    if (!r.fault.isEmpty() || r.Of(kCharsetKeys[0]).start < 0)
        return r;
    const qsizetype triggers = ItemCount(file, r, kTriggerKeys[0].name);
    for (const QByteArrayView key : kCharsetKeys) {
        if (ItemCount(file, r, key) < triggers) {
            r.fault = QStringLiteral("leaves %1 fewer items in %2= than in triggers=, which it may not read").arg(who, QString::fromLatin1(key));
            r.doubt = true;
            break;
        }
    }
    return r;
}

Verdict TriggerVerdict(const QByteArray& file, Reader reader)
{
    const qsizetype body = Body(file, kTriggersType);
    if (body < 0)
        return {QStringLiteral("does not begin with the line TYPE=TRIGGERS, which its server reads first")};
    const QString own = QStringLiteral("its server");
    const auto mariaDb = [&](const QString& who) { return LineReader(Bytes(file), kTriggerKeys, std::size(kTriggerKeys), true, who).Read(body); };
    if (reader == Reader::MariaDb)
        return Judge({mariaDb(own)}, 1);
    return Judge({MySql57Triggers(file, body, QStringLiteral("MySQL 5.7")), MySqlBefore57Triggers(file, body, QStringLiteral("MySQL before 5.7")),
                  mariaDb(QStringLiteral("MariaDB"))},
                 2, [&] { return MySql57Triggers(file, body, own); });
}

// What a server reads of a view file besides its lines: the query it runs, and a definer's host
// beside its user; hostDoubt: whether a user without a host is known from the reader's source alone.
void CheckView(const QByteArray& file, Reading* reading, const QString& who, bool hostDoubt)
{
    if (!reading->fault.isEmpty())
        return;
    const Reading::Span query = reading->Of("query");
    if (query.start < 0) {
        reading->fault = QStringLiteral("holds no query=, the view's text %1 reads").arg(who);
    } else if (Unescape(QByteArrayView(file).sliced(query.start, query.end - query.start), {}, nullptr).trimmed().isEmpty()) {
        reading->fault = QStringLiteral("holds an empty query=, which %1 reads as no query").arg(who);
    } else if (reading->Of("definer_user").start >= 0 && reading->Of("definer_host").start < 0) {
        reading->fault = QStringLiteral("holds definer_user= without definer_host=, which %1 cannot read").arg(who);
        reading->doubt = hostDoubt;
    }
}

Verdict ViewVerdict(const QByteArray& file, Reader reader)
{
    const qsizetype body = Body(file, kViewType);
    if (body < 0)
        return {QStringLiteral("does not begin with the line TYPE=VIEW, which its server reads first")};
    const Bytes bytes(file);
    const QString own = QStringLiteral("its server");
    // MariaDB reads the timestamp alone first, then every key.
    const auto mariaDb = [&](const QString& who) {
        Reading stamp = LineReader(bytes, kTimestampKey, 1, false, who).Read(body);
        if (!stamp.fault.isEmpty())
            return stamp;
        Reading all = LineReader(bytes, kMariaDbViewKeys, std::size(kMariaDbViewKeys), false, who).Read(body);
        CheckView(file, &all, who, false);
        return all;
    };
    if (reader == Reader::MariaDb)
        return Judge({mariaDb(own)}, 1);
    Reading mySql = LineReader(bytes, kMySqlViewKeys, std::size(kMySqlViewKeys), false, own).Read(body);
    CheckView(file, &mySql, own, true);
    return Judge({mySql, mariaDb(QStringLiteral("MariaDB"))}, 1);
}

} // namespace

Reader FolderReader()
{
    return theApp.m_bSourceMariaDb ? Reader::MariaDb : Reader::MySql5;
}

QByteArray RawValue(const QByteArray& file, QByteArrayView key, Reader reader)
{
    const Reading::Span span = Locate(file, key, reader);
    if (span.start < 0)
        return {};
    QByteArray value = file.mid(span.start, span.end - span.start);
    if (value.isNull())
        value = QByteArray("");  // present but empty
    return value;
}

qint64 Number(const QByteArray& file, QByteArrayView key, qint64 fallback, Reader reader)
{
    const Reading::Span span = Locate(file, key, reader);
    if (span.start < 0)
        return fallback;
    quint64 value = 0;
    Bytes(file).ReadNumber(span.start, &value);
    return qint64(value);
}

QList<quint64> Numbers(const QByteArray& file, QByteArrayView key, Reader reader)
{
    const Reading::Span span = Locate(file, key, reader);
    QList<quint64> numbers;
    if (span.start < 0)
        return numbers;
    // Read as far as the numbers go: what stops the server's reading is a refusal of the file.
    const Bytes bytes(file);
    for (qsizetype i = span.start; i <= span.end;) {
        quint64 value = 0;
        const qsizetype stop = bytes.ReadNumber(i, &value);
        numbers.append(value);
        if (stop >= span.end || bytes[stop] != ' ')
            break;
        i = stop + 1;
    }
    return numbers;
}

QByteArray Unescaped(QByteArrayView escaped, QString* unread)
{
    return Unescape(escaped, {}, unread);
}

QList<QByteArray> ListItems(QByteArrayView value, QString* unread)
{
    return Items(value, unread);
}

QString WhyTriggerFileUnread(const QByteArray& file, Reader reader)
{
    return TriggerVerdict(file, reader).why;
}

QString WhyViewFileUnread(const QByteArray& file, Reader reader)
{
    return ViewVerdict(file, reader).why;
}

QString TriggerFileUnread(const QByteArray& file, const QString& path, Reader reader)
{
    const Verdict verdict = TriggerVerdict(file, reader);
    if (verdict.why.isEmpty())
        return {};
    return QStringLiteral("its file %1 %2: %3")
        .arg(path.section(QLatin1Char('/'), -1), verdict.why,
             verdict.sure ? QStringLiteral("its server could not read the file, and ran none of its triggers")
                          : QStringLiteral("not every server of its kind reads the file, so its triggers are left out on that doubt"));
}

QString ViewFileUnread(const QByteArray& file, const QString& storedName, Reader reader)
{
    const Verdict verdict = ViewVerdict(file, reader);
    if (verdict.why.isEmpty())
        return {};
    return QStringLiteral("its file %1.frm %2: %3")
        .arg(storedName, verdict.why,
             verdict.sure ? QStringLiteral("its server could not read the file, nor the view")
                          : QStringLiteral("not every server of its kind reads the file, so the view is left out on that doubt"));
}

bool IsMariaDbViewFile(const QByteArray& file)
{
    return FirstLine(file, "mariadb-version").start >= 0;
}

} // namespace definitionfile
