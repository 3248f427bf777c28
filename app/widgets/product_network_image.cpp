/*
 * Shows the first picture from a list of addresses that can be loaded and decoded, scaled to cover
 * the widget, with a fallback child in its place until then or when none works. The constructor
 * starts a coroutine that walks the list in order, taking bytes from the in-memory store when it
 * holds the address and otherwise downloading through the shared HTTP client and its disk cache.
 * Both paths go through the same size-limited decoder. The walk ends in a picture or the final
 * fallback, and either one marks the widget settled and emits the signal, unless the widget dies
 * or a newer run replaces this one.
 */
#include "widgets/product_network_image.h"

#include "diagnostics/safe_run.h"
#include "platform/app_folders.h"
#include "platform/platform_services.h"
#include "retail/services/pooled_http.h"

#include <QBuffer>
#include <QCoroNetworkReply>
#include <QDir>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>

#include <memory>

ProductImageMemory& ProductImageMemory::instance()
{
    static ProductImageMemory memory;
    // The static's initializer runs once, so the reset hook is registered a single time however
    // often the instance is asked for.
    static const bool hooked = [] {
        platform::onReset([] { memory.clear(); });
        return true;
    }();
    (void)hooked;
    return memory;
}

void ProductImageMemory::put(const QString& address, const QByteArray& bytes)
{
    // Storing an address again moves it to the newest end. With room for two, putting A, B, A, C
    // drops B. Without this removal the list would hold A twice, and evicting the older entry
    // would drop the fresh bytes.
    if (const auto it = m_place.find(address); it != m_place.end()) {
        m_order.erase(it.value());
        m_place.erase(it);
    }
    m_order.push_back(address);
    m_place.insert(address, std::prev(m_order.end()));
    m_bytes.insert(address, bytes);
    if (static_cast<int>(m_order.size()) > kCapacity) {
        // Copied before the pop, since a reference to the front element would dangle in the two
        // removals that follow.
        const QString oldest = m_order.front();
        m_order.pop_front();
        m_place.remove(oldest);
        m_bytes.remove(oldest);
    }
}

// Reading does not change the eviction order; only a put renews an entry.
std::optional<QByteArray> ProductImageMemory::get(const QString& address) const
{
    const auto it = m_bytes.constFind(address);
    if (it == m_bytes.constEnd()) {
        return std::nullopt;
    }
    return it.value();
}

void ProductImageMemory::clear()
{
    m_bytes.clear();
    m_order.clear();
    m_place.clear();
}

namespace product_pictures {

namespace {
constexpr int kPictureTimeoutMs = 30000;

struct CacheState {
    // The network client owns the cache and may delete it, so it is only watched here.
    QPointer<QNetworkDiskCache> cache;
    QString folder;
};

CacheState& cacheState()
{
    static CacheState state;
    static const bool hooked = [] {
        // Each test has its own support folder: the next use attaches a cache there.
        platform::onReset([] { state.folder.clear(); });
        return true;
    }();
    (void)hooked;
    return state;
}
} // namespace

QString cacheFolder()
{
    return QDir(platform::appFolders().support()).filePath(QStringLiteral("picture_cache"));
}

void attachDiskCache()
{
    CacheState& s = cacheState();
    const QString folder = cacheFolder();
    QNetworkAccessManager& client = PooledHttp::instance().client();
    // Runs before each download, so it returns early when the cache is alive, still the client's
    // own and set to the current folder. A change in one of these attaches a new cache.
    if (s.cache && client.cache() == s.cache && s.folder == folder) {
        return;
    }
    QDir().mkpath(folder);
    auto* cache = new QNetworkDiskCache;
    cache->setCacheDirectory(folder);
    cache->setMaximumCacheSize(qint64(100) * 1024 * 1024);
    client.setCache(cache); // takes ownership, deletes the previous one
    s.cache = cache;
    s.folder = folder;
}

QCoro::Task<std::optional<QByteArray>> fetch(QUrl url)
{
    const QString scheme = url.scheme().toLower();
    // Relative paths such as "images/a.png" and other schemes such as file: end here, before a
    // request is made.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty()) {
        co_return std::nullopt;
    }
    attachDiskCache();
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::PreferCache);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, true);
    request.setTransferTimeout(kPictureTimeoutMs);
    QNetworkReply* reply = PooledHttp::instance().client().get(request);
    const QPointer<QNetworkReply> guard(reply);
    auto tooLarge = std::make_shared<bool>(false);
    watchAnswerSize(reply, kMaxPictureBytes, tooLarge);
    // The transfer timeout covers a stalled connection; this wait caps the whole download at 35
    // seconds, even one that keeps trickling in.
    co_await qCoro(reply).waitForFinished(std::chrono::milliseconds(kPictureTimeoutMs + 5000));
    // The reply may have been deleted during the wait, so this test must come before it is touched
    // or given to the owner below.
    if (!guard) {
        co_return std::nullopt;
    }
    // From here on, each return schedules the reply's deletion, the abort path included.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
        reply, [](QNetworkReply* r) { r->deleteLater(); });
    if (reply->isRunning()) {
        reply->abort();
        co_return std::nullopt;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (*tooLarge || reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
        co_return std::nullopt;
    }
    // Asking for one byte over the limit tells a body of exactly the limit, which is accepted,
    // from a longer one, which is refused.
    QByteArray bytes = reply->read(kMaxPictureBytes + 1);
    if (bytes.size() > kMaxPictureBytes) {
        co_return std::nullopt;
    }
    co_return bytes;
}

