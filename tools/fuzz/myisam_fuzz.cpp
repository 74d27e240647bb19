// Any bytes as a MyISAM record or data file of two real layouts (a dynamic table of every column
// kind, a fixed one): unpacking, walking and decoding must never crash, hang or read outside
// their buffers. The first input byte picks the layout and whether the rest is one packed
// record or a whole data file.
#include "myisam/MyIsamFormat.h"
#include "platform/DataFile.h"

#include <QFile>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// One column as the table's schema gives it; Load copies each field into a ColumnInformation, and
// scale defaults to 0 so entries written with four values get no decimals.
struct ColumnSpec {
    const char* name;
    const char* type;
    quint8 code;
    quint16 length;
    quint16 scale = 0;
};

// The columns of tests/myisam/data/schema.sql's t_dyn_types and t_fix_types.
const ColumnSpec kDyn[] = {
    {"id", "int", 3, 11},
    {"c_int", "int", 3, 11},
    {"c_dec", "decimal", 246, 10, 2},
    {"c_double", "double", 5, 22},
    {"c_bit3", "bit", 16, 3},
    {"c_bit17", "bit", 16, 17},
    {"c_date", "date", 14, 10},
    {"c_dt6", "datetime", 18, 26},
    {"c_ts", "timestamp", 17, 19},
    {"c_year", "year", 13, 4},
    {"c_char", "char", 254, 10},
    {"c_bin", "binary", 161, 4},
    {"c_vchar", "varchar", 15, 300},
    {"c_vbin", "varbinary", 162, 50},
    {"c_ttext", "tinytext", 249, 255},
    {"c_text", "text", 252, 65535},
    {"c_mtext", "mediumtext", 250, 65535},
    {"c_ltext", "longtext", 251, 65535},
    {"c_tblob", "tinyblob", 164, 255},
    {"c_blob", "blob", 163, 65535},
    {"c_mblob", "mediumblob", 165, 65535},
    {"c_lblob", "longblob", 166, 65535},
    {"c_geo", "point", 168, 65535},
    {"c_json", "json", 245, 65535},
    {"c_enum", "enum", 247, 1},
    {"c_set", "set", 248, 1},
};
const ColumnSpec kFix[] = {
    {"id", "int", 3, 11},          {"c_tiny", "tinyint", 1, 4},      {"c_utiny", "tinyint", 1, 3},
    {"c_small", "smallint", 2, 6}, {"c_med", "mediumint", 9, 9},     {"c_int", "int", 3, 11},
    {"c_uint", "int", 3, 10},      {"c_big", "bigint", 8, 20},       {"c_ubig", "bigint", 8, 20},
    {"c_zf", "int", 3, 6},         {"c_dec", "decimal", 246, 20, 6}, {"c_dec2", "decimal", 246, 5, 2},
    {"c_float", "float", 4, 12},   {"c_double", "double", 5, 22},    {"c_bit1", "bit", 16, 1},
    {"c_bit5", "bit", 16, 5},      {"c_bit8", "bit", 16, 8},         {"c_bit10", "bit", 16, 10},
    {"c_bit64", "bit", 16, 64},    {"c_date", "date", 14, 10},       {"c_time", "time", 19, 10},
    {"c_time3", "time", 19, 14},   {"c_dt", "datetime", 18, 19},     {"c_dt6", "datetime", 18, 26},
    {"c_ts", "timestamp", 17, 19}, {"c_ts2", "timestamp", 17, 22},   {"c_year", "year", 13, 4},
    {"c_char", "char", 254, 10},   {"c_bin", "binary", 161, 4},      {"c_enum", "enum", 247, 1},
    {"c_set", "set", 248, 1},      {"c_vchar", "varchar", 15, 20},
};

// Everything needed to decode one table; DecodeAll reads plans and views by the same index, so
// both lists must keep the table's column count and order.
struct Layout {
    TableInformation table;
    myisam::IndexHeader header;
    QList<myisam::FieldPlan> plans;
    QList<myisam::ColumnView> views;
};

