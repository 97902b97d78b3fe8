// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QComboBox;
class QSettings;

/// The sources of earlier runs, kept in the settings as LRU0..LRU4 (most recent first, an empty
/// string marks an empty slot) and offered in the main dialog's source box. The box's list is the
/// working copy; it may grow past five entries while the program runs, but only the first five
/// are saved.
class SourceHistory {
public:
    static constexpr int historyCapacity = 5;

    SourceHistory(QSettings& settings, QComboBox& box) : m_settings(settings), m_box(box) { }

    /// Fills the box from the settings; creates missing values as empty strings.
    void LoadSourceHistory();
    /// Writes the first (up to five) entries of the box to the settings.
    void SaveSourceHistory();
    /// The text of LRU0, or the empty text (creating a missing LRU0).
    QString FirstHistoryEntry();
    /// Moves or inserts an accepted source at the top, makes it the edit text, keeps the
    /// clipboard entry in the list once four other sources are listed, and saves.
    void RecordSource(const QString& source);

private:
    QSettings& m_settings;
    QComboBox& m_box;
};

/// Shows the folder chooser starting at `startFolder` (a trailing slash dropped unless it is the
/// root). Returns the chosen folder or the empty text when cancelled.
QString BrowseForFolder(const QString& startFolder);
