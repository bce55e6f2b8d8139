#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace testserver {

// A script for the simulated users of the test server.
//
// One command per line; blank lines and lines starting with '#' are ignored. Words are
// separated by blanks; TEXT is the rest of the line as written (trailing blanks dropped).
//
//   channel NAME            the channel the simulated users enter (rest of the line);
//                           without it, the first channel a real client enters
//   pace SECONDS            pause after every following action (default 0)
//   enter NAME [ping=N] [flags=N] [product=CODE]
//                           a user enters; ping in ms (-1: never answered a ping),
//                           flags decimal or 0x hex, product STAR (default), SEXP, W2BN,
//                           D2DV, D2XP, JSTR, WAR3 or W3XP
//   say NAME TEXT           talk; a TEXT starting with '/' is a chat command (/ban, /w ...)
//   repeat COUNT NAME TEXT  say TEXT COUNT times (1 to 1000), the pace between the lines
//   whisper NAME TEXT       whisper to the real client that entered the channel first
//   emote NAME TEXT         /emote TEXT
//   wait SECONDS            pause (0 to 3600; fractions allowed)
//   leave NAME              the user leaves
//   loop [SECONDS]          at the end, the simulated users still present leave, and after
//                           SECONDS (default 5) the script starts again, as long as a real
//                           client is in the channel
//
// The script starts when a real client enters its channel. In NAME and TEXT, %r stands for
// the round number (1, 2, ...): a user banned in one round can come back under a new name
// in the next. A command about a user who is not in the channel (banned, kicked, refused)
// is skipped and logged.
struct ScriptStep
{
    enum class Kind
    {
        Enter,
        Say,
        Repeat,
        Whisper,
        Emote,
        Wait,
        Leave,
        Pace
    };

    Kind kind = Kind::Say;
    int line = 0;
    QString name;
    QString text;
    int count = 1;
    double seconds = 0;
    qint32 ping = 0;
    quint32 flags = 0;
    QString product = QStringLiteral("STAR");
};

struct SimScript
{
    QString channel;
    bool loop = false;
    double loopDelay = 5;
    QList<ScriptStep> steps;

    // Nothing, with error set to "line N: ...", when the text is not a valid script.
    static std::optional<SimScript> parse(const QString& text, QString* error);
    static std::optional<SimScript> load(const QString& path, QString* error);
};

} // namespace testserver
