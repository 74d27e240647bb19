#include "platform/CodePage.h"

#include "platform/Registry.h"
#include "platform/Settings.h"

#include <QStringDecoder>
#include <QVarLengthArray>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <iconv.h>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

namespace {

struct CodePageName {
    int codePage;
    const char* charset;
};

// Windows code pages the program meets: the ANSI and OEM pages, the pages the character-set table
// maps MySQL character sets to, and the Unicode forms.
constexpr CodePageName kCodePages[] = {
    {437, "CP437"},          {473, "CP895"},          {737, "CP737"},        {775, "CP775"},
    {850, "CP850"},          {852, "CP852"},          {855, "CP855"},        {857, "CP857"},
    {860, "CP860"},          {861, "CP861"},          {862, "CP862"},        {863, "CP863"},
    {864, "CP864"},          {865, "CP865"},          {866, "CP866"},        {869, "CP869"},
    {874, "CP874"},          {932, "CP932"},          {936, "CP936"},        {949, "CP949"},
    {950, "BIG5"},           {1026, "IBM1026"},       {1050, "HP-ROMAN8"},   {1200, "UTF-16LE"},
    {1201, "UTF-16BE"},      {1250, "CP1250"},        {1251, "CP1251"},      {1252, "CP1252"},
    {1253, "CP1253"},        {1254, "CP1254"},        {1255, "CP1255"},      {1256, "CP1256"},
    {1257, "CP1257"},        {1258, "CP1258"},        {10000, "MACINTOSH"},  {10029, "MAC-CENTRALEUROPE"},
    {12000, "UTF-32LE"},     {12001, "UTF-32BE"},     {20107, "SEN_850200_B"}, {20127, "ASCII"},
    {20866, "KOI8-R"},       {20932, "EUC-JP-MS"},    {21866, "KOI8-U"},     {28591, "ISO-8859-1"},
    {28592, "ISO-8859-2"},   {28593, "ISO-8859-3"},   {28594, "ISO-8859-4"}, {28595, "ISO-8859-5"},
    {28596, "ISO-8859-6"},   {28597, "ISO-8859-7"},   {28598, "ISO-8859-8"}, {28599, "ISO-8859-9"},
    {28603, "ISO-8859-13"},  {28605, "ISO-8859-15"},  {51932, "EUC-JP"},     {51949, "EUC-KR"},
    {54936, "GB18030"},      {65001, "UTF-8"},
    // Pages of this program's own for MySQL character sets Windows has no page for (dec8,
    // armscii8, geostd8).
    {65101, "DEC-MCS"},      {65102, "ARMSCII-8"},    {65103, "GEORGIAN-PS"},
};

// Kamenicky, MySQL's keybcs2 (page 473 here), bytes 0x80 to 0xFF: iconv has no table for it.
constexpr char16_t kKamenickyHigh[128] = {
    0x010C, 0x00FC, 0x00E9, 0x010F, 0x00E4, 0x010E, 0x0164, 0x010D,
    0x011B, 0x011A, 0x0139, 0x00CD, 0x013E, 0x013A, 0x00C4, 0x00C1,
    0x00C9, 0x017E, 0x017D, 0x00F4, 0x00F6, 0x00D3, 0x016F, 0x00DA,
    0x00FD, 0x00D6, 0x00DC, 0x0160, 0x013D, 0x00DD, 0x0158, 0x0165,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x0148, 0x0147, 0x016E, 0x00D4,
    0x0161, 0x0159, 0x0155, 0x0154, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
constexpr int kKamenickyPage = 473;

// The five bytes page 1252 leaves undefined. Windows (and MySQL's latin1) pass them through as
// the C1 controls of the same number; glibc rejects them, which would lose the byte.
bool IsCp1252Hole(char16_t unit)
{
    return unit == 0x81 || unit == 0x8D || unit == 0x8F || unit == 0x90 || unit == 0x9D;
}

QString DecodeKamenicky(const char* bytes, qsizetype length)
{
    QString out(length, Qt::Uninitialized);
    for (qsizetype i = 0; i < length; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[i] = QChar(b < 0x80 ? char16_t(b) : kKamenickyHigh[b - 0x80]);
    }
    return out;
}

QByteArray EncodeKamenicky(const QString& text, qsizetype* dropped)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            out.append(char(unit));
            continue;
        }
        const char16_t* hit = std::find(std::begin(kKamenickyHigh), std::end(kKamenickyHigh), unit);
        if (hit != std::end(kKamenickyHigh))
            out.append(char(0x80 + (hit - kKamenickyHigh)));
        else if (dropped)
            ++*dropped;
        else
            out.append('?');
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    }
    return out;
}

