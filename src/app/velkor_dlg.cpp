// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/velkor_dlg.h"

#include "app/about_dlg.h"
#include "app/analysis_session.h"
#include "app/dialog_units.h"
#include "analysis/selection_check.h"
#include "app/qt_paths.h"
#include "app/results_dialog.h"
#include "app/user_interaction.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>

namespace {

struct BoxSpec {
    const char* text;
    int x, y, width, height;
    const char* tip;
};

// File types in the order they are handed over; positions in dialog units.
const BoxSpec kTypeBoxes[CVelkorDlg::kTypeCount] = {
    {"JPG", 18, 96, 26, 10, nullptr},  {"BMP", 18, 79, 25, 10, nullptr},
    {"GIF", 49, 79, 24, 10, nullptr},  {"IFF", 49, 96, 24, 10, nullptr},
    {"TIF", 215, 79, 24, 10, nullptr}, {"PCX", 79, 96, 28, 10, nullptr},
    {"PGM", 113, 79, 28, 10, nullptr}, {"PCT", 79, 79, 28, 10, nullptr},
    {"PNG", 113, 96, 28, 10, nullptr}, {"PPM", 147, 79, 28, 10, nullptr},
    {"PSD", 147, 96, 28, 10, nullptr}, {"SGI", 181, 79, 28, 10, nullptr},
    {"TGA", 181, 96, 28, 10, nullptr}, {"W/EMF", 215, 96, 24, 10, nullptr},
};

const BoxSpec kPropertyBoxes[CVelkorDlg::kPropertyCount] = {
    {"Pixelanzahl", 18, 166, 51, 10, "Anzahl der Pixel für beide Dimensionen und insgesamt."},
    {"Auflösung", 18, 182, 51, 10, "... bezogen auf den BildINHALT."},
    {"DPI", 18, 198, 51, 10, nullptr},
    {"Rahmen", 18, 215, 51, 10, nullptr},
    {"Kompression", 79, 166, 51, 10, "... der vorliegenden Datei."},
    {"Grobheit", 79, 183, 51, 10, "... der im Bild vorkommenden Strukturen."},
    {"Schärfe", 79, 199, 51, 10, nullptr},
    {"Rauschen", 79, 215, 51, 10, nullptr},
    {"Kontrast", 146, 166, 51, 10, nullptr},
    {"Helligkeit", 146, 182, 51, 10, nullptr},
    {"Überstrahlung", 146, 198, 51, 10, "... oder Versunken im Schatten."},
    {"Ausgewogen", 215, 182, 51, 10, "Ausgewogenheit vs. Farbstichigkeit."},
    {"Sättigung", 215, 166, 51, 10, nullptr},
    {"Farbanzahl", 215, 198, 51, 10, ".. der VERWENDETEN Farben."},
};

const QString kToggleTip = QStringLiteral("Alle ... oder keiner!");

} // namespace

CVelkorDlg::CVelkorDlg(QSettings& settings, QWidget* parent) : QDialog(parent), m_settings(settings)
{
    setWindowTitle(applicationTitle());
    setWindowIcon(QIcon(QStringLiteral(":/velkor/velkor.svg")));
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    buildLayout();
    m_history = std::make_unique<SourceHistory>(m_settings, *m_source);
    m_history->LoadSourceHistory();
    m_source->setEditText(QString());
}

CVelkorDlg::~CVelkorDlg() = default;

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
    m_source->setGeometry(du.x(16), du.y(32), du.x(192 - 16 - 0), m_source->sizeHint().height());
    m_source->setToolTip(QStringLiteral(" ... Verzeichnis, Datei oder Clipboard."));

    auto* browse = new QPushButton(QStringLiteral("..."), this);
    browse->setGeometry(du.rect(196, 18, 11, 10));
    connect(browse, &QPushButton::clicked, this, &CVelkorDlg::OnBrowseSource);

    auto pushLike = [&](const BoxSpec& layout) {
        auto* box = new QPushButton(QString::fromUtf8(layout.text), this);
        box->setCheckable(true);
        box->setGeometry(du.rect(layout.x, layout.y, layout.width, layout.height + 2));
        if (layout.tip)
            box->setToolTip(QString::fromUtf8(layout.tip));
        return box;
    };
    m_subdirectories = pushLike({"mit Unterverz.", 215, 33, 51, 11, nullptr});
    for (int i = 0; i < kTypeCount; ++i)
        m_types[size_t(i)] = pushLike(kTypeBoxes[i]);
    for (int i = 0; i < kPropertyCount; ++i)
        m_properties[size_t(i)] = pushLike(kPropertyBoxes[i]);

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
    auto* quit = new QPushButton(QStringLiteral("&Beenden"), this);
    quit->setGeometry(du.rect(114, 244, 50, 16));
    connect(quit, &QPushButton::clicked, this, &CVelkorDlg::reject);
    auto* help = new QPushButton(QStringLiteral("&Hilfe"), this);
    help->setGeometry(du.rect(191, 244, 50, 16));
    connect(help, &QPushButton::clicked, this, &CVelkorDlg::OnHelp);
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

void CVelkorDlg::OnHelp()
{
    if (!UserInteraction::current().openHelp())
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
    for (int i = 0; i < kTypeCount; ++i)
        types.types[size_t(i)] = m_types[size_t(i)]->isChecked();
    analysis::PropertySelection properties;
    for (int i = 0; i < kPropertyCount; ++i)
        properties.flags[size_t(i)] = m_properties[size_t(i)]->isChecked();

    const std::string errors = analysis::checkSelection(source, types, properties);
    if (!errors.empty()) {
        UserInteraction::current().message(this, QString::fromStdString(errors),
                                           UserInteraction::Buttons::Ok, UserInteraction::Icon::Error);
        return;
    }
    m_history->RecordSource(toDisplaySource(source));

    // The dialog refuses new work until the run has ended; the progress window stays usable.
    setEnabled(false);
    m_session = new AnalysisSession(this, m_settings, source, types, properties);
    connect(m_session, &AnalysisSession::finished, this, &CVelkorDlg::onRunEnded);
    m_session->start();
}

void CVelkorDlg::onRunEnded()
{
    AnalysisSession* session = m_session;
    setEnabled(true);
    bool stay = true;
    if (session->fileList().empty()) {
        stay = UserInteraction::current().message(this, QStringLiteral("Keine Dateien gefunden.\nNeue Suche?"),
                                                  UserInteraction::Buttons::YesNo) ==
               UserInteraction::Answer::Yes;
    } else {
        stay = ShowResults(session->fileList(), session->properties(), this);
    }
    m_session = nullptr;
    session->deleteLater();
    emit runFinished();
    if (!stay)
        accept();
}
