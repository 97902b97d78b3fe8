// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/velkor_dlg.h"

#include "analysis/selection_check.h"
#include "app/about_dlg.h"
#include "app/analysis_session.h"
#include "app/command_line.h"
#include "app/dialog_units.h"
#include "app/qt_paths.h"
#include "app/results_dialog.h"
#include "app/toggle_box.h"
#include "app/user_interaction.h"
#include "app/velkor_app.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

/// Where a button stands, in dialog units; labels and tool tips come from the core's tables.
struct BoxPlace {
    int x, y, width, height;
};

// File-type buttons in the order they are handed over. "Weitere" closes the second row after
// W/EMF with the row's spacing and ends two units before the file types' "A".
constexpr BoxPlace kTypeBoxes[] = {
    {18, 96, 26, 10},  {18, 79, 25, 10},  {49, 79, 24, 10},  {49, 96, 24, 10},  {215, 79, 24, 10},
    {79, 96, 28, 10},  {113, 79, 28, 10}, {79, 79, 28, 10},  {113, 96, 28, 10}, {147, 79, 28, 10},
    {147, 96, 28, 10}, {181, 79, 28, 10}, {181, 96, 28, 10}, {215, 96, 24, 10}, {245, 96, 24, 10},
};
static_assert(std::size(kTypeBoxes) == CVelkorDlg::kTypeCount);

const char* const kMoreTypesTip = "HEIC, AVIF, WebP, JPEG XL, Kamera-Rohdaten";

// Properties in the order they are handed over.
constexpr BoxPlace kPropertyBoxes[] = {
    {18, 166, 51, 10},  {18, 182, 51, 10},  {18, 198, 51, 10},  {18, 215, 51, 10},
    {79, 166, 51, 10},  {79, 183, 51, 10},  {79, 199, 51, 10},  {79, 215, 51, 10},
    {146, 166, 51, 10}, {146, 182, 51, 10}, {146, 198, 51, 10}, {215, 182, 51, 10},
    {215, 166, 51, 10}, {215, 198, 51, 10},
};
static_assert(std::size(kPropertyBoxes) == analysis::kPropertyCount);

/// The boxes of a group in the order the eye reads them: row by row, or column by column.
template <size_t N>
std::vector<QPushButton*> inReadingOrder(const std::array<QPushButton*, N>& boxes,
                                         const BoxPlace (&layout)[N], bool byColumns)
{
    std::vector<size_t> order(N);
    std::iota(order.begin(), order.end(), size_t(0));
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const auto key = [&](size_t i) {
            return byColumns ? std::pair(layout[i].x, layout[i].y)
                             : std::pair(layout[i].y, layout[i].x);
        };
        return key(a) < key(b);
    });
    std::vector<QPushButton*> out;
    for (size_t i : order)
        out.push_back(boxes[i]);
    return out;
}

const QString kToggleTip = QStringLiteral("Alle ... oder keiner!");

} // namespace

CVelkorDlg::CVelkorDlg(QSettings& settings, QWidget* parent) : QDialog(parent), m_settings(settings)
{
    setWindowTitle(applicationTitle());
    setWindowIcon(applicationIcon());
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    buildLayout();
    m_history = std::make_unique<SourceHistory>(m_settings, *m_source);
    m_history->LoadSourceHistory();
    m_source->setEditText(QString());
}

CVelkorDlg::~CVelkorDlg()
{
    // A run still in progress is cancelled and waited for; it uses this window.
    delete m_session;
}

