/*
 * Reads and edits a small INI settings file, leaving every line it does not rewrite byte for byte
 * as it was. Reading splits the file into lines and parses each as a section, key or other line.
 * Sections and keys go into a snapshot that answers lookups case-insensitively from the first
 * matching section. Writing rereads the file, checks the name and value, then replaces an existing
 * key's value in place or inserts the key into its section, adding the section at the end if
 * needed. The whole file is saved through QSaveFile, and links, non-regular files and oversized
 * files are refused.
 */
#include "settings/IniStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

#include <optional>
#include <vector>

namespace {

// One physical line of the file, kept byte for byte with its own line ending.
struct RawLine
{
    QByteArray text;   // without the ending
    QByteArray ending; // "\r\n", "\n", "\r" or "" (last line without one)
};

// Example: "a\r\nb\rc" gives three lines: a ending in \r\n, b ending in \r, c with no ending.
// Empty data gives no lines, and a final newline adds no empty line.
std::vector<RawLine> splitLines(const QByteArray& data)
{
    std::vector<RawLine> lines;
    qsizetype start = 0;
    const qsizetype size = data.size();
    while (start < size) {
        qsizetype i = start;
        while (i < size && data[i] != '\n' && data[i] != '\r')
            ++i;
        RawLine line{data.mid(start, i - start), {}};
        if (i < size) {
            if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') {
                line.ending = "\r\n";
                i += 2;
            } else {
                line.ending = QByteArray(1, data[i]);
                i += 1;
            }
        }
        lines.push_back(std::move(line));
        start = i;
    }
    return lines;
}

QString decodeLine(const QByteArray& bytes)
{
    // Each line is decoded on its own; if it is not valid UTF-8 it is read as Latin-1, which
    // accepts any byte.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QString trimBlanks(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b).toString();
}

enum class LineKind
{
    Other,
    Section,
    Key
};

struct ParsedLine
{
    LineKind kind = LineKind::Other;
    QString name;  // section or key name
    QString value; // key lines only, blanks and quotes removed
};

ParsedLine parseLine(const QByteArray& raw)
{
    const QString text = decodeLine(raw);
    const QString trimmed = trimBlanks(text);
    ParsedLine parsed;
    if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#'))
        return parsed;
    // Text after the closing bracket is ignored; a line starting with [ but lacking ] is neither
    // section nor key.
    if (trimmed.startsWith(u'[')) {
        const qsizetype close = trimmed.indexOf(u']');
        if (close > 0) {
            parsed.kind = LineKind::Section;
            parsed.name = trimBlanks(QStringView(trimmed).mid(1, close - 1));
        }
        return parsed;
    }
    const qsizetype eq = trimmed.indexOf(u'=');
    // A line without =, or with = first (no name), is not a key.
    if (eq <= 0)
        return parsed;
    parsed.kind = LineKind::Key;
    parsed.name = trimBlanks(QStringView(trimmed).left(eq));
    QString value = trimBlanks(QStringView(trimmed).mid(eq + 1));
    // One matching pair of quotes around the value is removed: '!' gives !, while "abc' is kept as
    // it is.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    parsed.value = value;
    return parsed;
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool breaksLine(const QString& s)
{
    // A newline, carriage return or NUL in a name or value would split or cut the stored line.
    return s.contains(u'\n') || s.contains(u'\r') || s.contains(QChar(0));
}

} // namespace

IniStore::IniStore(QString filePath) : m_path(std::move(filePath)) {}

IniStore IniStore::inDirectory(const QString& directory)
{
    return IniStore(QDir(directory).filePath(QString::fromLatin1(FileName)));
}

// Keys before any section header never match; a found value is cut to MaxValueLength characters,
// and a missing key gives an empty string.
QString IniSnapshot::readIni(const QString& section, const QString& key) const
{
    bool inSection = false;
    for (const Entry& e : m_entries) {
        if (e.section) {
            if (inSection)
                return {}; // the first matching section is the one that counts
            inSection = sameName(e.name, section);
        } else if (inSection && sameName(e.name, key)) {
            return e.value.left(IniStore::MaxValueLength);
        }
    }
    return {};
}

