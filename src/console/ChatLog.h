#pragma once

#include "console/ChatConsole.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>
#include <sys/types.h>

// The chat log: while its switch is on, every console line is appended with its timestamp
// to <directory>/YYYY-MM-DD.txt, one file per local day, as plain UTF-8 text. Each line is
// written as it comes, so the file is complete however the program ends.
//
// The log holds whispers: it is only ever written to a folder and a file of the bot's own
// user, never through a symbolic link. A planted link, or a folder or file that another
// user owns, is refused like any other failure.
//
// A line that cannot be written is reported once, in red on the console, naming the
// system's reason, and the bot goes on. When a line gets through again, a line in the log
// and on the console says logging resumed and how many lines were lost, and a later failure
// is reported again. A line cut short by a failure is ended there, so the next one starts on
// a line of its own.
class ChatLog : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    using Switch = std::function<bool()>;
    // Writes to an open file as ::write does; for tests that need a disk that fills up.
    using Writer = std::function<ssize_t(int fd, const void* data, size_t size)>;

    // isOn is asked at every line, so the switch takes effect at once.
    ChatLog(QString directory, Switch isOn, Clock clock = &QDateTime::currentDateTime,
            QObject* parent = nullptr);
    ~ChatLog() override;

    // Follows the console's lines; failures are reported on it.
    void attach(ChatConsole& console);

    const QString& directory() const { return m_directory; }
    QString pathFor(const QDate& day) const;

    void setWriter(Writer writer);

    // One line stamped with time; the day is the local date at which it is written, or the
    // day before when the stamp was taken just before midnight and the write just after.
    void write(const QTime& time, const QList<ChatConsole::Segment>& segments);

    // The line that says logging resumed after lines were lost.
    static QString resumedNotice(qint64 lost);

private:
    bool open(const QDate& day, QString* error);
    bool append(const QByteArray& bytes, QString* error);
    void closeFile();
    void say(const QString& text, Colour colour);

    QString m_directory;
    Switch m_isOn;
    Clock m_clock;
    Writer m_writer;
    QPointer<ChatConsole> m_console;
    int m_fd = -1;
    QDate m_day;
    bool m_endsMidLine = false; // the open file's last line was cut short
    bool m_failing = false;
    qint64 m_lost = 0; // lines not written since the last failure report
    bool m_reporting = false;
};
