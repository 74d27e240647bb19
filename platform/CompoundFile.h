#pragma once
// A compound file (structured storage, version 3, 512-byte sectors) holding one stream in its
// root storage: the container of an XLS workbook. Create, CreateStream and WriteStream build the
// file in a temporary file beside the target; Commit puts it in place, so a failed save never
// leaves a partial file under the target's name.

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <memory>

namespace platform {

class CompoundFile {
public:
    // Starts the file at path (created anew, an existing file replaced on Commit).
    [[nodiscard]] bool Create(const QString& path);
    // Names the one stream of the root storage (at most 31 UTF-16 units).
    [[nodiscard]] bool CreateStream(const QString& name);
    // Writes the whole content of the stream named by CreateStream; called once.
    [[nodiscard]] bool WriteStream(const QString& name, const QByteArray& data);
    // Completes the file; false when it could not be written.
    [[nodiscard]] bool Commit();
    // Why the last step failed.
    QString ErrorString() const { return m_error; }

private:
    bool Fail(const QString& what);
    bool WriteBytes(const char* data, qint64 size);

    std::unique_ptr<QSaveFile> m_file;
    QString m_path;
    QString m_streamName;
    bool m_written = false;
    QString m_error;
};

} // namespace platform
