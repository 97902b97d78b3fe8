// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/progress_wnd.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStyle>

namespace {

// Margin in pixels around the message area, between it and the button row, and below the button
// row.
constexpr int kMargin = 10;
// Number of text lines the message area is sized for.
constexpr int kLines = 4;
constexpr int kWidth = 390;
// The spaces pad the button text; LayoutControls measures this same string, so the button width
// follows it.
const QString kCancelLabel = QStringLiteral(" Abbrechen ");

} // namespace

CProgressWnd::CProgressWnd(QWidget* parent, const QString& title, bool smooth, QSettings& settings)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_owner(parent),
      m_settings(settings), m_title(title.isEmpty() ? QStringLiteral("Fortschritt") : title)
{
    // Together with the Tool flags above, the window appears without being activated, so the owner
    // keeps the keyboard focus while the work goes on.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowModality(Qt::NonModal);
    setWindowTitle(m_title);
    setCursor(Qt::BusyCursor);
    setFont(QApplication::font("QMessageBox"));

    m_message = new QLabel(this);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(false);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_bar = new QProgressBar(this);
    m_bar->setTextVisible(false);
    if (!smooth) {
        // The bar advances in visible blocks rather than as one smooth band.
        m_bar->setStyleSheet(QStringLiteral(
            "QProgressBar { border: 1px solid palette(mid); background: palette(base); }"
            "QProgressBar::chunk { background: palette(highlight); width: 8px; margin: 1px; }"));
    }
    m_cancel = new QPushButton(kCancelLabel, this);
    // The button never takes the focus either, so clicking it does not pull keyboard focus away
    // from the owner.
    m_cancel->setFocusPolicy(Qt::NoFocus);
    connect(m_cancel, &QPushButton::clicked, this, &CProgressWnd::OnCancelClicked);

    // Layout must come before RestorePosition, which centres the window on its width() and
    // height() as fixed here.
    LayoutControls(kLines, kWidth);
    RestorePosition();
    showWithoutActivating();
}

CProgressWnd::~CProgressWnd()
{
    // The last frame position is written back when the window goes away, for RestorePosition on
    // the next run.
    SavePosition();
}

void CProgressWnd::LayoutControls(int lines, int width)
{
    const QFontMetrics fm(font());
    // The probe is `lines` rows of "M" joined by line breaks, so its bounding height is the height
    // of that many text lines.
    QString probe = QStringLiteral("M");
    for (int i = 1; i < lines; ++i)
        probe += QStringLiteral("\nM");
    const int textHeight =
        fm.boundingRect(QRect(0, 0, width, 10000), Qt::AlignLeft | Qt::TextDontClip, probe)
            .height();
    const QRect text(kMargin, kMargin, width, textHeight);

    // The cancel button is made a few frame widths larger than its label; edgeX is the style's
    // frame width plus one.
    const int edgeX = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this) + 1;
    const int edgeY = edgeX;
    const QSize labelSize = fm.size(Qt::TextSingleLine, kCancelLabel + QStringLiteral("  "));
    const int cancelWidth = labelSize.width() + 4 * edgeX;
    const int cancelHeight = labelSize.height() + 3 * edgeY + 6;

    // Trace with textHeight 64 and cancelWidth 80: the text spans x 10..399, so the button sits at
    // x 320, y 84, flush with the text's right edge and kMargin below it; the bar runs from x 10
    // to 309, ending kMargin before the button and inset by edgeY at top and bottom.
    const QRect cancel(text.right() + 1 - cancelWidth, text.bottom() + 1 + kMargin, cancelWidth,
                       cancelHeight);
    const QRect bar(QPoint(text.left(), cancel.top() + edgeY),
                    QPoint(cancel.left() - kMargin - 1, cancel.bottom() - edgeY));

    // For kWidth 390 the window is fixed at 410 pixels wide, with kMargin around the text and the
    // button row.
    setFixedSize(kMargin + text.width() + kMargin,
                 kMargin + text.height() + kMargin + cancelHeight + kMargin);
    m_message->setGeometry(text);
    m_cancel->setGeometry(cancel);
    m_bar->setGeometry(bar);
}

void CProgressWnd::RestorePosition()
{
    const int x = m_settings.value(QStringLiteral("Settings/X"), -1).toInt();
    const int y = m_settings.value(QStringLiteral("Settings/Y"), -1).toInt();
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen a 1024 by 768 area is assumed.
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    // A missing key reads as -1 and fails this test; a saved spot outside the primary screen's
    // size is treated the same way and the window is centred instead.
    if (x < 0 || x >= area.width() || y < 0 || y >= area.height()) {
        // Centre on the owner, or on the screen when there is none.
        const QRect around = m_owner ? m_owner->frameGeometry() : area;
        move(around.center() - QPoint(width() / 2, height() / 2));
    } else {
        move(x, y);
    }
}

void CProgressWnd::SavePosition()
{
    // The top-left corner of the frame, not of the client area, is stored.
    const QRect frame = frameGeometry();
    m_settings.setValue(QStringLiteral("Settings/X"), frame.left());
    m_settings.setValue(QStringLiteral("Settings/Y"), frame.top());
}

void CProgressWnd::SetBounds(int lower, int upper, int step)
{
    m_lower = lower;
    m_upper = upper;
    m_step = step;
    // The bounds are kept apart from the bar because SetPosition derives the percentage from them
    // and Advance needs the step, which the bar does not hold.
    m_bar->setRange(lower, upper);
}

void CProgressWnd::SetStatusText(const QString& text)
{
    m_message->setText(text);
}

QString CProgressWnd::messageText() const
{
    return m_message->text();
}

int CProgressWnd::SetPosition(int pos)
{
    // A window hidden by a cancel is shown again on the next position, still without taking the
    // focus.
    showWithoutActivating();
    m_previousPosition = pos;
    // The position itself, not its distance from the lower bound, as the bar always counted.
    const int percentage =
        m_lower < m_upper ? int(qint64(pos) * 100 / (qint64(m_upper) - m_lower)) : 0;
    // m_previousPercentage starts at 0, so a first position of 0% leaves the title without a
    // percentage.
    if (percentage != m_previousPercentage) {
        m_previousPercentage = percentage;
        setWindowTitle(QStringLiteral("%1 [%2%]").arg(m_title).arg(percentage));
    }
    // A QProgressBar that has not been given a value holds minimum()-1; in that case the lower
    // bound is returned as the previous position.
    const int previous = m_bar->value() < m_bar->minimum() ? m_lower : m_bar->value();
    // QProgressBar ignores values outside its range, but m_previousPosition has already taken pos
    // either way.
    m_bar->setValue(pos);
    return previous;
}

int CProgressWnd::Advance()
{
    // Steps from the last requested position, not from the bar's value: with step 10, after
    // SetPosition(30) this sets 40, even when 30 lay outside the bar's range.
    return SetPosition(m_previousPosition + m_step);
}

void CProgressWnd::OnCancelClicked()
{
    // The flag is set first so that a later closeEvent does not cancel a second time.
    m_cancelled = true;
    hide();
    if (m_owner) {
        // The owner is brought to the front and activated, since this window never took the focus.
        m_owner->raise();
        m_owner->activateWindow();
    }
    // Receivers get the signal only after the window is hidden and the owner is in front.
    emit cancelRequested();
}

void CProgressWnd::closeEvent(QCloseEvent* event)
{
    // The close itself is always refused; the window only hides through OnCancelClicked, and once
    // cancelled a close does nothing.
    event->ignore();
    if (!m_cancelled)
        OnCancelClicked();
}

void CProgressWnd::showWithoutActivating()
{
    if (!isVisible())
        show();
}
