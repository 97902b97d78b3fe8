// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/user_interaction.h"

#include "app/qt_paths.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>

#include <cstdlib>

namespace {

// Not owned; null means current() hands out its built-in instance.
UserInteraction* g_installed = nullptr;

} // namespace

QUrl helpUrl(const QString& programDir, const QString& anchor)
{
    const QString name = QStringLiteral("velkor-hilfe.html");
    // The installed location is tried before the build tree, and the first that exists wins.
    for (const QString& dir : {programDir + QStringLiteral("/../share/velkor"), programDir}) {
        const QFileInfo file(QDir(dir).filePath(name));
        if (file.exists()) {
            // The canonical path resolves the "/.." in the installed location.
            QUrl url = QUrl::fromLocalFile(file.canonicalFilePath());
            if (!anchor.isEmpty())
                url.setFragment(anchor);
            return url;
        }
    }
    // An empty URL is invalid, which openHelp treats as a failure.
    return QUrl();
}

void prepareSaveDialog(QFileDialog& dialog, const QString& filter)
{
    dialog.setNameFilter(filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::ReadOnly, false);
    // A name typed without an ending gets the one of the chosen filter, so that choosing the
    // CSV filter saves CSV; "all files" adds nothing.
    const auto followFilter = [&dialog](const QString& chosen) {
        // Takes the word after the last "*." that stands right before ")": "(*.txt *.csv)" gives
        // "csv", while "(*)" has no match and clears the suffix.
        const QRegularExpressionMatch ending =
            QRegularExpression(QStringLiteral("\\*\\.(\\w+)\\)")).match(chosen);
        dialog.setDefaultSuffix(ending.hasMatch() ? ending.captured(1) : QString());
    };
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, followFilter);
    // filterSelected fires only on a change, so the filter shown at the start is applied here.
    followFilter(dialog.selectedNameFilter());
}

UserInteraction::Answer UserInteraction::message(QWidget* parent, const QString& text,
                                                 Buttons buttons, Icon icon)
{
    // The box is created without buttons; the chosen set is added below.
    QMessageBox box(icon == Icon::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                    applicationTitle(), text, QMessageBox::NoButton, parent);
    QAbstractButton* yes = nullptr;
    QAbstractButton* cancel = nullptr;
    switch (buttons) {
    case Buttons::Ok: box.addButton(QMessageBox::Ok); break;
    case Buttons::YesNo:
        yes = box.addButton(QStringLiteral("&Ja"), QMessageBox::YesRole);
        box.addButton(QStringLiteral("&Nein"), QMessageBox::NoRole);
        // Ja is the default, so Enter answers yes.
        box.setDefaultButton(static_cast<QPushButton*>(yes));
        break;
    case Buttons::OkCancel:
        box.addButton(QMessageBox::Ok);
        cancel = box.addButton(QStringLiteral("Abbrechen"), QMessageBox::RejectRole);
        break;
    }
    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    // Anything but Ja counts as No, including closing the box without a button.
    if (buttons == Buttons::YesNo)
        return clicked == yes ? Answer::Yes : Answer::No;
    // Closing the box leaves clickedButton null, which counts as a cancel.
    if (buttons == Buttons::OkCancel && (clicked == cancel || clicked == nullptr))
        return Answer::Cancel;
    return Answer::Ok;
}

QString UserInteraction::saveFileName(QWidget* parent, const QString& directory,
                                      const QString& filter)
{
    QFileDialog dialog(parent, QString(), directory);
    prepareSaveDialog(dialog, filter);
    // Cancelling, or accepting with no file, gives the empty text.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

int UserInteraction::random()
{
    // Keeps the low 15 bits, so the range is 0 to 32767 whatever RAND_MAX is.
    return std::rand() & 0x7FFF;
}

bool UserInteraction::openFile(const std::string& path)
{
    return QDesktopServices::openUrl(
        QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path))));
}

bool UserInteraction::moveToTrash(const std::string& path)
{
    const QString name = QFile::decodeName(QByteArray::fromStdString(path));
    // Without an existing data folder Qt cannot set up the trash and falls back on a folder
    // relative to the working directory while still reporting success; make sure the folder
    // exists and refuse a trash location that is not absolute.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    QString inTrash;
    if (!QFile::moveToTrash(name, &inTrash))
        return false;
    if (QDir::isRelativePath(inTrash)) {
        // Puts the file back under its old name, since a relative location is not the desktop
        // trash.
        QFile::rename(inTrash, name);
        return false;
    }
    return true;
}

bool UserInteraction::openHelp(const QString& anchor)
{
    const QUrl url = helpUrl(QCoreApplication::applicationDirPath(), anchor);
    // An invalid URL skips openUrl and counts as failure.
    return url.isValid() && QDesktopServices::openUrl(url);
}

UserInteraction& UserInteraction::current()
{
    // The built-in instance is used whenever none is installed; install(nullptr) returns to it.
    static UserInteraction standard;
    return g_installed ? *g_installed : standard;
}

void UserInteraction::install(UserInteraction* interaction)
{
    // The caller keeps ownership and must keep the object alive while it is installed.
    g_installed = interaction;
}
