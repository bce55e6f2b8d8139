#pragma once

#include <QElapsedTimer>
#include <QPlainTextDocumentLayout>
#include <QTimer>

// The console's layout. The view hears about new lines in bursts: on the next turn of the
// event loop, and no more than once a frame while lines keep coming. A view that learns of
// each line at once lays out every line to size its scroll bar and repaints for each,
// though it shows only the last screenful; a flood of lines would then starve the program.
class ConsoleLayout : public QPlainTextDocumentLayout
{
    Q_OBJECT
public:
    static constexpr int FrameMs = 16;

    explicit ConsoleLayout(QTextDocument* document);

    bool isBehind() const { return m_timer.isActive(); }

Q_SIGNALS:
    // The view has been told of every change so far.
    void caughtUp();

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    void catchUp();

    QTimer m_timer;
    QElapsedTimer m_sinceCatchUp;
};
