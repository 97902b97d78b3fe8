// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/toggle_box.h"

#include <QApplication>
#include <QEvent>

namespace {

// Blends two colours channel by channel, share 0 giving a and 1 giving b; at 0.55 a red of 0.2 and
// 1.0 gives 0.2·0.45 + 1.0·0.55 = 0.64. Alpha is not mixed, so the result is opaque.
QColor mixed(const QColor& a, const QColor& b, double share)
{
    return QColor::fromRgbF(float(a.redF() * (1 - share) + b.redF() * share),
                            float(a.greenF() * (1 - share) + b.greenF() * share),
                            float(a.blueF() * (1 - share) + b.blueF() * share));
}

} // namespace

ToggleBox::ToggleBox(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    setCheckable(true);
    connect(this, &QPushButton::toggled, this, &ToggleBox::updateLook);
}

void ToggleBox::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::ParentChange)
        updateLook();
}

void ToggleBox::updateLook()
{
    // setPalette sends change events back through changeEvent; the flag stops that from
    // re-entering.
    if (m_updating)
        return;
    m_updating = true;
    // Starts from the application palette each time, so an unticked box returns to the plain look
    // and the tint never builds up.
    QPalette look = QApplication::palette(this);
    if (isChecked()) {
        const QColor face =
            mixed(look.color(QPalette::Button), look.color(QPalette::Highlight), 0.55);
        look.setColor(QPalette::Button, face);
        // Picks white or black text by the tint's lightness, so the label stays readable.
        look.setColor(QPalette::ButtonText,
                      face.lightnessF() < 0.5 ? QColor(Qt::white) : QColor(Qt::black));
    }
    setPalette(look);
    m_updating = false;
}
