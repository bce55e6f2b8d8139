#include "console/ChatLog.h"

#include "console/ConsoleText.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The log holds whispers and the account's channel talk: readable by its owner only.
constexpr QFile::Permissions OwnerOnlyFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr QFile::Permissions OwnerOnlyDirectory =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

} // namespace

ChatLog::ChatLog(QString directory, Switch isOn, Clock clock, QObject* parent)
    : QObject(parent), m_directory(std::move(directory)), m_isOn(std::move(isOn)),
      m_clock(std::move(clock))
{
}

ChatLog::~ChatLog() = default;

void ChatLog::attach(ChatConsole& console)
{
    m_console = &console;
    connect(&console, &ChatConsole::lineWritten, this, &ChatLog::write);
}

QString ChatLog::pathFor(const QDate& day) const
{
    return QDir(m_directory)
        .filePath(day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".txt"));
}

void ChatLog::write(const QTime& time, const QList<ChatConsole::Segment>& segments)
{
    // The line that reports a failure is not logged: the log is what just failed.
    if (m_reporting)
        return;
    if (!m_isOn || !m_isOn()) {
        m_file.close();
        return;
    }
    const QDateTime now = m_clock();
    QDate day = now.date();
    if (time.hour() == 23 && now.time().hour() == 0)
        day = day.addDays(-1);

    QString error;
    if (append(day, (ConsoleText::plainLine(time, segments) + u'\n').toUtf8(), &error)) {
        m_failing = false;
        return;
    }
    m_file.close();
    if (!m_failing) {
        m_failing = true;
        report(pathFor(day), error);
    }
}

bool ChatLog::append(const QDate& day, const QByteArray& bytes, QString* error)
{
    if (!m_file.isOpen() || day != m_day) {
        m_file.close();
        m_day = day;
        if (!QFileInfo::exists(m_directory)) {
            const QString parent = QFileInfo(m_directory).absolutePath();
            if (!QDir().mkpath(parent) || !QDir().mkdir(m_directory, OwnerOnlyDirectory)) {
                *error = QStringLiteral("the folder cannot be created");
                return false;
            }
        }
        m_file.setFileName(pathFor(day));
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append, OwnerOnlyFile)) {
            *error = m_file.errorString();
            return false;
        }
    }
    if (m_file.write(bytes) != bytes.size() || !m_file.flush()) {
        *error = m_file.errorString();
        return false;
    }
    return true;
}

void ChatLog::report(const QString& path, const QString& error)
{
    if (!m_console)
        return;
    m_reporting = true;
    m_console->addChat(QStringLiteral("Chat log not written to ") + path + QStringLiteral(": ") +
                           error,
                       Palette::Red);
    m_reporting = false;
}
