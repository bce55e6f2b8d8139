#include "console/ChatConsole.h"

#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace {

QString withoutCrLf(QString text)
{
    return text.remove(QStringLiteral("\r\n"));
}

// A full console drops its oldest lines this many at a time. Dropping one block per new
// line, as the document's own block limit does, makes a laid-out document rescan all its
// blocks at every line; in chunks a full console appends as fast as one that is not.
constexpr int TrimBlocks = ChatConsole::MaxBlocks / 20;

} // namespace

ChatConsole::ChatConsole(QObject* parent)
    : QObject(parent), m_document(new QTextDocument(this)), m_clock(&QTime::currentTime)
{
    m_document->setUndoRedoEnabled(false);
}

ChatConsole::~ChatConsole() = default;

QString ChatConsole::timestamp(const QTime& time)
{
    return u'[' + time.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("]  ");
}

void ChatConsole::addChat(const QString& text1, Colour colour1, const QString& text2,
                          Colour colour2)
{
    appendChatLine({{colour1, withoutCrLf(text1)}, {colour2, withoutCrLf(text2)}});
}

void ChatConsole::appendChatLine(const QList<Segment>& segments)
{
    // Placed by position: moving a cursor lays out the block it starts from.
    const QTime time = m_clock();
    QTextCursor cursor(m_document);
    cursor.setPosition(m_document->characterCount() - 1);
    cursor.beginEditBlock();
    QTextCharFormat format;
    format.setForeground(toQColor(Palette::White));
    cursor.insertText(timestamp(time), format);
    // A line shows at most MaxLineCharacters of its text and a mark for the rest; the copies
    // on standard output and in the log get what the console shows.
    QList<Segment> shown;
    shown.reserve(segments.size() + 1);
    qsizetype room = MaxLineCharacters;
    qsizetype cut = 0;
    for (const Segment& segment : segments) {
        if (room == 0) {
            cut += segment.text.size();
            continue;
        }
        if (segment.text.size() <= room) {
            shown.append(segment);
            room -= segment.text.size();
        } else {
            shown.append({segment.colour, segment.text.left(room)});
            cut += segment.text.size() - room;
            room = 0;
        }
    }
    if (cut > 0)
        shown.append({shown.isEmpty() ? Palette::White : shown.last().colour,
                      QString::fromLatin1(CutMark).arg(cut)});
    for (const Segment& segment : std::as_const(shown)) {
        format.setForeground(toQColor(segment.colour));
        cursor.insertText(segment.text, format);
    }
    // The line break that ends every line; the block after it is where the next line goes.
    cursor.insertBlock();
    cursor.endEditBlock();
    trimOldest();
    Q_EMIT lineAppended();
    Q_EMIT lineWritten(time, shown);
}

void ChatConsole::trimOldest()
{
    const int blocks = m_document->blockCount();
    const int characters = m_document->characterCount();
    if (blocks <= MaxBlocks && characters <= MaxCharacters)
        return;
    int drop = blocks > MaxBlocks ? blocks - MaxBlocks + TrimBlocks : 0;
    if (characters > MaxCharacters) {
        // Whole lines from the top until the text is a chunk under its limit.
        const int excess = characters - MaxCharacters + MaxCharacters / 20;
        int removed = 0;
        int lines = 0;
        for (QTextBlock b = m_document->begin(); b.isValid() && removed < excess; b = b.next()) {
            removed += b.length();
            ++lines;
        }
        drop = std::max(drop, lines);
    }
    drop = std::min(drop, blocks - 1);
    QTextCursor cursor(m_document);
    cursor.setPosition(m_document->findBlockByNumber(drop).position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

QList<QList<ChatConsole::Segment>> ChatConsole::lines() const
{
    QList<QList<Segment>> result;
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next()) {
        if (!block.next().isValid() && block.length() <= 1)
            break;
        QList<Segment> runs;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const Colour colour = fromQColor(fragment.charFormat().foreground().color());
            if (!runs.isEmpty() && runs.back().colour == colour)
                runs.back().text += fragment.text();
            else
                runs.append({colour, fragment.text()});
        }
        result.append(runs);
    }
    return result;
}

QString ChatConsole::plainText() const
{
    return m_document->toPlainText();
}
