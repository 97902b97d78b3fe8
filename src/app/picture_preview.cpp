// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/picture_preview.h"

#include "analysis/file_property.h"
#include "imaging/pic_decoder.h"

#include <QAbstractItemView>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <cstring>

namespace {

constexpr int kRestMilliseconds = 300;
constexpr int kCachedPictures = 64;

/// One decode at a time for all tables, on a thread that outlives them: closing a table never
/// waits for a decode in progress.
QThreadPool& decodingThread()
{
    static QThreadPool pool;
    pool.setMaxThreadCount(1);
    return pool;
}

QString key(const std::string& path)
{
    return QString::fromLatin1(QByteArray::fromStdString(path).toHex());
}

} // namespace

PicturePreview::PicturePreview(QAbstractItemView* view, int nameColumn,
                               std::function<std::string(int row)> pathOf)
    : QObject(view), m_view(view), m_viewport(view->viewport()), m_nameColumn(nameColumn),
      m_pathOf(std::move(pathOf)), m_cache(kCachedPictures)
{
    m_rest.setSingleShot(true);
    m_rest.setInterval(kRestMilliseconds);
    connect(&m_rest, &QTimer::timeout, this, &PicturePreview::startDecode);
    connect(&m_watcher, &QFutureWatcher<QImage>::finished, this, &PicturePreview::decoded);
    m_viewport->setMouseTracking(true);
    m_viewport->installEventFilter(this);
}

PicturePreview::~PicturePreview()
{
    delete m_popup;
}

QImage PicturePreview::decodePreview(const std::string& path)
{
    if (path.empty() || path == analysis::clipboardName)
        return QImage();
    try {
        imaging::DecodeLimits limits = imaging::DecodeLimits::defaults();
        limits.maxPixels = kMaxPixels;
        imaging::PLAnyPicDecoder decoder(limits);
        imaging::PLBmp bitmap;
        decoder.makeBmpFromFile(path, bitmap, imaging::PixelFormat::X8R8G8B8);
        if (bitmap.width() <= 0 || bitmap.height() <= 0)
            return QImage();
        // X8R8G8B8 rows are blue, green, red and a spare byte, as RGB32 keeps them here.
        QImage full(bitmap.width(), bitmap.height(), QImage::Format_RGB32);
        for (int y = 0; y < bitmap.height(); ++y)
            std::memcpy(full.scanLine(y), bitmap.row(y), size_t(bitmap.width()) * 4);
        if (full.width() <= kSide && full.height() <= kSide)
            return full; // small pictures are shown as they are, not blown up
        return full.scaled(kSide, kSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    } catch (...) {
        return QImage();
    }
}

QWidget* PicturePreview::popup() const
{
    return m_popup;
}

bool PicturePreview::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_viewport) {
        if (event->type() == QEvent::MouseMove)
            pointerAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        else if (event->type() == QEvent::Leave || event->type() == QEvent::Hide
                 || event->type() == QEvent::MouseButtonPress || event->type() == QEvent::Wheel)
            stop();
    }
    return QObject::eventFilter(watched, event);
}

void PicturePreview::pointerAt(const QPoint& viewportPos)
{
    const QModelIndex index = m_view->indexAt(viewportPos);
    const std::string path =
        index.isValid() && index.column() == m_nameColumn ? m_pathOf(index.row()) : std::string();
    if (path == m_wanted)
        return;
    stop();
    m_wanted = path;
    if (!m_wanted.empty())
        m_rest.start();
}

void PicturePreview::stop()
{
    m_rest.stop();
    m_wanted.clear();
    if (m_popup)
        m_popup->hide();
}

void PicturePreview::startDecode()
{
    if (m_wanted.empty())
        return;
    if (const QImage* cached = m_cache.object(key(m_wanted))) {
        show(*cached);
        return;
    }
    if (!m_decoding.empty())
        return; // decoded() picks the wanted file up once the pool is free
    m_decoding = m_wanted;
    const std::string path = m_decoding;
    m_watcher.setFuture(
        QtConcurrent::run(&decodingThread(), [path] { return decodePreview(path); }));
}

void PicturePreview::decoded()
{
    const std::string path = std::exchange(m_decoding, std::string());
    const QImage image = m_watcher.future().isValid() && m_watcher.future().resultCount() > 0
                             ? m_watcher.result()
                             : QImage();
    m_cache.insert(key(path), new QImage(image));
    if (path == m_wanted)
        show(image);
    else if (!m_wanted.empty() && !m_rest.isActive())
        startDecode();
}

void PicturePreview::show(const QImage& image)
{
    if (image.isNull())
        return;
    if (!m_popup) {
        m_popup = new QLabel(nullptr, Qt::ToolTip);
        m_popup->setFrameShape(QFrame::Box);
        m_popup->setMargin(2);
        m_popup->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_popup->setPixmap(QPixmap::fromImage(image));
    m_popup->adjustSize();
    // Above the pointer, where the row's tool tip (below it) does not cover it.
    const QPoint pointer = QCursor::pos();
    QPoint at(pointer.x() + 12, pointer.y() - m_popup->height() - 12);
    if (const QScreen* screen = QGuiApplication::screenAt(pointer)) {
        const QRect area = screen->availableGeometry();
        at.setX(std::clamp(at.x(), area.left(),
                           std::max(area.left(), area.right() - m_popup->width())));
        if (at.y() < area.top())
            at.setY(pointer.y() + 24);
    }
    m_popup->move(at);
    m_popup->show();
    emit shown(QString::fromStdString(m_wanted));
}
