#include "core/LumivaultApp.h"

#include "platform/Settings.h"

#include <QDir>

void CLumivaultApp::ReadProductSettings()
{
    for (const char* name : platform::kStartupSettings)
        m_productSettings.insert(QString::fromLatin1(name), platform::ProductSettings::Value(name));
}

DatabaseEntry* CLumivaultApp::AddDatabaseEntry()
{
    auto entry = std::make_unique<DatabaseEntry>();
    DatabaseEntry* raw = entry.get();
    if (!m_pFirstDatabaseEntry)
        m_pFirstDatabaseEntry = std::move(entry);
    else
        m_pLastDatabaseEntry->pNext = std::move(entry);
    m_pLastDatabaseEntry = raw;
    return raw;
}

void CLumivaultApp::FreeDatabaseEntries()
{
    std::unique_ptr<DatabaseEntry> head = std::move(m_pFirstDatabaseEntry);
    while (head)
        head = std::move(head->pNext);
    m_pLastDatabaseEntry = nullptr;
    m_pDatabaseEntryCursor = nullptr;
}
