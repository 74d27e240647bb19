/*
 * Holds the one application object, which owns the repair engine from construction on and a singly
 * linked list of database entries. Entries are added at the tail, and the list is freed before the
 * engine's recovered data is reset.
 */
#include "app/core/LumivaultApp.h"

#include "engine/MySqlRepair.h"

#include <QDir>

CLumivaultApp theApp;

CLumivaultApp::CLumivaultApp()
{
    // The engine exists from the first moment of the program, before any window.
    m_repair = std::make_unique<MySqlRepair>();
    m_pRepair = m_repair.get();
}

CLumivaultApp::~CLumivaultApp()
{
    FreeDatabaseEntries();
    if (m_repair)
        m_repair->ResetRecoveredData();
}

DatabaseEntry* CLumivaultApp::AddDatabaseEntry()
{
    auto entry = std::make_unique<DatabaseEntry>();
    DatabaseEntry* raw = entry.get();
    if (!m_pFirstDatabaseEntry)
        m_pFirstDatabaseEntry = std::move(entry);
    else
        m_pLastDatabaseEntry->pNext = std::move(entry);
    // The tail pointer is a non-owning alias; ownership runs from the head through each pNext.
    m_pLastDatabaseEntry = raw;
    return raw;
}

void CLumivaultApp::FreeDatabaseEntries()
{
    std::unique_ptr<DatabaseEntry> head = std::move(m_pFirstDatabaseEntry);
    // Each move frees one node after taking its successor, so a long list is freed in a loop
    // instead of by nested destructors.
    while (head)
        head = std::move(head->pNext);
    m_pLastDatabaseEntry = nullptr;
    m_pDatabaseEntryCursor = nullptr;
}
