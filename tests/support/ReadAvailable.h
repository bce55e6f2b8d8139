#pragma once

#include <QByteArray>

#include <unistd.h>

// Everything readable from a non-blocking fd now, without waiting.
inline QByteArray readAvailable(int fd)
{
    QByteArray all;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        all.append(buffer, n);
    }
    return all;
}
