// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_line.h"
#include "app/user_interaction.h"
#include "app/velkor_app.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    // --help and --version answer before Qt looks for a display, so they work without one.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    const CommandLine early = parseCommandLine(arguments);
    if (early.action == CommandLine::Action::Help) {
        const QCoreApplication core(argc, argv);
        const QUrl help = helpUrl(QCoreApplication::applicationDirPath(), QString());
        std::fputs(commandLineHelp(help.toLocalFile()).toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (early.action == CommandLine::Action::Version) {
        std::fputs(commandLineVersion().toLocal8Bit().constData(), stdout);
        return 0;
    }

    CVelkorApp app(argc, argv);
    // Qt has taken its own options (-platform, -style ...) out of the arguments by now.
    const CommandLine line = parseCommandLine(QCoreApplication::arguments().mid(1));
    if (line.action == CommandLine::Action::Error) {
        std::fprintf(stderr, "velkor: %s\nTry 'velkor --help'.\n",
                     line.error.toLocal8Bit().constData());
        return 2;
    }
    return app.run(line.source);
}
