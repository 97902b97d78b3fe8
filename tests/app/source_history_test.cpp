// SPDX-License-Identifier: GPL-3.0-or-later
#include "app_tests.h"

#include "app/qt_paths.h"
#include "app/source_history.h"

#include <QComboBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Collects the box's item texts by index, so a test compares the whole list, order included, in
// one check.
QStringList entries(const QComboBox& box)
{
    QStringList out;
    for (int i = 0; i < box.count(); ++i)
        out << box.itemText(i);
    return out;
}

} // namespace

// Each test opens its own QSettings on the same ini file in the temporary folder, and init deletes
// that file before each test, so no test sees keys another one wrote.
class SourceHistoryTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    QString iniPath() const { return m_dir.filePath(QStringLiteral("velkor.ini")); }

private slots:
    void init() { QFile::remove(iniPath()); }

    // Loading from a settings file with no LRU keys leaves the box empty, yet it writes all five
    // keys, LRU0 to LRU4, each with an empty value.
    void firstStartCreatesFiveEmptyValues()
    {
        QSettings settings(iniPath(), QSettings::IniFormat);
        QComboBox box;
        box.setEditable(true);
        SourceHistory history(settings, box);
        history.LoadSourceHistory();
        QCOMPARE(box.count(), 0);
        for (int i = 0; i < 5; ++i) {
            const QString key = QStringLiteral("LRU%1").arg(i);
            QVERIFY(settings.contains(key));
            QCOMPARE(settings.value(key).toString(), QString());
        }
    }

    // The empty LRU1 is skipped rather than added as a blank item, so "/c" follows "/a" directly,
    // and the first entry is whatever sits at index 0.
    void loadsPresentValuesInOrderAndSkipsEmptyOnes()
    {
        QSettings settings(iniPath(), QSettings::IniFormat);
        settings.setValue("LRU0", "/a");
        settings.setValue("LRU1", "");
        settings.setValue("LRU2", "/c");
        QComboBox box;
        SourceHistory history(settings, box);
        history.LoadSourceHistory();
        QCOMPARE(entries(box), (QStringList {"/a", "/c"}));
        QCOMPARE(history.FirstHistoryEntry(), QStringLiteral("/a"));
    }

    // Matching ignores letter case: after "/pics/A" and "/pics/B" the list is B, A, and then
    // "/PICS/a" replaces "/pics/A" at the top in its new spelling instead of adding a third item.
    // The same spelling becomes the current text and is written to LRU0.
    void recordingMovesAnEntryToTheTopInItsNewSpelling()
    {
        QSettings settings(iniPath(), QSettings::IniFormat);
        QComboBox box;
        box.setEditable(true);
        SourceHistory history(settings, box);
        history.RecordSource("/pics/A");
        history.RecordSource("/pics/B");
        history.RecordSource("/PICS/a");
        QCOMPARE(entries(box), (QStringList {"/PICS/a", "/pics/B"}));
        QCOMPARE(box.currentText(), QStringLiteral("/PICS/a"));
        QCOMPARE(settings.value("LRU0").toString(), QStringLiteral("/PICS/a"));
    }

    // Three recorded sources leave no clipboard entry in the box, and it appears at the end only
    // when the fourth is recorded.
    void clipboardEntryJoinsOnceFourSourcesAreListed()
    {
        QSettings settings(iniPath(), QSettings::IniFormat);
        QComboBox box;
        box.setEditable(true);
        SourceHistory history(settings, box);
        for (const char* s : {"/1", "/2", "/3"})
            history.RecordSource(s);
        QCOMPARE(box.findText(clipboardSourceName()), -1);
        history.RecordSource("/4");
        QCOMPARE(entries(box), (QStringList {"/4", "/3", "/2", "/1", clipboardSourceName()}));

        // With five entries, the last being the clipboard, a new source pushes the clipboard
        // entry out and it comes back in the fifth place: six entries, five of them saved.
        history.RecordSource("/5");
        QCOMPARE(entries(box), (QStringList {"/5", "/4", "/3", "/2", clipboardSourceName(), "/1"}));
        QCOMPARE(settings.value("LRU4").toString(), clipboardSourceName());
        // Now the list holds six, so a further source deletes nothing.
        history.RecordSource("/6");
        // "/6" is added on top of the six entries and none is removed: 1 + 6 = 7.
        QCOMPARE(box.count(), 7);
    }

    // Five loaded sources plus a sixth: "/f" goes first, the oldest "/a" is dropped, and the
    // clipboard entry takes the fifth place ahead of "/b".
    void sixthSourcePushesTheOldestOutAtExactlyFive()
    {
        QSettings settings(iniPath(), QSettings::IniFormat);
        settings.setValue("LRU0", "/e");
        settings.setValue("LRU1", "/d");
        settings.setValue("LRU2", "/c");
        settings.setValue("LRU3", "/b");
        settings.setValue("LRU4", "/a");
        QComboBox box;
        box.setEditable(true);
        SourceHistory history(settings, box);
        history.LoadSourceHistory();
        history.RecordSource("/f");
        QCOMPARE(entries(box).mid(0, 4), (QStringList {"/f", "/e", "/d", "/c"}));
        QVERIFY(!entries(box).contains("/a"));
        QCOMPARE(entries(box).at(4), clipboardSourceName());
    }
};

// A static RegisterAppTest instance for this class, created before main runs.
static RegisterAppTest<SourceHistoryTest> registerSourceHistoryTest;
#include "source_history_test.moc"
