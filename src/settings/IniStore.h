#pragma once

#include <QString>

// The bot's settings file: an INI-format text file read and written one key at a time.
//
// Section and key names match without regard to case. On read, blanks around a value and
// one enclosing pair of quotes are dropped and at most 127 characters come back; anything
// missing reads as "". A write changes only the one line it is about (or adds it), keeps
// every other byte of the file, and replaces the file atomically.
//
// Bytes are read as UTF-8, line by line; a line that is not valid UTF-8 is read as Latin-1,
// so files saved by Windows editors stay readable. New text is written as UTF-8.
class IniStore
{
public:
    static constexpr int MaxValueLength = 127;
    static constexpr const char* FileName = "settings.dll";

    explicit IniStore(QString filePath);

    // The store that lives beside the program: <directory>/settings.dll.
    static IniStore inDirectory(const QString& directory);

    const QString& path() const { return m_path; }

    QString ReadIni(const QString& section, const QString& key) const;

    // Returns false, with lastError() saying why, when the value did not reach the file:
    // a read-only file, a directory that cannot be written, a full disk, a file that
    // cannot be read back first, or a name or value that would break the file's lines.
    bool WriteIni(const QString& section, const QString& key, const QString& value);

    QString lastError() const { return m_lastError; }

private:
    QString m_path;
    QString m_lastError;
};
