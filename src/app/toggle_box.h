// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPushButton>

/// A check box drawn as a push button. Ticked, it is drawn pressed and tinted with the
/// selection colour of the palette, so that ticked and unticked boxes differ at a glance in
/// any style (most styles draw a checked button only a shade darker).
class ToggleBox : public QPushButton {
    Q_OBJECT
public:
    ToggleBox(const QString& text, QWidget* parent);

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateLook();
    bool m_updating = false;
};
