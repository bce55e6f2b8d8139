#include "console/ChatConsole.h"

#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace {

QString withoutCrLf(QString text)
{
    return text.remove(QStringLiteral("\r\n"));
}

} // namespace

ChatConsole::ChatConsole(QObject* parent)
    : QObject(parent), m_document(new QTextDocument(this)), m_clock(&QTime::currentTime)
{
    m_document->setUndoRedoEnabled(false);
    m_document->setMaximumBlockCount(MaxBlocks);
}

ChatConsole::~ChatConsole() = default;

QString ChatConsole::timestamp(const QTime& time)
{
    return u'[' + time.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("]  ");
}

void ChatConsole::AddChat(const QString& text1, Colour colour1, const QString& text2,
                          Colour colour2)
{
    AppendChatLine({{colour1, withoutCrLf(text1)}, {colour2, withoutCrLf(text2)}});
}

void ChatConsole::AppendChatLine(const QList<Segment>& segments)
{
    QTextCursor cursor(m_document);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    QTextCharFormat format;
    format.setForeground(toQColor(Palette::White));
    cursor.insertText(timestamp(m_clock()), format);
    for (qsizetype i = 0; i < segments.size(); ++i) {
        format.setForeground(toQColor(segments[i].colour));
        cursor.insertText(segments[i].text, format);
    }
    // The line break that ends every line; the block after it is where the next line goes.
    cursor.insertBlock();
    cursor.endEditBlock();
    Q_EMIT lineAppended();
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
