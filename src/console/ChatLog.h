#pragma once

#include "console/ChatConsole.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QPointer>

#include <functional>

// The chat log: while its switch is on, every console line is appended with its timestamp
// to <directory>/YYYY-MM-DD.txt, one file per local day, as plain UTF-8 text. Each line is
// flushed as it is written, so the file is complete however the program ends.
//
// A line that cannot be written is reported once, in red on the console, and the bot goes
// on; after a line gets through again, the next failure is reported again.
class ChatLog : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    using Switch = std::function<bool()>;

    // isOn is asked at every line, so the switch takes effect at once.
    ChatLog(QString directory, Switch isOn, Clock clock = &QDateTime::currentDateTime,
            QObject* parent = nullptr);
    ~ChatLog() override;

    // Follows the console's lines; failures are reported on it.
    void attach(ChatConsole& console);

    const QString& directory() const { return m_directory; }
    QString pathFor(const QDate& day) const;

    // One line stamped with time; the day is the local date at which it is written, or the
    // day before when the stamp was taken just before midnight and the write just after.
    void write(const QTime& time, const QList<ChatConsole::Segment>& segments);

private:
    bool append(const QDate& day, const QByteArray& bytes, QString* error);
    void report(const QString& path, const QString& error);

    QString m_directory;
    Switch m_isOn;
    Clock m_clock;
    QPointer<ChatConsole> m_console;
    QFile m_file;
    QDate m_day;
    bool m_failing = false;
    bool m_reporting = false;
};
