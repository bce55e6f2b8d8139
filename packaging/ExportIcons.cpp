// Writes the program's icon as installed files: hicolor/<n>x<n>/apps/corvane.png for each
// size and hicolor/scalable/apps/corvane.svg, under the folder given.

#include "ui/ProgramIcon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    const QDir out(args[1]);
    for (int size : ProgramIcon::Sizes) {
        const QString dir = QStringLiteral("hicolor/%1x%1/apps").arg(size);
        const QString path = out.filePath(dir + QStringLiteral("/corvane.png"));
        if (!out.mkpath(dir) || !ProgramIcon::render(size).save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    const QString dir = QStringLiteral("hicolor/scalable/apps");
    QFile svg(out.filePath(dir + QStringLiteral("/corvane.svg")));
    if (!out.mkpath(dir) || !svg.open(QIODevice::WriteOnly) || svg.write(ProgramIcon::svg()) < 0 ||
        !svg.flush()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(svg.fileName()));
        return 1;
    }
    return 0;
}
