// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/velkor_app.h"

#include "app/user_interaction.h"
#include "app/velkor_dlg.h"

#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>

#include <clocale>
#include <cstdlib>
#include <ctime>

// The resources live in a static library that nothing references by name, so the linker would
// drop them unless they are registered by hand; outside any namespace, as the macro demands.
static void registerResources()
{
    Q_INIT_RESOURCE(velkor);
}

namespace {
bool g_qtSpeaksGerman = false;
} // namespace

bool isSwallowedKey(const QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    return static_cast<const QKeyEvent*>(event)->key() == Qt::Key_Escape;
}

QIcon applicationIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/velkor/icons/velkor-%1.png").arg(size), QSize(size, size));
    return icon;
}

void prepareApplication(QApplication& app)
{
    registerResources();
    // Without a display name Qt adds nothing to the window titles ("Fortschritt [12%]").
    app.setApplicationName(applicationTitle());
    app.setOrganizationName(applicationTitle());
    app.setWindowIcon(applicationIcon());

    // QApplication takes the locale of the environment for every category; the table and the
    // exports print numbers with the C library, and always with a decimal point.
    std::setlocale(LC_NUMERIC, "C");

    // The program speaks German whatever the user's language, Qt's own dialogs and menus too,
    // with German dates and sizes in them.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    static QTranslator qtTranslator;
    g_qtSpeaksGerman = qtTranslator.load(QStringLiteral("qtbase_de"),
                                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))
                       && app.installTranslator(&qtTranslator);
}

CVelkorApp::CVelkorApp(int& argc, char** argv) : QApplication(argc, argv)
{
    prepareApplication(*this);
    std::srand(unsigned(std::time(nullptr)));
}

bool CVelkorApp::qtSpeaksGerman()
{
    return g_qtSpeaksGerman;
}

QSettings& CVelkorApp::settings()
{
    static QSettings settings(QSettings::NativeFormat, QSettings::UserScope, applicationTitle(),
                              applicationTitle());
    return settings;
}

int CVelkorApp::run(const QString& source)
{
    return runMainDialog(settings(), source);
}

int runMainDialog(QSettings& settings, const QString& source)
{
    CVelkorDlg dialog(settings);
    if (!source.isEmpty())
        dialog.setSource(source);
    dialog.exec();
    return 0;
}

bool CVelkorApp::notify(QObject* receiver, QEvent* event)
{
    if (isSwallowedKey(event))
        return true;
    return QApplication::notify(receiver, event);
}
