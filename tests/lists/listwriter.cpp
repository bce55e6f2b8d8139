// Adds banlist entries "w<n>" for n from the first argument on, one transaction each, and
// prints "ok <n>" once each is committed. The kill test kills it at any moment.
#include "lists/ListStore.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: corvane-listwriter <database> <first> <count>\n");
        return 2;
    }
    ListStore store(QString::fromLocal8Bit(argv[1]));
    if (!store.open()) {
        std::fprintf(stderr, "%s\n", qPrintable(store.fault()));
        return 1;
    }
    const long first = std::atol(argv[2]);
    const long count = std::atol(argv[3]);
    for (long n = first; n < first + count; ++n) {
        ListEntry entry;
        entry.kind = ListKind::Banlist;
        entry.pattern = QStringLiteral("w%1").arg(n);
        entry.reason = QStringLiteral("written %1").arg(n);
        if (const QString fault = store.add(entry); !fault.isEmpty()) {
            std::fprintf(stderr, "%s\n", qPrintable(fault));
            return 1;
        }
        std::printf("ok %ld\n", n);
        std::fflush(stdout);
    }
    return 0;
}
