// SPDX-License-Identifier: GPL-3.0-or-later
// Runs every test class of the desktop program in one process under the offscreen platform.
#include "app_tests.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTest>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true); // settings go to a test location, not the user's
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Velkor"));
    app.setOrganizationName(QStringLiteral("Velkor"));
    int failures = 0;
    for (QObject* test : appTests())
        failures += QTest::qExec(test, argc, argv);
    return failures == 0 ? 0 : 1;
}
