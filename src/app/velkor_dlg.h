// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/file_property.h"
#include "app/source_history.h"

#include <QDialog>

#include <array>
#include <memory>

class QComboBox;
class QPushButton;
class QSettings;
class AnalysisSession;

/// The main dialog: the source, the fifteen file-type buttons, the fourteen properties and
/// "Analysieren". Widgets only: the checks, the enumeration and the run live in the core.
class CVelkorDlg : public QDialog {
    Q_OBJECT
public:
    /// File-type buttons: one per label of analysis::allFileTypes(); "Weitere" covers the five
    /// newer types.
    static constexpr int kTypeCount = 15;
    static constexpr int kPropertyCount = int(analysis::kPropertyCount);

    CVelkorDlg(QSettings& settings, QWidget* parent = nullptr);
    ~CVelkorDlg() override;

    QComboBox* sourceBox() const { return m_source; }
    /// Puts `source` into the source box, as if typed; nothing starts.
    void setSource(const QString& source);
    QPushButton* subdirectoriesBox() const { return m_subdirectories; }
    /// In the order JPG, BMP, GIF, IFF, TIF, PCX, PGM, PCT, PNG, PPM, PSD, SGI, TGA, W/EMF,
    /// Weitere: the first fourteen at the index of their analysis::FileType.
    QPushButton* typeBox(int i) const { return m_types[size_t(i)]; }
    /// In the order Pixelanzahl, Auflösung, DPI, Rahmen, Kompression, Grobheit, Schärfe,
    /// Rauschen, Kontrast, Helligkeit, Überstrahlung, Ausgewogen, Sättigung, Farbanzahl.
    QPushButton* propertyBox(int i) const { return m_properties[size_t(i)]; }
    QPushButton* typeToggle() const { return m_typeToggle; }
    QPushButton* propertyToggle() const { return m_propertyToggle; }
    QPushButton* analyseButton() const { return m_analyse; }
    QPushButton* browseButton() const { return m_browse; }
    QPushButton* quitButton() const { return m_quit; }
    QPushButton* helpButton() const { return m_help; }
    /// The progress window of the run in progress, or null.
    QWidget* progressWindow() const;
    bool running() const { return m_session != nullptr; }

public slots:
    void OnAnalyse();
    void OnBrowseSource();
    void OnToggleFileTypes();
    void OnToggleProperties();
    void OnHelp();
    void OnAbout();

signals:
    /// A run ended and its results dialog (if any) was left; for tests.
    void runFinished();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    /// Takes a folder or file dropped onto the source box.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void buildLayout();
    void onRunEnded();

    QSettings& m_settings;
    QComboBox* m_source = nullptr;
    QPushButton* m_subdirectories = nullptr;
    std::array<QPushButton*, kTypeCount> m_types {};
    /// The button of each analysis::FileType.
    std::array<QPushButton*, analysis::kFileTypeCount> m_typeButtonOf {};
    std::array<QPushButton*, kPropertyCount> m_properties {};
    QPushButton* m_typeToggle = nullptr;
    QPushButton* m_propertyToggle = nullptr;
    QPushButton* m_analyse = nullptr;
    QPushButton* m_browse = nullptr;
    QPushButton* m_quit = nullptr;
    QPushButton* m_help = nullptr;
    std::unique_ptr<SourceHistory> m_history;
    AnalysisSession* m_session = nullptr;
};
