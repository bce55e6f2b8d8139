#pragma once

#include "console/Palette.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTime>

#include <functional>

class QTextDocument;

// The chat console: timestamped lines of coloured segments. The text lives in a
// QTextDocument that the main window shows; this class only appends to it.
class ChatConsole : public QObject
{
    Q_OBJECT
public:
    struct Segment
    {
        Colour colour;
        QString text;
        bool operator==(const Segment&) const = default;
    };

    // Older lines are dropped beyond this many text blocks, so a bot that runs for weeks
    // keeps a bounded console.
    static constexpr int MaxBlocks = 20000;
    // A line shows at most this many characters of its segments, then CutMark with the
    // number of characters left out, so a server's 64 KB talk line costs what a long one does.
    static constexpr int MaxLineCharacters = 1000;
    static constexpr const char* CutMark = " [... %1 more characters not shown]";
    // Older lines are dropped as well once the text holds more than this many characters.
    static constexpr int MaxCharacters = 2000000;

    explicit ChatConsole(QObject* parent = nullptr);
    ~ChatConsole() override;

    QTextDocument* document() const { return m_document; }

    // For tests: the time of day the timestamps show.
    void setClock(std::function<QTime()> clock) { m_clock = std::move(clock); }

    // One line of one or two segments; CR LF pairs inside the texts are dropped, so the
    // line break at the end is the only one the pair can cause.
    void addChat(const QString& text1, Colour colour1, const QString& text2 = {},
                 Colour colour2 = Palette::Black);
    // One line of any number of segments, written exactly as given (cut after
    // MaxLineCharacters).
    void appendChatLine(const QList<Segment>& segments);

    static QString timestamp(const QTime& time);

    // The text, one entry per text block (a line, or a part of one that held a lone CR or
    // LF), each as runs of one colour; the empty block after the last line is left out.
    QList<QList<Segment>> lines() const;
    QString plainText() const;

Q_SIGNALS:
    // A line was written; a view keeps its newest line in sight.
    void lineAppended();
    // The same line as it was written: the time its timestamp shows and its segments. For
    // copies of the console elsewhere (standard output, the chat log).
    void lineWritten(const QTime& time, const QList<ChatConsole::Segment>& segments);

private:
    void trimOldest();

    QTextDocument* m_document;
    std::function<QTime()> m_clock;
};
