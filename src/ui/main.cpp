#include "session/Bot.h"
#include "session/NetworkClient.h"
#include "settings/IniStore.h"
#include "ui/Form1.h"
#include "ui/ProgramIcon.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setWindowIcon(ProgramIcon::icon());

    IniStore store = IniStore::inDirectory(QCoreApplication::applicationDirPath());
    store.removeStaleCopies();
    NetworkClient client;
    Bot bot(store, &client);
    Form1 form(bot);
    QObject::connect(&form, &Form1::unloaded, &app, &QCoreApplication::quit);
    form.show();
    return app.exec();
}