// Builds a Layout from a column list and the table's checked-in .MYI header; any failure to open,
// parse or plan aborts, so no input ever runs against a half-built layout.
std::unique_ptr<Layout> Load(const char* table, const ColumnSpec* columns, size_t n)
{
    auto l = std::make_unique<Layout>();
    for (size_t i = 0; i < n; ++i) {
        l->table.AddColumn();
        ColumnInformation* c = l->table.pLastColumn;
        c->strName = QString::fromLatin1(columns[i].name);
        c->strTypeName = QString::fromLatin1(columns[i].type);
        c->nTypeCode = columns[i].code;
        c->nLength = columns[i].length;
        c->nDecimals = columns[i].scale;
        // Only the first column is marked not null; every column gets the same two-value list.
        c->strNull = i == 0 ? QStringLiteral("not null") : QStringLiteral("null");
        c->arrValues = {QStringLiteral("x"), QStringLiteral("y")};
    }
    // The path comes from LUMIVAULT_SOURCE_DIR, so the binary needs the source tree's test data
    // where it was built.
    QFile f(QStringLiteral(LUMIVAULT_SOURCE_DIR "/tests/myisam/data/fixmy/%1.MYI").arg(QLatin1String(table)));
    QString error;
    if (!f.open(QIODevice::ReadOnly) || !myisam::ParseIndexHeader(f.readAll(), &l->header, &error))
        abort();
    QList<const ColumnInformation*> cols;
    // Walking the linked list gives the columns in AddColumn order, which is the spec order the
    // plans and views rely on.
    for (const ColumnInformation* c = l->table.pFirstColumn.get(); c; c = c->pNext.get())
        cols.append(c);
    if (!myisam::BuildFieldPlans(l->header, cols, false, &l->plans, &error))
        abort();
    for (const ColumnInformation* c : cols) {
        tempColInfo info;
        info.strName = c->strName;
        info.strType = c->strTypeName;
        info.strNull = c->strNull;
        info.nTypeCode = c->nTypeCode;
        info.nLength = c->nLength;
        info.nScale = c->nDecimals;
        // The view keeps a pointer into l->table; the Layout lives on the heap and is never moved,
        // so that pointer stays valid as long as the Layout does.
        l->views.append(myisam::MakeColumnView(info, c, false, 65001));
    }
    return l;
}

// Decodes every column of the record into one reused RowValue and throws the results away; only
// the decoding itself is exercised.
void DecodeAll(const Layout& l, const myisam::Record& r)
{
    RowValue value;
    for (qsizetype i = 0; i < l.views.size(); ++i)
        myisam::DecodeFieldInto(l.views[i], l.plans[i], l.header, r, &value);
}

} // namespace

// The two layouts and the memory file are function statics, built on the first input and reused
// for every later one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::unique_ptr<Layout> dyn = Load("t_dyn_types", kDyn, std::size(kDyn));
    static const std::unique_ptr<Layout> fix = Load("t_fix_types", kFix, std::size(kFix));
    // Each input is written into this in-memory file and opened through /proc/self/fd, so DataFile
    // reads a real path without touching disk; if creation fails, fd is -1, ftruncate fails and
    // every file input is skipped.
    static const int fd = memfd_create("myd", 0);
    if (size < 1)
        return 0;
    // Bit 0 picks the layout and bit 1 the mode: 0x00 unpacks one dynamic record, 0x02 walks a
    // dynamic file, and 0x01 or 0x03 always walk a fixed file, since single-record unpacking is
    // used only for a dynamic header.
    const Layout& l = (data[0] & 1) ? *fix : *dyn;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    platform::DataFile file;
    myisam::RecordWalker walker(file, l.header);
    myisam::Record record;
    QString damage;
    if (!(data[0] & 2) && l.header.Dynamic()) {
        if (walker.Unpack(rest, &record, &damage))
            DecodeAll(l, record);
        return 0;
    }
    // Truncating first keeps bytes of a longer earlier input from trailing this one; a short write
    // skips the input.
    if (ftruncate(fd, 0) != 0 || pwrite(fd, rest.constData(), size_t(rest.size()), 0) != rest.size())
        return 0;
    if (!file.Open(QStringLiteral("/proc/self/fd/%1").arg(fd)))
        return 0;
    qint64 pos = 0;
    // The 100000-step cap ends a walk whose positions never reach End; steps that are neither End
    // nor Record just continue.
    for (int step = 0; step < 100000; ++step) {
        const auto s = walker.Next(&pos, &record, &damage);
        if (s == myisam::RecordWalker::Step::End)
            break;
        if (s == myisam::RecordWalker::Step::Record)
            DecodeAll(l, record);
    }
    return 0;
}