void CVelkorDlg::buildLayout()
{
    const DialogUnits du(font());
    setFixedSize(du.x(290), du.y(267));

    auto label = [&](const QString& text, int x, int y) {
        auto* l = new QLabel(text, this);
        l->move(du.x(x), du.y(y) - l->sizeHint().height() / 2 + du.y(4));
        l->adjustSize();
        l->setAutoFillBackground(true);
        return l;
    };
    auto line = [&](int x, int y, int w, int h) {
        auto* f = new QFrame(this);
        f->setFrameShadow(QFrame::Sunken);
        f->setFrameShape(w >= h ? QFrame::HLine : QFrame::VLine);
        f->setGeometry(du.x(x), du.y(y), std::max(du.x(w), 2), std::max(du.y(h), 2));
        f->lower();
        return f;
    };
    auto groupFrame = [&](int top, int bottom) {
        auto* f = new QFrame(this);
        f->setFrameShape(QFrame::Box);
        f->setFrameShadow(QFrame::Sunken);
        f->setGeometry(du.x(9), du.y(top), du.x(281 - 9), du.y(bottom - top));
        f->lower();
    };
    groupFrame(11, 54);
    groupFrame(65, 117);
    groupFrame(131, 234);
    line(137, 153, 1, 72);
    line(207, 153, 1, 72);
    line(16, 158, 255, 1);
    label(QStringLiteral("Quelle"), 14, 8);
    label(QStringLiteral("Dateitypen"), 14, 62);
    label(QStringLiteral("Ermittlung von Eigenschaften bzgl."), 14, 128);
    label(QStringLiteral("Struktur"), 18, 147);
    label(QStringLiteral("Helligkeit"), 146, 147);
    label(QStringLiteral("Farbe"), 215, 147);

    m_source = new QComboBox(this);
    m_source->setEditable(true);
    m_source->setInsertPolicy(QComboBox::NoInsert);
    m_source->setDuplicatesEnabled(true);
    // The text typed is the source, spelled as typed: no completion from the history, which
    // would turn a typed folder into a history entry that starts with it, or into an entry
    // that differs only in letter case once the box loses the focus.
    m_source->setCompleter(nullptr);
    m_source->setGeometry(du.x(16), du.y(32), du.x(192), m_source->sizeHint().height());
    m_source->setToolTip(QStringLiteral(" ... Verzeichnis, Datei oder Clipboard."));
    // A folder or file dragged from a file manager becomes the source. The line edit would take
    // the drop as text and insert a file:// URL where the pointer is.
    m_source->setAcceptDrops(true);
    m_source->installEventFilter(this);
    m_source->lineEdit()->installEventFilter(this);

    m_browse = new QPushButton(QStringLiteral("..."), this);
    m_browse->setGeometry(du.rect(196, 18, 11, 10));
    connect(m_browse, &QPushButton::clicked, this, &CVelkorDlg::OnBrowseSource);

    auto pushLike = [&](const char* text, const char* tip, const BoxPlace& place) {
        auto* box = new ToggleBox(QString::fromUtf8(text), this);
        box->setGeometry(du.rect(place.x, place.y, place.width, place.height + 2));
        if (tip)
            box->setToolTip(QString::fromUtf8(tip));
        return box;
    };
    m_subdirectories = pushLike("mit Unterverz.", nullptr, {215, 33, 51, 11});
    // One button per label, in table order; the types after the fourteenth share "Weitere".
    size_t buttons = 0;
    for (const analysis::FileTypeInfo& type : analysis::allFileTypes()) {
        if (buttons == 0 || m_types[buttons - 1]->text() != QString::fromUtf8(type.label)) {
            m_types.at(buttons) =
                pushLike(type.label, type.group ? kMoreTypesTip : nullptr, kTypeBoxes[buttons]);
            ++buttons;
        }
        m_typeButtonOf[size_t(type.type)] = m_types[buttons - 1];
    }
    for (const analysis::PropertyInfo& property : analysis::allProperties()) {
        const size_t i = size_t(property.property);
        m_properties[i] = pushLike(property.label, property.tooltip, kPropertyBoxes[i]);
    }

    m_typeToggle = new QPushButton(QStringLiteral("A"), this);
    m_typeToggle->setGeometry(du.rect(271, 107, 10, 9));
    m_typeToggle->setToolTip(kToggleTip);
    connect(m_typeToggle, &QPushButton::clicked, this, &CVelkorDlg::OnToggleFileTypes);
    m_propertyToggle = new QPushButton(QStringLiteral("A"), this);
    m_propertyToggle->setGeometry(du.rect(271, 224, 10, 9));
    m_propertyToggle->setToolTip(kToggleTip);
    connect(m_propertyToggle, &QPushButton::clicked, this, &CVelkorDlg::OnToggleProperties);

    m_analyse = new QPushButton(QStringLiteral("Analysieren"), this);
    m_analyse->setGeometry(du.rect(37, 244, 50, 16));
    m_analyse->setDefault(true);
    connect(m_analyse, &QPushButton::clicked, this, &CVelkorDlg::OnAnalyse);
    m_quit = new QPushButton(QStringLiteral("&Beenden"), this);
    m_quit->setGeometry(du.rect(114, 244, 50, 16));
    connect(m_quit, &QPushButton::clicked, this, &CVelkorDlg::reject);
    m_help = new QPushButton(QStringLiteral("&Hilfe"), this);
    m_help->setGeometry(du.rect(191, 244, 50, 16));
    connect(m_help, &QPushButton::clicked, this, &CVelkorDlg::OnHelp);

    // Tab follows the layout: the source, its row, the file types row by row, the properties
    // column by column, each group followed by its toggle, then the buttons.
    std::vector<QWidget*> tabOrder {m_source, m_browse, m_subdirectories};
    for (QPushButton* box : inReadingOrder(m_types, kTypeBoxes, false))
        tabOrder.push_back(box);
    tabOrder.push_back(m_typeToggle);
    for (QPushButton* box : inReadingOrder(m_properties, kPropertyBoxes, true))
        tabOrder.push_back(box);
    tabOrder.insert(tabOrder.end(), {m_propertyToggle, m_analyse, m_quit, m_help});
    for (size_t i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
}

void CVelkorDlg::OnToggleFileTypes()
{
    const bool tick = m_typeToggle->text() == QLatin1String("A");
    for (QPushButton* box : m_types)
        box->setChecked(tick);
    m_typeToggle->setText(tick ? QStringLiteral("K") : QStringLiteral("A"));
}

void CVelkorDlg::OnToggleProperties()
{
    const bool tick = m_propertyToggle->text() == QLatin1String("A");
    for (QPushButton* box : m_properties)
        box->setChecked(tick);
    m_propertyToggle->setText(tick ? QStringLiteral("K") : QStringLiteral("A"));
}

void CVelkorDlg::OnBrowseSource()
{
    QString start = m_source->currentText();
    if (start.isEmpty())
        start = m_history->FirstHistoryEntry();
    const QString chosen = BrowseForFolder(start);
    if (!chosen.isEmpty())
        m_source->setEditText(chosen);
}

void CVelkorDlg::setSource(const QString& source)
{
    m_source->setEditText(source);
}

bool CVelkorDlg::eventFilter(QObject* watched, QEvent* event)
{
    const bool isDrag = event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove
                        || event->type() == QEvent::Drop;
    // Dragged text stays the line edit's business; files and folders are the dialog's.
    if ((watched != m_source && watched != m_source->lineEdit()) || !isDrag
        || !static_cast<QDropEvent*>(event)->mimeData()->hasUrls())
        return QDialog::eventFilter(watched, event);
    // Enter, move and drop events all carry the drop's data; several files, or a remote one,
    // are refused rather than inserted as text.
    auto* drop = static_cast<QDropEvent*>(event);
    const QString source = sourceFromDrop(drop->mimeData());
    if (source.isEmpty()) {
        drop->ignore();
        return true;
    }
    drop->acceptProposedAction();
    if (event->type() == QEvent::Drop)
        setSource(source);
    return true;
}

void CVelkorDlg::OnHelp()
{
    if (!UserInteraction::current().openHelp(QStringLiteral("hauptdialog")))
        UserInteraction::current().message(this, QStringLiteral("Failed to launch help."),
                                           UserInteraction::Buttons::Ok);
}

void CVelkorDlg::OnAbout()
{
    CAboutDlg about(this);
    about.exec();
}

void CVelkorDlg::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("&Info über Velkor..."), this, &CVelkorDlg::OnAbout);
    menu.exec(event->globalPos());
}

