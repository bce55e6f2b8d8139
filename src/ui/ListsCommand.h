#pragma once

#include <QStringList>

class QTextStream;

// `corvane lists [--profile DIR] show|add|del|import|export ...`: the lists of a profile
// edited from a shell, in the same database the bots use. arguments are those after
// "lists". Returns the exit status: 0 done, 1 refused or failed (said on err), 2 a
// command line that is not one of these.
int runListsCommand(const QStringList& arguments, const QString& programDirectory, QTextStream& out,
                    QTextStream& err);

// The usage text.
QString listsCommandUsage();
