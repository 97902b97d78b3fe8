// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QSettings;

/// A small window that shows the file being worked on, a segmented bar, the percentage done in
/// its title and a cancel button. It is not modal, never takes the focus and has no close box.
/// Its position is kept in the settings (Settings/X, Settings/Y) from one run to the next.
class CProgressWnd : public QWidget {
    Q_OBJECT
public:
    /// `owner` is the window this one belongs to: it stays above it (also while the owner runs
    /// modally, which would otherwise block this window's input), is centred on it, and hands
    /// it the front on a cancel. May be null.
    CProgressWnd(QWidget* owner, const QString& title, bool smooth, QSettings& settings);
    ~CProgressWnd() override;

    void SetBounds(int lower, int upper, int step);
    /// Shows `text` in the four-line message area (a line break starts the next line).
    void SetStatusText(const QString& text);
    /// Moves the bar; rewrites the title only when the integer percentage changes.
    /// Returns the previous position.
    int SetPosition(int pos);
    int Advance();
    /// The bar's position as last set.
    int position() const { return m_previousPosition; }

    bool cancelled() const { return m_cancelled; }
    QString messageText() const;
    QPushButton* cancelButton() const { return m_cancel; }

signals:
    /// The user pressed " Abbrechen ".
    void cancelRequested();

public slots:
    void OnCancelClicked();

protected:
    /// A window manager may offer a close box all the same: closing means cancelling.
    void closeEvent(QCloseEvent* event) override;

private:
    void LayoutControls(int lines, int width);
    void RestorePosition();
    void SavePosition();
    void showWithoutActivating();

    QPointer<QWidget> m_owner;
    QSettings& m_settings;
    QString m_title;
    QLabel* m_message = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancel = nullptr;
    int m_lower = 0;
    int m_upper = 100;
    int m_step = 1;
    int m_previousPosition = 0;
    int m_previousPercentage = 0;
    bool m_cancelled = false;
};
