// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/about_dlg.h"

#include "app/dialog_units.h"
#include "app/velkor_app.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Info über Velkor"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    const DialogUnits du(font());
    setFixedSize(du.x(235), du.y(55));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    icon->setPixmap(applicationIcon().pixmap(32, 32));
    icon->setGeometry(du.x(11), du.y(17), 32, 32);
    auto* text = new QLabel(QStringLiteral("Velkor Version 1.9"), this);
    text->move(du.x(40), du.y(10));
    text->adjustSize();
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(du.rect(178, 7, 50, 16));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
