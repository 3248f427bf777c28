#pragma once

#include "tab/product_record.h"
#include "tab/register_look.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QCache>
#include <QImage>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>

#include <functional>

// Decoded card pictures by address for the grid; a picture is asked for only when a card that
// shows it is painted, and each address once.
class CardPictures : public QObject {
    Q_OBJECT
public:
    using Fetch = std::function<QCoro::Task<std::optional<QByteArray>>(QUrl)>;

    static CardPictures& instance();
    // The picture of `address` when it is at hand; otherwise starts its load (once) and gives null.
    QImage picture(const QString& address);
    // The addresses asked for so far (tests).
    const QStringList& requested() const { return m_requested; }
    // Replaces the download (tests); the default goes through the product picture loader.
    void setFetch(Fetch fetch) { m_fetch = std::move(fetch); }
    void forget();

signals:
    void arrived(const QString& address);

private:
    CardPictures();
    static QCoro::Task<void> load(QString address);

    Fetch m_fetch;
    QCache<QString, QImage> m_images;
    QSet<QString> m_pending;
    QSet<QString> m_failed;
    QStringList m_requested;
};

// The products of the selected category for the grid.
class ProductGridModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setProducts(const QList<product>& products, const QString& currencySymbol);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const product& at(int row) const { return m_products.at(row); }
    const QString& currencySymbol() const { return m_symbol; }

private:
    QList<product> m_products;
    QString m_symbol;
};

// Paints one product card: picture (or the placeholder), name and price chip.
class ProductCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ProductCardDelegate(QObject* parent = nullptr);
    void setSpec(const register_look::GridSpec& spec, QSize cardSize);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The rows painted since the last reset (tests: only cards in view are made).
    QSet<int> paintedRows() const { return m_painted; }
    void resetPainted() { m_painted.clear(); }

    // "12.50" after the currency symbol; empty when the price is not a number.
    static QString priceLabel(const QString& symbol, const product& p);

private:
    register_look::GridSpec m_spec;
    QSize m_card;
    mutable QSet<int> m_painted;
};

// The grid: a fixed column count and card shape per width band of the window, cards painted
// only as they come into view, a tap hands the row on, and pulling down at the top asks for a
// reload (on a short grid too).
class ProductGridView : public QListView {
    Q_OBJECT
public:
    explicit ProductGridView(QWidget* parent = nullptr);
    void setWindowWidth(int width);
    const register_look::GridSpec& spec() const { return m_spec; }
    QSize cardSize() const { return m_cardSize; }
    ProductGridModel* gridModel() const { return m_model; }
    ProductCardDelegate* cardDelegate() const { return m_delegate; }

signals:
    void productTapped(int row);
    void pulled();

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void relayout();

    ProductGridModel* m_model;
    ProductCardDelegate* m_delegate;
    register_look::GridSpec m_spec;
    int m_windowWidth = 0;
    QSize m_cardSize;
    std::optional<QPointF> m_pressAt;
    bool m_pullFired = false;
};

// The panel shown when there is nothing to sell in the category.
QWidget* buildEmptyState(QWidget* parent);
// The picture shown for a product without one, while it loads and when it fails.
void paintImagePlaceholder(QPainter& painter, const QRectF& area);