int UnitSize(int codePage)
{
    switch (codePage) {
    case 1200:
    case 1201:
        return 2;
    case 12000:
    case 12001:
        return 4;
    default:
        return 1;
    }
}

// iconv descriptors are not shareable between threads: each thread keeps the ones it has opened
// (one per pair of character sets it meets, a few at most) and resets one's state before each
// conversion, so a column of a single-byte character set does not open and close one per value.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(Open(to, from))
    {
        if (Ok())
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool Ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t Handle() const { return m_cd; }

private:
    static iconv_t Open(const char* to, const char* from)
    {
        struct Opened {
            std::string to;
            std::string from;
            iconv_t cd;
        };
        struct ThreadConverters {
            std::vector<Opened> opened;
            ~ThreadConverters()
            {
                for (const Opened& o : opened)
                    if (o.cd != reinterpret_cast<iconv_t>(-1))
                        iconv_close(o.cd);
            }
        };
        thread_local ThreadConverters converters;
        for (const Opened& o : converters.opened)
            if (o.to == to && o.from == from)
                return o.cd;
        converters.opened.push_back({to, from, iconv_open(to, from)});
        return converters.opened.back().cd;
    }

    iconv_t m_cd;
};

std::atomic<int> g_ansiOverride{0};

} // namespace

const char* CodePageCharset(int codePage)
{
    for (const CodePageName& entry : kCodePages)
        if (entry.codePage == codePage)
            return entry.charset;
    return "";
}

