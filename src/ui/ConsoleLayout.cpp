/*
 * Delays a plain-text layout's signals to the view. documentChanged does the base class's work
 * with signals blocked, then arms a single-shot timer. catchUp sends the size, repaint and
 * caughtUp signals together.
 */
#include "ui/ConsoleLayout.h"

#include <QTextDocument>

ConsoleLayout::ConsoleLayout(QTextDocument* document) : QPlainTextDocumentLayout(document)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ConsoleLayout::catchUp);
}

void ConsoleLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    // The layout's own bookkeeping runs now; only what it would tell the view waits.
    const bool wasBlocked = blockSignals(true);
    QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
    blockSignals(wasBlocked);
    if (m_timer.isActive())
        return;
    // Before the first catch-up the wait is 0 ms. Otherwise it is the rest of the frame: 10 ms
    // after a catch-up, the timer gets 6 ms.
    const qint64 since = m_sinceCatchUp.isValid() ? m_sinceCatchUp.elapsed() : FrameMs;
    m_timer.start(int(std::max<qint64>(0, FrameMs - since)));
}

void ConsoleLayout::catchUp()
{
    m_sinceCatchUp.start();
    Q_EMIT documentSizeChanged(documentSize());
    Q_EMIT update();
    Q_EMIT caughtUp();
}
