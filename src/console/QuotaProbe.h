#pragma once

#include "console/QuotaGuard.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

// Asks a server for its chat quota and reads the answer. A PvPGN server answers "/quota"
// with three info lines:
//   "Your quota allows you to write 5 line(s) per 5 second(s)."
//   "Long lines will be wrapped every 40 characters."
//   "You are not allowed to send lines with more than 200 characters."
// Other servers say they know no such command. One probe per session: it reads the server
// lines that arrive within AnswerWindowMs of the question going out, claims those that are
// its answer (they are not shown as they are) and says what it learnt once.
class QuotaProbe : public QObject
{
    Q_OBJECT
public:
    static constexpr qint32 AnswerWindowMs = 5000;
    // The shortest part a stated quota must take for the bot to pace to it.
    static constexpr int MinPartBytes = 32;
    static QString question() { return QStringLiteral("/quota"); }

    // clock: the outgoing path's millisecond tick count.
    explicit QuotaProbe(std::function<qint32()> clock, QObject* parent = nullptr);

    // The question went out now.
    void asked();
    // A server line (an info line, or an error when isError): true when it is part of the
    // answer and is not to be shown as it is.
    bool take(const QString& text, bool isError);

    // The numbers of an answer's lines, each within what a sane quota holds.
    static bool readLines(const QString& text, int* lines, int* seconds);
    static bool readWrap(const QString& text, int* bytes);
    static bool readLimit(const QString& text, int* bytes);

Q_SIGNALS:
    void stated(const ChatQuota& quota);
    // The server answered otherwise. heard: the lines of an answer that began like PvPGN's
    // and then was not understood; empty when the server said it knows no such command.
    void notStated(const QStringList& heard);

private:
    enum class Stage
    {
        NotAsked,
        AwaitLines, // the first line
        AwaitWrap,
        AwaitLimit,
        Done,
    };
    void giveUp();

    std::function<qint32()> m_clock;
    Stage m_stage = Stage::NotAsked;
    qint32 m_askedAt = 0;
    ChatQuota m_quota;
    QStringList m_heard;
};
