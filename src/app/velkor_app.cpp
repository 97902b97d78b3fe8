// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/velkor_app.h"

#include "app/user_interaction.h"
#include "app/velkor_dlg.h"

#include <QKeyEvent>
#include <QSettings>

#include <cstdlib>
#include <ctime>

bool isSwallowedKey(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    return static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Escape;
}

CVelkorApp::CVelkorApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(applicationTitle());
    setOrganizationName(applicationTitle());
    setApplicationDisplayName(applicationTitle());
    setWindowIcon(QIcon(QStringLiteral(":/velkor/velkor.svg")));
    std::srand(unsigned(std::time(nullptr)));
}

QSettings& CVelkorApp::settings()
{
    static QSettings settings(QSettings::NativeFormat, QSettings::UserScope, applicationTitle(),
                              applicationTitle());
    return settings;
}

int CVelkorApp::run()
{
    CVelkorDlg dialog(settings());
    dialog.exec();
    return 0;
}

bool CVelkorApp::notify(QObject* receiver, QEvent* event)
{
    if (isSwallowedKey(event))
        return true;
    return QApplication::notify(receiver, event);
}
