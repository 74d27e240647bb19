#pragma once
// The one place that assembles integers from bytes. InnoDB pages, dictionary records and MyISAM
// headers are big-endian; .frm headers and default records are little-endian.

#include <QtGlobal>

namespace platform {

inline quint16 ReadBE16(const quint8* p) { return quint16((p[0] << 8) | p[1]); }
inline quint32 ReadBE24(const quint8* p) { return (quint32(p[0]) << 16) | (quint32(p[1]) << 8) | p[2]; }
inline quint32 ReadBE32(const quint8* p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | p[3];
}
inline quint64 ReadBE64(const quint8* p) { return (quint64(ReadBE32(p)) << 32) | ReadBE32(p + 4); }

// Big-endian value of n bytes (0 to 8), first byte most significant.
inline quint64 ReadBEN(const quint8* p, int n)
{
    quint64 v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | p[i];
    return v;
}

inline quint16 ReadLE16(const quint8* p) { return quint16(p[0] | (p[1] << 8)); }
inline quint32 ReadLE24(const quint8* p) { return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16); }
inline quint32 ReadLE32(const quint8* p)
{
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}
inline quint64 ReadLE64(const quint8* p) { return quint64(ReadLE32(p)) | (quint64(ReadLE32(p + 4)) << 32); }

// Little-endian value of n bytes (0 to 8).
inline quint64 ReadLEN(const quint8* p, int n)
{
    quint64 v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

} // namespace platform
