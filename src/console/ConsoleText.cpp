/*
 * Makes console lines safe and readable outside the window. visible() swaps each hazardous UTF-16
 * unit one for one, so lengths and positions stay as they were. plainLine and ansiLine both start
 * from ChatConsole::timestamp and run each segment through visible(); ansiLine adds a colour
 * escape before each segment and a reset at the end.
 */
#include "console/ConsoleText.h"

namespace ConsoleText {

namespace {

QByteArray colourCode(Colour colour)
{
    if (colour == Palette::White)
        return QByteArrayLiteral("\x1b[39m");
    // The colour holds red in its low byte, then green, then blue, so 0x0000FF gives
    // "\x1b[38;2;255;0;0m".
    return QByteArrayLiteral("\x1b[38;2;") + QByteArray::number(colour & 0xFF) + ';' +
           QByteArray::number((colour >> 8) & 0xFF) + ';' +
           QByteArray::number((colour >> 16) & 0xFF) + 'm';
}

// Characters that reorder the text around them (embeddings, overrides, isolates and the
// directional marks) or break the line without being a control character.
bool rearranges(char16_t u)
{
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E ||
           u == 0x200F || u == 0x061C;
}

} // namespace

QString visible(const QString& text)
{
    QString result = text;
    for (QChar& c : result) {
        const char16_t u = c.unicode();
        // A C0 unit maps to the control picture at the same offset, so tab (0x09) becomes U+2409.
        if (u < 0x20)
            c = QChar(char16_t(0x2400 + u));
        else if (u == 0x7F)
            c = QChar(char16_t(0x2421));
        else if ((u >= 0x80 && u <= 0x9F) || rearranges(u))
            c = QChar(QChar::ReplacementCharacter);
        else if (u == 0x2028 || u == 0x2029)
            c = QChar(char16_t(0x2424));
    }
    return result;
}

QString plainLine(const QTime& time, const QList<ChatConsole::Segment>& segments)
{
    QString line = ChatConsole::timestamp(time);
    for (const ChatConsole::Segment& segment : segments)
        line += visible(segment.text);
    return line;
}

QByteArray ansiLine(const QTime& time, const QList<ChatConsole::Segment>& segments)
{
    QByteArray line = colourCode(Palette::White) + ChatConsole::timestamp(time).toUtf8();
    for (const ChatConsole::Segment& segment : segments) {
        // Skipping empty segments leaves no colour change that shows nothing.
        if (segment.text.isEmpty())
            continue;
        line += colourCode(segment.colour) + visible(segment.text).toUtf8();
    }
    // The reset keeps the last segment's colour from spilling into whatever the terminal prints
    // next.
    return line + QByteArrayLiteral("\x1b[0m");
}

} // namespace ConsoleText
