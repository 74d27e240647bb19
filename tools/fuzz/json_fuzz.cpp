// Any bytes as a binary JSON document: the reader must answer with text or an error, never
// crash, hang or read outside the document.
#include "values/JsonBinary.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray doc(reinterpret_cast<const char*>(data), qsizetype(size));
    QString text, error;
    (void)values::BinaryJsonToText(doc, &text, &error);
    return 0;
}
