#pragma once

#include "console/ChatConsole.h"

#include <QByteArray>
#include <QString>
#include <QTime>

// Console lines as text outside the window: on standard output and in the chat log.
namespace ConsoleText {

// Control characters cannot reach a terminal or a log file as they are: a line from the
// channel could move the cursor, rewrite earlier lines or start a forged one. Each C0
// character and DEL becomes its Unicode control picture (LF shows as U+240A), each C1
// character the replacement character, so the line keeps its place and shows what came.
// The same holds for text that would rearrange what the reader sees: each bidirectional
// control (embeddings, overrides, isolates, the LRM, RLM and ALM marks) becomes the
// replacement character, and the line and paragraph separators U+2028 and U+2029 become
// the newline symbol U+2424, as a line feed shows as U+240A.
QString visible(const QString& text);

// The timestamp and the segments, control characters made visible, without a line break.
QString plainLine(const QTime& time, const QList<ChatConsole::Segment>& segments);

// The same line with ANSI colours for a terminal, then a reset, as UTF-8. White, the
// console's everyday text colour, is the terminal's own foreground so the line stays
// readable on a light background; every other colour is given exactly (24-bit).
QByteArray ansiLine(const QTime& time, const QList<ChatConsole::Segment>& segments);

} // namespace ConsoleText