QImage decode(const QByteArray& bytes)
{
    if (bytes.isEmpty()) {
        return {};
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // The size is read before the pixels are decoded, so an oversized picture is refused before
    // its memory is taken. At 4 bytes a pixel, 4000 by 3000 counts as 48,000,000 bytes. Formats
    // that report no size are refused too.
    if (!size.isValid() || qint64(size.width()) * size.height() * 4 > kMaxDecodedBytes) {
        return {};
    }
    QImage image;
    if (!reader.read(&image)) {
        return {};
    }
    return image;
}

} // namespace product_pictures

ProductNetworkImage::ProductNetworkImage(QStringList addresses, FallbackBuilder fallback,
                                         QWidget* parent)
    : QWidget(parent), m_addresses(std::move(addresses))
{
    setObjectName(QStringLiteral("productNetworkImage"));
    if (fallback) {
        m_fallback = fallback(this);
    }
    showFallback(false);
    const int run = ++m_run;
    // The coroutine gets a guarded pointer rather than this, because the widget can be destroyed
    // while a download is awaited.
    diagnostics::safeRun([self = QPointer<ProductNetworkImage>(this), run] {
        return attempt(self, 0, run);
    });
}

ProductNetworkImage::~ProductNetworkImage() = default;

QCoro::Task<void> ProductNetworkImage::attempt(QPointer<ProductNetworkImage> self, int index,
                                                int run)
{
    for (int i = index; self; ++i) {
        // An empty list lands here at once and settles on the fallback.
        if (i >= self->m_addresses.size()) {
            self->showFallback(true);
            co_return;
        }
        const QString address = self->m_addresses.at(i);
        // Bytes in memory are tried without the disk or the network; if they are no picture,
        // the next address is tried, not a download of this one.
        if (const auto held = ProductImageMemory::instance().get(address)) {
            QImage image = product_pictures::decode(*held);
            if (!image.isNull()) {
                self->showPicture(i, std::move(image));
                co_return;
            }
            continue;
        }
        const QUrl url(address);
        const auto bytes = co_await product_pictures::fetch(url);
        // Must follow the await directly: the widget may be gone, or a later run may have taken
        // over, and then this one must not change what is shown.
        if (!self || self->m_run != run) {
            co_return;
        }
        if (bytes) {
            QImage image = product_pictures::decode(*bytes);
            if (!image.isNull()) {
                self->showPicture(i, std::move(image));
                co_return;
            }
        }
    }
}

void ProductNetworkImage::showPicture(int index, QImage image)
{
    m_image = std::move(image);
    m_shownIndex = index;
    m_settled = true;
    // A child paints over its parent, so a visible fallback would cover the picture.
    if (m_fallback) {
        m_fallback->hide();
    }
    update();
    emit settled();
}

// With false it only sets the placeholder while loading; with true the search is over and
// listeners are told.
void ProductNetworkImage::showFallback(bool final)
{
    m_image = QImage();
    m_shownIndex = -1;
    if (m_fallback) {
        m_fallback->setGeometry(rect());
        m_fallback->show();
    }
    update();
    if (final) {
        m_settled = true;
        emit settled();
    }
}

void ProductNetworkImage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_fallback) {
        m_fallback->setGeometry(rect());
    }
}

void ProductNetworkImage::paintEvent(QPaintEvent*)
{
    if (m_image.isNull()) {
        return;
    }
    // Cover: scale to fill the box, crop the overflow around the centre.
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSizeF box = size();
    // A 200 by 100 picture in a 100 by 100 box stays 200 by 100 and starts at x = -50, so 50 is
    // cropped on the left and on the right.
    QSizeF scaled = QSizeF(m_image.size()).scaled(box, Qt::KeepAspectRatioByExpanding);
    const QRectF target((box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2,
                        scaled.width(), scaled.height());
    p.setClipRect(rect());
    p.drawImage(target, m_image);
}
