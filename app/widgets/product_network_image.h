#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <list>
#include <optional>

// Downloaded product pictures by address, for the whole process: at most 400 entries, the
// oldest put removed first. Reading an entry does not protect it.
class ProductImageMemory {
public:
    static constexpr int kCapacity = 400;

    static ProductImageMemory& instance();

    // Stores `bytes` as the newest entry (an address put again moves to the newest place).
    void put(const QString& address, const QByteArray& bytes);
    std::optional<QByteArray> get(const QString& address) const;
    int size() const { return static_cast<int>(m_bytes.size()); }
    void clear();

private:
    QHash<QString, QByteArray> m_bytes;
    std::list<QString> m_order; // oldest first
    QHash<QString, std::list<QString>::iterator> m_place;
};

// Fetching and decoding pictures: every download goes through the process's one HTTP client
// with a disk cache under the support folder (`picture_cache/`), carries no credentials, and
// stops past 5 MB.
namespace product_pictures {

inline constexpr qint64 kMaxPictureBytes = qint64(5) * 1024 * 1024;
// Decoded pictures larger than this (width × height × 4 bytes) are refused before decoding.
inline constexpr qint64 kMaxDecodedBytes = qint64(64) * 1024 * 1024;

// The cache's folder; made and attached to the client on first use.
QString cacheFolder();
void attachDiskCache();

// The picture's bytes from the cache or the network; none on any failure (not http(s), an
// error status, a transport failure, an answer past the limit).
QCoro::Task<std::optional<QByteArray>> fetch(QUrl url);

// A null image when the bytes are not a picture or too large to decode.
QImage decode(const QByteArray& bytes);

} // namespace product_pictures

// A product picture from candidate addresses, best first: bytes held in memory are used first,
// else the address is downloaded; an address whose bytes fail moves on to the next one. The
// fallback shows while loading and when no address works. The picture always covers the whole
// box, cropped to keep its proportions.
class ProductNetworkImage : public QWidget {
    Q_OBJECT
public:
    using FallbackBuilder = std::function<QWidget*(QWidget* parent)>;

    ProductNetworkImage(QStringList addresses, FallbackBuilder fallback,
                        QWidget* parent = nullptr);
    ~ProductNetworkImage() override;

    const QStringList& addresses() const { return m_addresses; }
    // The index of the address shown, -1 while the fallback shows.
    int shownIndex() const { return m_shownIndex; }
    bool showsFallback() const { return m_shownIndex < 0; }
    // Whether every attempt has ended (a picture or the final fallback).
    bool isSettled() const { return m_settled; }
    const QImage& image() const { return m_image; }
    QWidget* fallbackView() const { return m_fallback; }

    QSize sizeHint() const override { return {96, 96}; }

signals:
    // A picture is shown, or the fallback for good.
    void settled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static QCoro::Task<void> attempt(QPointer<ProductNetworkImage> self, int index, int run);
    void showPicture(int index, QImage image);
    void showFallback(bool final);

    QStringList m_addresses;
    QPointer<QWidget> m_fallback;
    QImage m_image;
    int m_shownIndex = -1;
    bool m_settled = false;
    int m_run = 0;
};
