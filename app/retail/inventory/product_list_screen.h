#pragma once

// What the product list and the stock levels page load: the catalogue as this till knows it
// (every variation of every product, read from the local database), the business options that
// shape its columns, and the quantities Amazon holds (FBA). The pages render this state.

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

class QWidget;

// One row of the catalogue read: a variation with its product's columns.
class _CatalogRow {
public:
    explicit _CatalogRow(QVariantMap row = {}) : m_row(std::move(row)) {}

    const QVariantMap& row() const { return m_row; }
    QString productName() const;
    // "—" when the product has no category.
    QString category() const;
    // 0 when it does not read as an integer.
    qint64 productId() const;

private:
    QVariantMap m_row;
};

// A record offered for merging.
struct MergeCandidate {
    qint64 id = 0;
    QString name;
    QString detail;
};

// The FBA quantities of an answer's data: every entry whose key and value both read as integers
// (a decimal quantity or a key that is no number is left out).
QMap<qint64, qint64> fbaQuantitiesFrom(const QJsonObject& data);

// The candidates "Merge…" offers: the first row of each product whose id is 1 or more, in list
// order, then sorted by lower-cased name.
QList<MergeCandidate> productMergeCandidates(const QList<_CatalogRow>& rows);

// The catalogue read of the product list: one row per live variation of the business's
// products, at the location bound first and for the business bound second.
QString productListCatalogueSql();

// The state of the product list page.
class _ProductListScreenState : public QObject {
    Q_OBJECT
public:
    explicit _ProductListScreenState(QObject* parent = nullptr);

    bool loading = true;
    bool refreshing = false;
    std::optional<QString> error;
    QList<_CatalogRow> rows;
    qint64 currentLocationId = 0;
    QString currentLocationName;
    bool brandOn = false;
    bool subCategoryOn = false;
    QMap<int, QString> customLabels; // 1 to 4
    QMap<qint64, qint64> fba;
    QMap<qint64, QString> locations;
    qint64 stockLocation = 0; // -1: FBA
    // The widget asking (for dialogs); none outside a screen.
    QPointer<QWidget> context;

    QCoro::Task<void> _load();
    QCoro::Task<void> _loadBusinessOptions(qint64 businessId);
    QCoro::Task<void> _loadFba();
    QCoro::Task<void> _mergeProducts();

    // The merge picker of the contacts' merge sheet: given the candidates and the kind
    // ("product"), true when a merge was carried out. Until it is set "Merge…" merges nothing.
    using MergePicker =
        std::function<QCoro::Task<bool>(QPointer<QWidget>, QList<MergeCandidate>, QString)>;
    static void setMergePicker(MergePicker picker);

signals:
    void changed();
};

// The state of the stock levels page used here.
class _StockLevelsScreenState : public QObject {
    Q_OBJECT
public:
    explicit _StockLevelsScreenState(QObject* parent = nullptr);

    QMap<qint64, qint64> fba;
    bool lowOnly = false;

    QCoro::Task<void> _loadFba();
    // The "Low / out of stock" chip.
    void toggleLowOnly();

signals:
    void changed();
};

// What other screens open the catalogue's pages with.
struct StockCardPage {
    qint64 variationId = 0;
    std::optional<qint64> locationId;
    QString itemName;
    QString locationLabel; // "All locations" when there is no location
};

struct ProductHistoryPage {
    qint64 variationId = 0;
    QString itemName;
    bool purchases = false; // true: the purchase history; false: the sales history
};
