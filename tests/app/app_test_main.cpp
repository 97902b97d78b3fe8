// SPDX-License-Identifier: GPL-3.0-or-later
// Runs every test class of the desktop program in one process under the offscreen platform.
#include "app_tests.h"

#include "app/velkor_app.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings, the results cache and the trash of the tests live in folders of their own, never the user's.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home.path() + QStringLiteral("/cache")).toUtf8());
    QApplication app(argc, argv);
    prepareApplication(app);
    int failures = 0;
    for (QObject* test : appTests())
        failures += QTest::qExec(test, argc, argv);
    return failures == 0 ? 0 : 1;
}
