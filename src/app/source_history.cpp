// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/source_history.h"

#include "app/qt_paths.h"

#include <QComboBox>
#include <QFileDialog>
#include <QSettings>

namespace {

// A default no stored value is expected to equal, so a missing key can be told apart from one
// holding an empty string.
const QString kNotFound = QStringLiteral("ERR_NOTFOUND");

QString valueName(int i)
{
    // Keys are LRU0, LRU1 and so on, one per history slot.
    return QStringLiteral("LRU%1").arg(i);
}

// Exact match without regard to letter case, as the source box has always compared entries.
int findEntry(const QComboBox& box, const QString& text)
{
    for (int i = 0; i < box.count(); ++i)
        if (box.itemText(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace

void SourceHistory::LoadSourceHistory()
{
    for (int i = 0; i < historyCapacity; ++i) {
        const QString value = m_settings.value(valueName(i), kNotFound).toString();
        // A missing key is created empty and synced; a failed write ends the load early and leaves
        // the later slots unread.
        if (value == kNotFound) {
            m_settings.setValue(valueName(i), QString());
            m_settings.sync();
            if (m_settings.status() != QSettings::NoError)
                return;
        } else if (!value.isEmpty()) {
            // Empty slots are skipped, so gaps between stored keys close up in the box.
            m_box.addItem(value);
        }
    }
}

void SourceHistory::SaveSourceHistory()
{
    // At most historyCapacity entries are written, and writing stops at the first failed sync.
    for (int i = 0; i < m_box.count() && i < historyCapacity; ++i) {
        m_settings.setValue(valueName(i), m_box.itemText(i));
        m_settings.sync();
        if (m_settings.status() != QSettings::NoError)
            return;
    }
}

QString SourceHistory::FirstHistoryEntry()
{
    const QString value = m_settings.value(valueName(0), kNotFound).toString();
    if (value == kNotFound) {
        // As in LoadSourceHistory the missing key is created empty, here without a sync.
        m_settings.setValue(valueName(0), QString());
        return QString();
    }
    return value;
}

void SourceHistory::RecordSource(const QString& source)
{
    const int found = findEntry(m_box, source);
    // An entry matching in any letter case is moved to the top rather than repeated; a full box
    // drops its last entry to make room.
    if (found >= 0)
        m_box.removeItem(found);
    else if (m_box.count() == historyCapacity)
        m_box.removeItem(historyCapacity - 1);
    m_box.insertItem(0, source);
    m_box.setEditText(source);

    const QString clipboard = clipboardSourceName();
    // Fifth place; with fewer than four other entries that place lies beyond the end.
    if (findEntry(m_box, clipboard) < 0 && m_box.count() >= 4)
        m_box.insertItem(4, clipboard);
    SaveSourceHistory();
}

QString BrowseForFolder(const QString& startFolder)
{
    QString start = startFolder;
    // A trailing slash is dropped, but a lone "/" is kept as the root.
    if (start.size() > 1 && start.endsWith(QLatin1Char('/')))
        start.chop(1);
    return QFileDialog::getExistingDirectory(nullptr, QString(), start, QFileDialog::ShowDirsOnly);
}
