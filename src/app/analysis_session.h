// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "analysis/analysis_run.h"
#include "analysis/file_property.h"

#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <memory>
#include <string>

class CProgressWnd;
class QSettings;
class QWidget;

/// The clipboard's picture, taken on the user-interface thread before the run starts, since
/// the clipboard may only be read there.
class ClipboardImage : public analysis::ClipboardSource {
public:
    explicit ClipboardImage(QImage image) : m_image(std::move(image)) { }
    bool readImage(imaging::PLBmp& out) override;

private:
    QImage m_image;
};

/// One press of "Analysieren": collects the files and analyses them on a worker thread while
/// the progress window shows how far it got, so the windows stay responsive. The file list
/// belongs to the session until `finished`.
class AnalysisSession : public QObject {
    Q_OBJECT
public:
    AnalysisSession(QWidget* owner, QSettings& settings, std::string source,
                    analysis::FileTypeSelection types, analysis::PropertySelection properties);
    ~AnalysisSession() override;

    void start();
    const analysis::FileList& fileList() const { return m_fileList; }
    const analysis::PropertySelection& properties() const { return m_properties; }
    analysis::RunOutcome outcome() const { return m_outcome; }
    /// The progress window while the run goes on, else null.
    QWidget* progressWindow() const;

signals:
    void finished();

private:
    class Observer;
    void onWorkerDone();
    void showWorkDone();

    QWidget* m_owner;
    QSettings& m_settings;
    std::string m_source;
    analysis::FileTypeSelection m_types;
    analysis::PropertySelection m_properties;
    analysis::FileList m_fileList;
    analysis::RunOutcome m_outcome = analysis::RunOutcome::Completed;
    std::unique_ptr<ClipboardImage> m_clipboard;
    std::unique_ptr<Observer> m_observer;
    QPointer<CProgressWnd> m_progress;
    QFutureWatcher<void> m_watcher;
    QTimer m_progressTimer;
    analysis::RunProgress m_workDone;
    uint64_t m_unitsPerStep = analysis::RunProgress::kPerFile; ///< work units per bar step
    std::atomic<bool> m_cancel {false};
};
