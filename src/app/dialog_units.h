// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QRect>

/// Dialog units: a quarter of the font's average character width across, an eighth of its
/// height down, so that dialogs laid out in them keep their proportions with any font.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font)
    {
        const QFontMetrics fm(font);
        const QString alphabet =
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        m_baseX = (fm.horizontalAdvance(alphabet) / 26.0 + 1) / 2.0;
        m_baseY = fm.height();
    }

    int x(int units) const { return int(units * m_baseX / 4.0 + 0.5); }
    int y(int units) const { return int(units * m_baseY / 8.0 + 0.5); }
    QRect rect(int left, int top, int width, int height) const
    {
        return QRect(x(left), y(top), x(width), y(height));
    }

private:
    double m_baseX;
    double m_baseY;
};
