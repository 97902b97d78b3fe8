// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/command_line.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace {

/// A PATH as the dialog wants it: absolute, so that the history stays meaningful wherever the
/// program is started next time.
QString absoluteSource(const QString& argument)
{
    const QUrl url(argument);
    const QString path = url.isLocalFile() ? url.toLocalFile() : argument;
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

CommandLine parseCommandLine(const QStringList& arguments)
{
    CommandLine line;
    QStringList paths;
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (!optionsEnded
                   && (argument == QLatin1String("-h") || argument == QLatin1String("--help"))) {
            return {CommandLine::Action::Help, {}, {}};
        } else if (!optionsEnded
                   && (argument == QLatin1String("-v") || argument == QLatin1String("--version"))) {
            // Help still wins when it comes later.
            line.action = CommandLine::Action::Version;
        } else if (!optionsEnded && argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            if (line.error.isEmpty())
                line.error = QStringLiteral("unknown option: %1").arg(argument);
        } else if (!argument.isEmpty()) {
            paths << argument;
        }
    }
    if (line.action == CommandLine::Action::Version)
        return {CommandLine::Action::Version, {}, {}};
    if (line.error.isEmpty() && paths.size() > 1)
        line.error = QStringLiteral("only one PATH can be the source, got %1").arg(paths.size());
    if (!line.error.isEmpty()) {
        line.action = CommandLine::Action::Error;
        return line;
    }
    if (!paths.isEmpty())
        line.source = absoluteSource(paths.first());
    return line;
}

QString commandLineHelp(const QString& helpFile)
{
    return QStringLiteral(
               "Usage: velkor [OPTION] [PATH]\n"
               "Determines measurable properties of many image files (desktop program).\n"
               "\n"
               "  PATH           folder or image file to put into the main dialog as the\n"
               "                 source; the analysis starts when \"Analysieren\" is pressed\n"
               "  -h, --help     show this text and end\n"
               "  -v, --version  show the version and end\n"
               "\n"
               "The program speaks German. Its help (German): %1\n"
               "The manual (English): man velkor; for scripts: velkor-cli --help\n")
        .arg(helpFile.isEmpty() ? QStringLiteral("not found") : helpFile);
}

QString commandLineVersion()
{
    return QStringLiteral("velkor " VELKOR_VERSION "\n");
}

QString sourceFromDrop(const QMimeData* data)
{
    if (data == nullptr || !data->hasUrls())
        return QString();
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return QString();
    return urls.first().toLocalFile();
}
