#pragma once

#include <QObject>

#include <initializer_list>

class QSocketNotifier;

// Turns Unix signals (SIGTERM, SIGINT) into a Qt signal on the main thread. The handler
// only writes the signal's number to a socket pair; the event loop reads it there, so
// nothing but that write runs inside the handler.
class UnixSignals : public QObject
{
    Q_OBJECT
public:
    // One object per program; the signals get their default handling back when it goes.
    explicit UnixSignals(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);
    ~UnixSignals() override;

Q_SIGNALS:
    void received(int signalNumber);

private:
    void readPending();

    QList<int> m_signals;
    QSocketNotifier* m_notifier = nullptr;
};
