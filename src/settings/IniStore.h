#pragma once

#include <QString>

#include <vector>

// The settings file as it was read once: any number of keys read from it cost one read of
// the file (loading a dialog, Connect). Reads as IniStore::readIni does.
class IniSnapshot
{
public:
    QString readIni(const QString& section, const QString& key) const;

private:
    friend class IniStore;
    struct Entry
    {
        bool section = false; // a section line; otherwise a key line
        QString name;
        QString value;
    };
    std::vector<Entry> m_entries;
};

// The bot's settings file: an INI-format text file read and written one key at a time.
//
// Section and key names match without regard to case. On read, blanks around a value and
// one enclosing pair of quotes are dropped and at most 127 characters come back; anything
// missing reads as "". A write changes only the one line it is about (or adds it), keeps
// every other byte of the file, and replaces the file atomically.
//
// Bytes are read as UTF-8, line by line; a line that is not valid UTF-8 is read as Latin-1,
// so files saved by Windows editors stay readable. New text is written as UTF-8.
//
// Only a regular file of at most MaxFileSize bytes is a settings file. Anything else at the
// path (a symbolic link, even to a settings file, a directory, a FIFO, a device, a huge
// file) is neither read nor written: every key
// reads as missing, every write fails, and fault() says why.
class IniStore
{
public:
    static constexpr int MaxValueLength = 127;
    static constexpr qint64 MaxFileSize = 1024 * 1024;
    static constexpr const char* FileName = "settings.dll";

    explicit IniStore(QString filePath);

    // The store that lives beside the program: <directory>/settings.dll.
    static IniStore inDirectory(const QString& directory);

    const QString& path() const { return m_path; }

    // readIni and writeIni are the bot's ReadIni and WriteIni.
    QString readIni(const QString& section, const QString& key) const;
    // Reads the file once for several readIni calls.
    IniSnapshot snapshot() const;

    // Why the file at the path cannot be used, or empty when it can (or does not exist).
    QString fault() const;

    // A write replaces the file through a temporary copy beside it; a program killed between
    // the two leaves that copy behind. Removes such copies of this file that are older than
    // a minute (a younger one may belong to a write in progress elsewhere) and returns how
    // many went.
    int removeStaleCopies() const;

    // For tests: how many times the file has been read.
    int fileReads() const { return m_fileReads; }

    // Returns false, with lastError() saying why, when the value did not reach the file:
    // a read-only file, a directory that cannot be written, a full disk, a file that
    // cannot be read back first, or a name or value that would break the file's lines.
    bool writeIni(const QString& section, const QString& key, const QString& value);

    QString lastError() const { return m_lastError; }

private:
    // The file's bytes; nothing, with fault set, when it may not be read.
    QByteArray readFile(QString* fault) const;

    QString m_path;
    QString m_lastError;
    mutable int m_fileReads = 0;
};
