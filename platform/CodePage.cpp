#include "platform/CodePage.h"

#include "platform/Registry.h"
#include "platform/Settings.h"

#include <QStringDecoder>
#include <QVarLengthArray>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <mutex>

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
};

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

// iconv descriptors are not shareable between threads; each conversion opens its own. The cost
// is small next to the file reads around every conversion.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter()
    {
        if (Ok())
            iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool Ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t Handle() const { return m_cd; }

private:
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

QString MultiByteToWide(int codePage, const QByteArray& bytes, bool stopAtNul)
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
        return decoder.decode(QByteArrayView(bytes.constData(), length));
    }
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
        out.append(QChar(0xFFFD));
        const size_t step = std::min<size_t>(size_t(UnitSize(codePage)), inLeft);
        in += step;
        inLeft -= step;
        iconv(conv.Handle(), nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

QByteArray WideToMultiByte(int codePage, const QString& text)
{
    if (text.isEmpty())
        return {};
    if (codePage == 65001)
        return text.toUtf8();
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
        // A character this page cannot hold (or a lone surrogate): write "?" for it.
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
