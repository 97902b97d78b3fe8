// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>

class QSettings;

/// The application: title "Velkor", settings in the user's config folder, the random generator
/// seeded with the time, and Escape swallowed everywhere so that no window closes or cancels on it.
class CVelkorApp : public QApplication {
    Q_OBJECT
public:
    CVelkorApp(int& argc, char** argv);

    /// The program's settings (source history, progress window position).
    static QSettings& settings();

    /// Runs the main dialog; the program ends when it closes.
    int run();

protected:
    bool notify(QObject* receiver, QEvent* event) override;
};

/// True for the key events that the application swallows (Escape).
bool isSwallowedKey(const QEvent* event);
