// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCache>
#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <string>

class QAbstractItemView;
class QLabel;

/// A small picture of the file under the pointer, shown above the pointer while it rests on a
/// row's name. The file is decoded on a thread of its own, one at a time, so the table never
/// waits for it; pictures already decoded are kept for the next time. Moving on to another row
/// or leaving the table hides the picture and cancels the decode that was about to start; one
/// that has started finishes unseen and is kept.
class PicturePreview : public QObject {
    Q_OBJECT
public:
    /// Largest side of the picture shown, in pixels.
    static constexpr int kSide = 200;
    /// Files with more pixels than this are not decoded for a preview (their memory).
    static constexpr int64_t kMaxPixels = 64'000'000;

    /// Watches `view`, whose column `nameColumn` holds the names; `pathOf` gives the file of a
    /// row (raw bytes), or an empty text for rows without a picture file.
    PicturePreview(QAbstractItemView* view, int nameColumn,
                   std::function<std::string(int row)> pathOf);
    ~PicturePreview() override;

    /// The picture of `path`, scaled down to fit kSide where it is larger, or a null image when
    /// it cannot be read.
    /// Runs on any thread.
    static QImage decodePreview(const std::string& path);

    /// The popup, visible while a preview is shown; for tests.
    QWidget* popup() const;

signals:
    /// A preview was shown; for tests.
    void shown(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void pointerAt(const QPoint& viewportPos);
    void stop();
    void startDecode();
    void decoded();
    void show(const QImage& image);

    QAbstractItemView* m_view;
    QWidget* m_viewport; ///< kept, since the view may be half destroyed when it last reports
    int m_nameColumn;
    std::function<std::string(int row)> m_pathOf;
    QFutureWatcher<QImage> m_watcher;
    QTimer m_rest;          ///< the pointer must rest a moment before a decode starts
    std::string m_wanted;   ///< the file under the pointer, empty when none
    std::string m_decoding; ///< the file being decoded, empty when none
    QCache<QString, QImage> m_cache;
    QPointer<QLabel> m_popup;
};
