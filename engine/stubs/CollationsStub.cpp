// Placeholder until the collation catalogue is built: knows no collation.
#include "engine/MySqlRepair.h"

QString MySqlRepair::GetMySqlCollationName(quint64) { m_nMaxBytesPerChar = 0; return m_strCollation; }
QString MySqlRepair::GetMariaDbCollationName(quint64) { return m_strCollation; }
QString MySqlRepair::GetCollationCharsetInfo(quint64) { m_nMaxBytesPerChar = 0; return m_strCharset; }
QString MySqlRepair::GetCollationCharset(quint64) { return m_strCharset; }
qint32 CharsetToCodePage(const QString&) { return 0; }