QString MultiByteToWide(int codePage, const QByteArray& bytes, bool stopAtNul, bool* invalid)
{
    qsizetype length = bytes.size();
    if (stopAtNul) {
        const int unit = UnitSize(codePage);
        for (qsizetype i = 0; i + unit <= length; i += unit) {
            bool zero = true;
            for (int k = 0; k < unit; ++k)
                zero = zero && bytes[i + k] == '\0';
            if (zero) {
                length = i;
                break;
            }
        }
    }
    if (length == 0)
        return {};
    if (codePage == 65001) {
        // Qt's decoder turns every invalid sequence into U+FFFD. A leading byte-order mark is a
        // character of the value and must stay (fromUtf8 would drop it).
        QStringDecoder decoder(QStringConverter::Utf8,
                               QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        QString text = decoder.decode(QByteArrayView(bytes.constData(), length));
        if (invalid && decoder.hasError())
            *invalid = true;
        return text;
    }
    if (codePage == kKamenickyPage)
        return DecodeKamenicky(bytes.constData(), length);
    const char* charset = CodePageCharset(codePage);
    Converter conv("UTF-16LE", *charset ? charset : "ISO-8859-1");
    if (!conv.Ok())
        return QString::fromLatin1(bytes.constData(), length);

    QString out;
    out.reserve(length);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(length);
    QVarLengthArray<char16_t, 1024> buffer(qsizetype(length) * 2 + 8);
    while (inLeft > 0) {
        char* outPtr = reinterpret_cast<char*>(buffer.data());
        size_t outLeft = size_t(buffer.size()) * sizeof(char16_t);
        const size_t rc = iconv(conv.Handle(), &in, &inLeft, &outPtr, &outLeft);
        const qsizetype produced = qsizetype((reinterpret_cast<char16_t*>(outPtr) - buffer.data()));
        out.append(reinterpret_cast<const QChar*>(buffer.data()), produced);
        if (rc != size_t(-1))
            break;
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL: an invalid or cut sequence. Mark it and step over one unit.
        const auto bad = static_cast<unsigned char>(*in);
        const bool hole = codePage == 1252 && IsCp1252Hole(bad);
        out.append(hole ? QChar(bad) : QChar(0xFFFD));
        if (invalid && !hole)
            *invalid = true;
        const size_t step = std::min<size_t>(size_t(UnitSize(codePage)), inLeft);
        in += step;
        inLeft -= step;
        iconv(conv.Handle(), nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

QByteArray WideToMultiByte(int codePage, const QString& text, qsizetype* dropped)
{
    if (text.isEmpty())
        return {};
    if (codePage == 65001) {
        if (!dropped)
            return text.toUtf8();
        // UTF-8 holds every character; only a lone surrogate has no form.
        QString whole;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
            if (text[i].isSurrogate() && !pair) {
                if (whole.isNull())
                    whole = text.left(i);
                ++*dropped;
                continue;
            }
            if (!whole.isNull())
                whole.append(text[i]);
            if (pair) {
                ++i;
                if (!whole.isNull())
                    whole.append(text[i]);
            }
        }
        return whole.isNull() ? text.toUtf8() : whole.toUtf8();
    }
    if (codePage == kKamenickyPage)
        return EncodeKamenicky(text, dropped);
    const char* charset = CodePageCharset(codePage);
    Converter conv(*charset ? charset : "ISO-8859-1", "UTF-16LE");
    if (!conv.Ok())
        return text.toLatin1();

    QByteArray out;
    out.reserve(text.size() * 2);
    char* in = reinterpret_cast<char*>(const_cast<QChar*>(text.constData()));
    size_t inLeft = size_t(text.size()) * 2;
    QVarLengthArray<char, 4096> buffer(text.size() * 4 + 16);
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        size_t outLeft = size_t(buffer.size());
        const size_t rc = iconv(conv.Handle(), &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), outPtr - buffer.data());
        if (rc != size_t(-1))
            break;
        if (errno == E2BIG)
            continue;
        // A character this page cannot hold (or a lone surrogate): write "?" for it, or drop it.
        const char16_t bad = reinterpret_cast<const char16_t*>(in)[0];
        if (codePage == 1252 && IsCp1252Hole(bad))
            out.append(char(bad));
        else if (dropped)
            ++*dropped;
        else
            out.append('?');
        const bool pair = inLeft >= 4 && QChar::isHighSurrogate(reinterpret_cast<const char16_t*>(in)[0])
                          && QChar::isLowSurrogate(reinterpret_cast<const char16_t*>(in)[1]);
        const size_t step = pair ? 4 : std::min<size_t>(2, inLeft);
        in += step;
        inLeft -= step;
        iconv(conv.Handle(), nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

int AnsiCodePage()
{
    if (const int pinned = g_ansiOverride.load())
        return pinned;
    // Conversions run per value on the row paths, so the setting is read again only after this
    // process has changed the registry store.
    static std::mutex mutex;
    static quint64 readAt = ~quint64(0);
    static int fromSetting = 65001;
    std::lock_guard guard(mutex);
    const quint64 generation = Registry::Generation();
    if (generation != readAt) {
        bool ok = false;
        const int page = ProductSettings::Value(kSettingAnsiCodePage).toInt(&ok);
        fromSetting = ok && page > 0 ? page : 65001;
        readAt = generation;
    }
    return fromSetting;
}

void SetAnsiCodePageOverride(int codePage) { g_ansiOverride.store(codePage); }

} // namespace platform