void CVelkorDlg::closeEvent(QCloseEvent* event)
{
    // A run in progress owns the file list; the window stays until it has ended.
    if (running())
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void CVelkorDlg::reject()
{
    if (!running())
        QDialog::reject();
}

void CVelkorDlg::OnAnalyse()
{
    if (running())
        return;
    const std::string source = analysis::trimSource(toNativePath(m_source->currentText()));
    analysis::FileTypeSelection types;
    types.subdirectories = m_subdirectories->isChecked();
    for (size_t i = 0; i < analysis::kFileTypeCount; ++i)
        types.types[i] = m_typeButtonOf[i]->isChecked();
    analysis::PropertySelection properties;
    for (int i = 0; i < kPropertyCount; ++i)
        properties.flags[size_t(i)] = m_properties[size_t(i)]->isChecked();

    const std::string errors = analysis::checkSelection(source, types, properties);
    if (!errors.empty()) {
        UserInteraction::current().message(this, QString::fromStdString(errors),
                                           UserInteraction::Buttons::Ok,
                                           UserInteraction::Icon::Error);
        return;
    }
    m_history->RecordSource(toDisplaySource(source));

    // The dialog refuses to start or end anything until the run has ended. It stays enabled
    // itself, since a disabled window would disable the progress window it owns as well.
    m_analyse->setEnabled(false);
    m_quit->setEnabled(false);
    m_session = new AnalysisSession(this, m_settings, source, types, properties);
    connect(m_session, &AnalysisSession::finished, this, &CVelkorDlg::onRunEnded);
    m_session->start();
}

void CVelkorDlg::onRunEnded()
{
    AnalysisSession* session = m_session;
    m_analyse->setEnabled(true);
    m_quit->setEnabled(true);
    bool stay = true;
    if (session->fileList().empty()) {
        stay = UserInteraction::current().message(
                   this, QStringLiteral("Keine Dateien gefunden.\nNeue Suche?"),
                   UserInteraction::Buttons::YesNo)
               == UserInteraction::Answer::Yes;
    } else {
        stay = ShowResults(session->fileList(), session->properties(), this);
    }
    m_session = nullptr;
    session->deleteLater();
    emit runFinished();
    if (!stay)
        accept();
}

QWidget* CVelkorDlg::progressWindow() const
{
    return m_session ? m_session->progressWindow() : nullptr;
}
