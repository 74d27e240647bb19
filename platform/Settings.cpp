/*
 * Reads a product setting from the product key under HKEY_LOCAL_MACHINE, else from its alternate
 * spelling, and writes only to the product key.
 */
#include "platform/Settings.h"

#include "platform/Registry.h"

namespace platform {

QString ProductSettings::Value(const char* name)
{
    const QString valueName = QString::fromLatin1(name);
    // The first key that holds the value wins.
    for (const char* key : {kProductKey, kProductKeyAlternate}) {
        if (auto v = Registry::QueryString(Hive::LocalMachine, QString::fromLatin1(key), valueName))
            return *v;
    }
    return {};
}

bool ProductSettings::SetValue(const char* name, const QString& value)
{
    return Registry::SetString(Hive::LocalMachine, QString::fromLatin1(kProductKey), QString::fromLatin1(name), value);
}

} // namespace platform