QString IniStore::fault() const
{
    const QFileInfo info(m_path);
    // Never through a link, dangling or not: a write would replace or create whatever file
    // it names, which need not be the bot's.
    if (info.isSymLink()) {
        return QStringLiteral("%1 is a symbolic link, not a regular file; the bot runs on its "
                              "default settings and does not write it.")
            .arg(m_path);
    }
    // An absent file is no fault: reads give empty values and the first write creates it.
    if (!info.exists())
        return {};
    if (!info.isFile()) {
        return QStringLiteral("%1 is not a regular file; the bot runs on its default settings "
                              "and does not write it.")
            .arg(m_path);
    }
    if (info.size() > MaxFileSize) {
        return QStringLiteral("%1 is larger than %2 bytes; the bot runs on its default settings "
                              "and does not write it.")
            .arg(m_path)
            .arg(MaxFileSize);
    }
    return {};
}

// fault must point to a string; it is set only when the file is refused, not when it is merely
// missing or cannot be opened.
QByteArray IniStore::readFile(QString* fault) const
{
    if (QString f = this->fault(); !f.isEmpty()) {
        *fault = f;
        return {};
    }
    QFile file(m_path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return {};
    ++m_fileReads;
    // Bounded even if the file grew since it was looked at.
    QByteArray data = file.read(MaxFileSize + 1);
    if (data.size() > MaxFileSize) {
        *fault = QStringLiteral("%1 is larger than %2 bytes; the bot runs on its default "
                                "settings and does not write it.")
                     .arg(m_path)
                     .arg(MaxFileSize);
        return {};
    }
    return data;
}

IniSnapshot IniStore::snapshot() const
{
    IniSnapshot snapshot;
    QString ignored; // fault() tells the caller that cares
    // Only section and key lines are kept, in file order, so readIni can tell which keys belong to
    // which section.
    for (const RawLine& line : splitLines(readFile(&ignored))) {
        ParsedLine parsed = parseLine(line.text);
        if (parsed.kind == LineKind::Other)
            continue;
        snapshot.m_entries.push_back(
            {parsed.kind == LineKind::Section, std::move(parsed.name), std::move(parsed.value)});
    }
    return snapshot;
}

QString IniStore::readIni(const QString& section, const QString& key) const
{
    // Rereads the file on every call; to read several keys, take one snapshot() instead.
    return snapshot().readIni(section, key);
}

int IniStore::removeStaleCopies() const
{
    const QFileInfo target(m_path);
    const QDir dir = target.absoluteDir();
    // The temporary copies of a save are named after the file, a dot and six characters.
    const QRegularExpression copyName(
        QStringLiteral("^%1\\.[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(target.fileName())));
    // Only copies whose name has exactly six letters or digits after the extra dot and that were
    // last modified at least 60 seconds ago are removed.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-60);
    int removed = 0;
    const QFileInfoList entries =
        dir.entryInfoList({target.fileName() + QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || !copyName.match(entry.fileName()).hasMatch())
            continue;
        if (entry.lastModified().toUTC() > before)
            continue;
        if (QFile::remove(entry.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

bool IniStore::writeIni(const QString& section, const QString& key, const QString& value)
{
    m_lastError.clear();
    // A ] in a section or an = in a key would be parsed back as a different name; the value may
    // hold = because only the first one splits.
    if (section.isEmpty() || key.isEmpty() || breaksLine(section) || breaksLine(key) ||
        breaksLine(value) || section.contains(u']') || key.contains(u'=')) {
        m_lastError = QStringLiteral("The setting [%1] %2 cannot be stored: the name or value "
                                     "holds a character the settings file cannot keep.")
                          .arg(section, key);
        return false;
    }

    if (const QString f = fault(); !f.isEmpty()) {
        m_lastError = f;
        return false;
    }
    const QFileInfo info(m_path);
    const bool existed = info.exists();
    QByteArray original;
    if (existed) {
        if (!(info.permissions() & QFileDevice::WriteOwner)) {
            m_lastError = QStringLiteral("%1 is read-only.").arg(m_path);
            return false;
        }
        QFile in(m_path);
        if (!in.open(QIODevice::ReadOnly)) {
            m_lastError = QStringLiteral("Cannot read %1: %2").arg(m_path, in.errorString());
            return false;
        }
        ++m_fileReads;
        original = in.read(MaxFileSize + 1);
        if (original.size() > MaxFileSize) {
            m_lastError = QStringLiteral("%1 is larger than %2 bytes; the bot does not write it.")
                              .arg(m_path)
                              .arg(MaxFileSize);
            return false;
        }
    }

    std::vector<RawLine> lines = splitLines(original);
    // New lines copy the first line ending found in the file, so a CRLF file stays CRLF; a file
    // without endings gets \n.
    QByteArray newline = "\n";
    for (const RawLine& line : lines) {
        if (!line.ending.isEmpty()) {
            newline = line.ending;
            break;
        }
    }

    std::optional<size_t> sectionLine;
    std::optional<size_t> keyLine;
    size_t insertAt = lines.size(); // after the last non-blank line of the section
    // Stops at the header after the first matching section; later sections with the same name are
    // never edited, just as readIni never reads them.
    for (size_t i = 0; i < lines.size(); ++i) {
        const ParsedLine parsed = parseLine(lines[i].text);
        if (parsed.kind == LineKind::Section) {
            if (sectionLine)
                break;
            if (sameName(parsed.name, section)) {
                sectionLine = i;
                insertAt = i + 1;
            }
        } else if (sectionLine) {
            if (parsed.kind == LineKind::Key && sameName(parsed.name, key)) {
                keyLine = i;
                break;
            }
            // insertAt moves past every non-blank line, comments included, so blank lines before
            // the next header stay below the new key. Example: [Main], A=1, a blank line, [Mod]
            // gives insertAt 2, right after A=1.
            if (!trimBlanks(decodeLine(lines[i].text)).isEmpty())
                insertAt = i + 1;
        }
    }

    if (keyLine) {
        // Keep the spelling already in the file; only the value changes.
        const ParsedLine parsed = parseLine(lines[*keyLine].text);
        // The line is rebuilt as name=value, without the spacing or quotes it had; its ending is
        // kept.
        lines[*keyLine].text = (parsed.name + u'=' + value).toUtf8();
        if (lines[*keyLine].ending.isEmpty() && *keyLine + 1 < lines.size())
            lines[*keyLine].ending = newline;
    } else {
        if (!lines.empty() && lines.back().ending.isEmpty() && !lines.back().text.isEmpty())
            lines.back().ending = newline;
        RawLine keyRaw{(key + u'=' + value).toUtf8(), newline};
        if (sectionLine) {
            if (insertAt > 0 && lines[insertAt - 1].ending.isEmpty())
                lines[insertAt - 1].ending = newline;
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), keyRaw);
        } else {
            // No matching section: a header with the caller's spelling and then the key go at the
            // end of the file.
            lines.push_back(RawLine{(u'[' + section + u']').toUtf8(), newline});
            lines.push_back(keyRaw);
        }
    }

    QByteArray data;
    for (const RawLine& line : lines)
        data += line.text + line.ending;

    // QSaveFile writes to a temporary copy and replaces the file only on commit, so a failed write
    // leaves the old file as it was.
    QSaveFile out(m_path);
    if (!out.open(QIODevice::WriteOnly)) {
        m_lastError = QStringLiteral("Cannot write %1: %2").arg(m_path, out.errorString());
        return false;
    }
    if (!existed) {
        // The file holds the account password: a new one is for its owner's eyes only.
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // A short write counts as a failure; without a successful commit the file keeps its old
    // contents.
    if (out.write(data) != data.size() || !out.commit()) {
        m_lastError = QStringLiteral("Cannot write %1: %2").arg(m_path, out.errorString());
        return false;
    }
    if (!existed)
        QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}
