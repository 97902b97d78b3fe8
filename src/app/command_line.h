// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

class QMimeData;

/// What the arguments of the desktop program ask for.
struct CommandLine {
    enum class Action { Run, Help, Version, Error };
    Action action = Action::Run;
    /// The source to show in the main dialog (PATH made absolute), empty without one.
    QString source;
    /// For Error: what is wrong with the arguments.
    QString error;
};

/// Reads the arguments after the program's name: -h/--help and -v/--version (which win over
/// anything else), one optional PATH (a folder or a file, also as a file:// URL), and "--",
/// after which an argument that starts with '-' is a PATH too.
CommandLine parseCommandLine(const QStringList& arguments);

/// The text of --help. `helpFile` is where the German help was found, or empty.
QString commandLineHelp(const QString& helpFile);

/// The text of --version.
QString commandLineVersion();

/// The source that a drop onto the source box names: one local file or folder; empty when the
/// drop carries no such thing or several of them.
QString sourceFromDrop(const QMimeData* data);
