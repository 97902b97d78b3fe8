// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>

#include <string>

class QFileDialog;
class QWidget;

/// Everything the windows ask of the user or the desktop: message boxes, the save dialog, the
/// random draws of the confirmations, opening files, the trash and the help. Tests replace it.
class UserInteraction {
public:
    enum class Buttons { Ok, YesNo, OkCancel };
    enum class Icon { None, Error };
    enum class Answer { Ok, Cancel, Yes, No };

    virtual ~UserInteraction() = default;

    /// A message box captioned "Velkor".
    virtual Answer message(QWidget* parent, const QString& text, Buttons buttons,
                           Icon icon = Icon::None);
    /// The save dialog; returns the chosen path or the empty text.
    virtual QString saveFileName(QWidget* parent, const QString& directory, const QString& filter);
    /// A draw of the random generator, 0 to 32767.
    virtual int random();
    /// Opens a file with the desktop's program for it.
    virtual bool openFile(const std::string& path);
    /// Moves a file to the desktop trash; false when it could not be moved.
    virtual bool moveToTrash(const std::string& path);
    /// Opens the HTML help at the topic `anchor` (empty: its start); false when no viewer
    /// could be started.
    virtual bool openHelp(const QString& anchor);

    /// The interaction the program uses unless a test installs another.
    static UserInteraction& current();
    static void install(UserInteraction* interaction);
};

/// The help file for a program in `programDir`, at `anchor`: installed, it lies in
/// share/velkor beside the program's bin folder; in the build tree, next to the program.
/// Empty when neither is there.
QUrl helpUrl(const QString& programDir, const QString& anchor);

/// Sets up a save dialog for the table: its filters, the question before replacing a file,
/// and a default ending that follows the chosen filter (".csv" for the CSV filter).
void prepareSaveDialog(QFileDialog& dialog, const QString& filter);

/// The application title, caption of every window and message box.
inline QString applicationTitle()
{
    return QStringLiteral("Velkor");
}
