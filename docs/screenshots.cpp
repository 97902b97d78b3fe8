// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the main dialog and the results dialog over the bundled samples into PNG files for
// the README: velkor_screenshots SAMPLES_DIR OUT_DIR (run with QT_QPA_PLATFORM=offscreen).
#include "analysis/analysis_run.h"
#include "analysis/source_collector.h"
#include "app/results_dialog.h"
#include "app/velkor_dlg.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    const std::string samples = QDir(QString::fromLocal8Bit(argv[1])).absolutePath().toStdString();
    const QDir out(QString::fromLocal8Bit(argv[2]));

    QTemporaryDir settingsDir;
    QSettings settings(settingsDir.filePath("velkor.ini"), QSettings::IniFormat);
    CVelkorDlg dialog(settings);
    dialog.sourceBox()->setEditText(QString::fromStdString(samples));
    for (int i : {0, 4, 8})
        dialog.typeBox(i)->setChecked(true);
    for (int i : {0, 1, 6, 8, 9, 13})
        dialog.propertyBox(i)->setChecked(true);
    dialog.show();
    dialog.grab().save(out.filePath("main-dialog.png"));

    analysis::FileTypeSelection types;
    types.types.fill(true);
    analysis::PropertySelection properties;
    for (auto p : {analysis::Property::PixelCount, analysis::Property::ContentResolution,
                   analysis::Property::Sharpness, analysis::Property::Contrast,
                   analysis::Property::Brightness, analysis::Property::ColourCount})
        properties.set(p);
    analysis::FileList list;
    analysis::SourceCollector(stderr).CollectFiles(samples, types, list);
    analysis::AnalysisObserver quiet;
    analysis::StdRandomSource random;
    analysis::AnalyseFiles(list, properties, quiet, random);
    CResultsDialog results(list, properties);
    results.resize(1010, 430);
    results.show();
    results.grab().save(out.filePath("results-dialog.png"));
    return 0;
}
