// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <QIcon>

class QSettings;

/// The application: title "Velkor", settings in the user's config folder, the random generator
/// seeded with the time, and Escape swallowed everywhere so that no window closes or cancels on it.
class CVelkorApp : public QApplication {
    Q_OBJECT
public:
    CVelkorApp(int& argc, char** argv);

    /// The program's settings (source history, progress window position).
    static QSettings& settings();

    /// Runs the main dialog, with `source` (when not empty) as its source; the program ends
    /// when it closes.
    int run(const QString& source = QString());

    /// True once Qt's own dialogs and menus speak German (Qt's translations were found).
    static bool qtSpeaksGerman();

protected:
    bool notify(QObject* receiver, QEvent* event) override;
};

/// What the program sets up before its first window: its name and settings location, the
/// German texts of Qt's own dialogs and menus, its icon, and numbers with a decimal point
/// whatever the user's locale. CVelkorApp calls it; the tests call it on their application.
void prepareApplication(QApplication& app);

/// The main dialog until it closes, with `source` (when not empty) in its source box; what
/// CVelkorApp::run does with the program's settings.
int runMainDialog(QSettings& settings, const QString& source);

/// The program's icon, in the sizes a window manager asks for.
QIcon applicationIcon();

/// True for the key events that the application swallows (Escape).
bool isSwallowedKey(const QEvent* event);
