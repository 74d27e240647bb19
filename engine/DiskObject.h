#pragma once
// Answers the few questions about files and folders that the engine and the data-folder dialog
// ask. Paths are normalised first; folder paths it produces end with "/". The text of the last
// failure is kept, and shown through the feedback callback when one is set. Never changes the
// process's current directory.

#include <QString>
#include <QStringList>

#include <functional>

class CDiskObject {
public:
    static constexpr const char* kInternalError = "CDiskObject internal error - check call parameters";

    int IsFolderPresent(const QString& path);
    int IsFilePresent(const QString& path);
    // Appends every folder below path, at every depth, depth first and sorted by name. Of the
    // symbolic links, those right below path that lead to a folder, or lead nowhere, are listed (a
    // database folder may live elsewhere) and never walked: nothing below a link's target is
    // looked at. A folder that cannot be searched is passed over (its text goes to
    // m_strError and the feedback callback) and the walk goes on; the result is then 0, as it is
    // when the walk was cancelled.
    int CollectSubFolders(const QString& path, QStringList& folders);

    int NormaliseFolderPath(QString& path);
    int NormaliseFilePath(QString& path);
    void ReportSystemError(int errorCode, const QString& path);
    static int HasNoWildcards(const QString& text);

    QString m_strError;
    // Shows each failure text and each sub-folder name found (the dialog's status line).
    std::function<void(const QString&)> m_pFeedbackWnd;
    // Polled before each folder of a walk: true ends the walk (the user cancelled it).
    std::function<bool()> m_pCancelled;

private:
    void Fail(const QString& text);
    int CollectInto(const QString& folder, QStringList& folders, int depth);
};
