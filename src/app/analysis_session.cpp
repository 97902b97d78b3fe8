// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/analysis_session.h"

#include "analysis/results_cache.h"
#include "analysis/source_collector.h"
#include "app/progress_wnd.h"
#include "app/user_interaction.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

bool ClipboardImage::readImage(imaging::PLBmp& out)
{
    if (m_image.isNull())
        return false;
    // RGB32 keeps each pixel as 0xffRRGGBB, on this machine the bytes blue, green, red, 255.
    const QImage rgb = m_image.convertToFormat(QImage::Format_RGB32);
    const auto dpi = [](int dotsPerMetre) { return int(dotsPerMetre * 0.0254 + 0.5); };
    out.create(rgb.width(), rgb.height(), imaging::PixelFormat::X8R8G8B8, dpi(rgb.dotsPerMeterX()),
               dpi(rgb.dotsPerMeterY()));
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(out.row(y), rgb.constScanLine(y), size_t(rgb.width()) * 4);
    return true;
}

/// Carries the run's progress from the worker to the progress window and the user's answers
/// back. Every call comes from the thread that runs the analysis (its own workers never call).
class AnalysisSession::Observer : public analysis::AnalysisObserver {
public:
    explicit Observer(AnalysisSession& session) : m_session(session) { }

    void runStarted(size_t total) override
    {
        onGui([this, total] {
            // The bar counts work, not files: a thousand steps a file while that fits an int.
            const uint64_t steps =
                std::clamp<uint64_t>(INT_MAX / std::max<uint64_t>(total, 1), 1, 1000);
            m_session.m_unitsPerStep = analysis::RunProgress::kPerFile / steps;
            if (m_session.m_progress)
                m_session.m_progress->SetBounds(0, int(total * steps), 1);
            m_session.m_progressTimer.start();
        });
    }
    void statusText(const std::string& text) override
    {
        const QString qtext = QString::fromStdString(text);
        onGui([this, qtext] {
            if (m_session.m_progress)
                m_session.m_progress->SetStatusText(qtext);
        });
    }
    void fileFinished(size_t, const analysis::sFileProperty&) override
    {
        onGui([this] { m_session.showWorkDone(); });
    }
    bool cancelRequested() override { return m_session.m_cancel.load(); }
    void showMessage(const std::string& text) override
    {
        const QString qtext = QString::fromStdString(text);
        QMetaObject::invokeMethod(
            &m_session,
            [this, qtext] {
                UserInteraction::current().message(m_session.m_owner, qtext,
                                                   UserInteraction::Buttons::Ok);
            },
            Qt::BlockingQueuedConnection);
    }

private:
    template <typename F> void onGui(F&& f)
    {
        QMetaObject::invokeMethod(&m_session, std::forward<F>(f), Qt::QueuedConnection);
    }

    AnalysisSession& m_session;
};

namespace {

/// The German note when the results cache cannot be used; the run then analyses every file.
std::string cacheProblemText(const analysis::CacheOpenResult& result, const std::string& path)
{
    using analysis::CacheState;
    std::string text;
    switch (result.state) {
    case CacheState::Ready: return {};
    case CacheState::Unusable: text = "lässt sich nicht öffnen"; break;
    case CacheState::Damaged: text = "ist beschädigt"; break;
    case CacheState::Foreign:
        text = "gehört zu einem anderen Programm oder einer anderen Version";
        break;
    case CacheState::NoLocation:
        return "Kein Ort für den Ergebnisspeicher: alle Dateien werden analysiert.";
    }
    return "Ergebnisspeicher " + path + " " + text + ": alle Dateien werden analysiert.";
}

/// Random draws through the interaction, so tests decide what a cancel says.
class InteractionRandom : public analysis::RandomSource {
public:
    int draw() override { return UserInteraction::current().random(); }
};

} // namespace

AnalysisSession::AnalysisSession(QWidget* owner, QSettings& settings, std::string source,
                                 analysis::FileTypeSelection types,
                                 analysis::PropertySelection properties)
    : m_owner(owner), m_settings(settings), m_source(std::move(source)), m_types(types),
      m_properties(properties)
{
    connect(&m_watcher, &QFutureWatcher<void>::finished, this, &AnalysisSession::onWorkerDone);
    // Files in progress move the bar too, not only those finished, so it never stands still
    // while a large file is being analysed.
    m_progressTimer.setInterval(100);
    connect(&m_progressTimer, &QTimer::timeout, this, &AnalysisSession::showWorkDone);
}

QWidget* AnalysisSession::progressWindow() const
{
    return m_progress;
}

void AnalysisSession::showWorkDone()
{
    if (!m_progress)
        return;
    const int position = int(m_workDone.done() / m_unitsPerStep);
    if (position > m_progress->position())
        m_progress->SetPosition(position);
}

AnalysisSession::~AnalysisSession()
{
    m_cancel = true;
    m_watcher.waitForFinished();
    delete m_progress;
}

void AnalysisSession::start()
{
    if (m_source == analysis::clipboardName)
        m_clipboard = std::make_unique<ClipboardImage>(QApplication::clipboard()->image());
    m_observer = std::make_unique<Observer>(*this);
    m_progress = new CProgressWnd(m_owner, QStringLiteral("Fortschritt"), false, m_settings);
    connect(m_progress, &CProgressWnd::cancelRequested, this, [this] { m_cancel = true; });

    m_watcher.setFuture(QtConcurrent::run([this] {
        analysis::SourceCollector collector;
        collector.CollectFiles(m_source, m_types, m_fileList);
        InteractionRandom random;
        analysis::RunOptions options;
        options.jobs = analysis::processorCount();
        options.progress = &m_workDone;
        // Files analysed before come from the user's results cache; header-only runs do not
        // hash and leave it alone.
        analysis::ResultsCache cache;
        if (!m_fileList.empty()
            && analysis::analysisMode(m_properties) == analysis::AnalysisMode::Full) {
            const analysis::CacheOpenResult opened = cache.openDefault();
            if (opened.state == analysis::CacheState::Ready) {
                options.cache = &cache;
            } else {
                // A note, not a question: the run goes on as it would without a cache.
                const std::string text = cacheProblemText(opened, analysis::defaultCachePath());
                std::fprintf(stderr, "%s\n", text.c_str());
                m_observer->statusText(text);
            }
        }
        m_outcome = analysis::AnalyseFiles(m_fileList, m_properties, *m_observer, random,
                                           m_clipboard.get(), options);
    }));
}

void AnalysisSession::onWorkerDone()
{
    m_progressTimer.stop();
    delete m_progress;
    emit finished();
}
