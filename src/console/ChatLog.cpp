/*
 * Appends each console line to a file for its day. open opens the file lazily and keeps it until
 * the day changes, the switch goes off or a write fails. write picks the day, open checks the
 * folder and the file without following links and finds whether the file ends mid-line, and append
 * pushes the bytes through m_writer. say reports on the attached console. m_failing and m_lost
 * carry a failure from line to line until a write succeeds.
 */
#include "console/ChatLog.h"

#include "console/ConsoleText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The log holds whispers and the account's channel talk: readable by its owner only.
constexpr mode_t OwnerOnlyFile = 0600;
// Applied only when the folder is created; an existing folder keeps its mode.
constexpr QFile::Permissions OwnerOnlyDirectory =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

QString systemError(int number)
{
    return qt_error_string(number);
}

} // namespace

// m_writer is ::write unless a test replaces it through setWriter.
ChatLog::ChatLog(QString directory, Switch isOn, Clock clock, QObject* parent)
    : QObject(parent), m_directory(std::move(directory)), m_isOn(std::move(isOn)),
      m_clock(std::move(clock)), m_writer(&::write)
{
}

ChatLog::~ChatLog()
{
    closeFile();
}

void ChatLog::attach(ChatConsole& console)
{
    m_console = &console;
    connect(&console, &ChatConsole::lineWritten, this, &ChatLog::write);
}

void ChatLog::setWriter(Writer writer)
{
    m_writer = std::move(writer);
}

QString ChatLog::pathFor(const QDate& day) const
{
    return QDir(m_directory)
        .filePath(day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".txt"));
}

QString ChatLog::resumedNotice(qint64 lost)
{
    // resumedNotice(1) gives "Chat log resumed; 1 line was lost", and resumedNotice(3) gives "...
    // 3 lines were lost".
    return QStringLiteral("Chat log resumed; ") +
           (lost == 1 ? QStringLiteral("1 line was")
                      : QString::number(lost) + QStringLiteral(" lines were")) +
           QStringLiteral(" lost");
}

void ChatLog::write(const QTime& time, const QList<ChatConsole::Segment>& segments)
{
    // The lines that report on the log are not logged: the resumed line is written
    // directly, and a failure report would fail the same way.
    if (m_reporting)
        return;
    // With the switch off, the file is closed rather than held open, and the failure state is
    // kept.
    if (!m_isOn || !m_isOn()) {
        closeFile();
        return;
    }
    const QDateTime now = m_clock();
    QDate day = now.date();
    // A stamp of 23:59:59 written at 00:00:01 has the clock's date moved back one day, so the line
    // goes to the stamp's day.
    if (time.hour() == 23 && now.time().hour() == 0)
        day = day.addDays(-1);

    QString error;
    if (open(day, &error)) {
        QByteArray bytes;
        if (m_endsMidLine)
            bytes += '\n';
        // The resumed notice and the line go in one buffer, so both reach the file or neither is
        // counted as written.
        if (m_failing)
            bytes +=
                (ConsoleText::plainLine(time, {{Palette::Yellow, resumedNotice(m_lost)}}) + u'\n')
                    .toUtf8();
        bytes += (ConsoleText::plainLine(time, segments) + u'\n').toUtf8();
        if (append(bytes, &error)) {
            m_endsMidLine = false;
            if (m_failing) {
                m_failing = false;
                say(resumedNotice(m_lost), Palette::Yellow);
                m_lost = 0;
            }
            return;
        }
    }
    // Any failure closes the file, so the next line reopens it and checks the folder and the file
    // again. Every lost line is counted, but only the first one is reported.
    closeFile();
    ++m_lost;
    if (!m_failing) {
        m_failing = true;
        say(QStringLiteral("Chat log not written to ") + pathFor(day) + QStringLiteral(": ") +
                error,
            Palette::Red);
    }
}

bool ChatLog::open(const QDate& day, QString* error)
{
    // A new day closes the old file and opens the new day's file.
    if (m_fd >= 0 && day == m_day)
        return true;
    closeFile();
    m_day = day;

    const QByteArray directory = QFile::encodeName(m_directory);
    struct stat info = {};
    // lstat looks at a link itself, not its target. When lstat fails, the parent path is made and
    // then the folder with owner-only permissions.
    if (::lstat(directory.constData(), &info) != 0) {
        const QString parent = QFileInfo(m_directory).absolutePath();
        if (!QDir().mkpath(parent) || !QDir().mkdir(m_directory, OwnerOnlyDirectory)) {
            *error = QStringLiteral("the folder cannot be created");
            return false;
        }
    } else if (S_ISLNK(info.st_mode)) {
        *error = QStringLiteral("the folder is a symbolic link");
        return false;
    }
    // Held open, so that what is checked is the folder the file is opened in.
    const int directoryFd =
        ::open(directory.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (directoryFd < 0) {
        *error = systemError(errno);
        return false;
    }
    if (::fstat(directoryFd, &info) != 0 || info.st_uid != ::geteuid()) {
        ::close(directoryFd);
        *error = QStringLiteral("the folder belongs to another user");
        return false;
    }

    // Without following a link, and without waiting on a FIFO planted as the day's file.
    const QByteArray name = QFile::encodeName(QFileInfo(pathFor(day)).fileName());
    // O_APPEND places every write at the end. OwnerOnlyFile matters only when the file is created.
    const int fd =
        ::openat(directoryFd, name.constData(),
                 O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                 OwnerOnlyFile);
    // Saved before close, which may change errno.
    const int openError = errno;
    ::close(directoryFd);
    if (fd < 0) {
        *error = openError == ELOOP ? QStringLiteral("the file is a symbolic link")
                                    : systemError(openError);
        return false;
    }
    // Catches a FIFO or a device planted under the day's name.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        *error = QStringLiteral("the file is not a regular file");
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        ::close(fd);
        *error = QStringLiteral("the file belongs to another user");
        return false;
    }
    // A line cut short before (by a full disk, or a run that was killed) is ended first;
    // the file is open for reading too, for its last byte.
    char last = '\n';
    // pread reads the last byte without moving the offset. A file ending in "abc" sets the flag,
    // so the next write starts with '\n'; an empty file leaves it false.
    m_endsMidLine =
        info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n';
    m_fd = fd;
    return true;
}

bool ChatLog::append(const QByteArray& bytes, QString* error)
{
    const char* data = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t written = m_writer(m_fd, data, left);
        // An interrupted call is retried with the same bytes.
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0) {
            *error = systemError(errno);
            return false;
        }
        // A call that writes nothing counts as a failure, so the loop cannot spin forever.
        if (written == 0) {
            *error = QStringLiteral("the file takes no more bytes");
            return false;
        }
        data += written;
        left -= size_t(written);
    }
    return true;
}

void ChatLog::closeFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // -1 marks that no file is open, so the next open reopens the file.
    m_fd = -1;
}

void ChatLog::say(const QString& text, Colour colour)
{
    if (!m_console)
        return;
    // addChat emits lineWritten. When that signal is delivered directly, it reaches write while
    // this flag is set, and the report stays out of the log.
    m_reporting = true;
    m_console->addChat(text, colour);
    m_reporting = false;
}
