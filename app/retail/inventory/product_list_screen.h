#pragma once

// What the product list and the stock levels page load: the catalogue as this till knows it
// (every variation of every product, read from the local database), the business options that
// shape its columns, and the quantities Amazon holds (FBA). The pages render this state.

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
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
    qint64 variationId() const;
    // Empty when missing.
    QString brand() const;
    QString subCategory() const;
    QString taxName() const;
    QString type() const;
    QString custom(int n) const; // 1 to 4
    // `qty_local` as a number; 0 when empty or no number.
    double localQty() const;
    // The variation name worth showing; empty for a product's only, unnamed variation.
    QString varName() const;
    // The product name, then " — " and the variation name when there is one.
    QString displayName() const;
    // A column as text; empty when missing.
    QString text(const char* key) const;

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
// The stock levels page's read: every live variation with its product and category.
QString stockLevelsCatalogueSql();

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

    // What the user narrows the rows by; kept across reloads.
    QString searchText;
    QHash<QString, QStringList> selections; // facet key to the ticked values
    bool includeInactive = false;

    QCoro::Task<void> _load();
    QCoro::Task<void> _loadBusinessOptions(qint64 businessId);
    QCoro::Task<void> _loadFba();
    QCoro::Task<void> _mergeProducts();

    // The row actions and the header's. Each checks after every wait that the state still lives.
    // On-hand: the live quantity of all the product's loaded rows at the shown location.
    QCoro::Task<void> _toggleActive(_CatalogRow row, double onHand);
    QCoro::Task<void> _duplicateProduct(_CatalogRow row);
    QCoro::Task<void> _newProduct();
    QCoro::Task<void> _afterProductAdded();
    QCoro::Task<void> _refresh();
    // A product with one variation (type empty or "single") can be copied from the list.
    static bool _canDuplicate(const _CatalogRow& row);

    // What the actions reach, replaceable in tests: the catalogue's reconcile of one table
    // ("products", "variations"), the active switch of an item (true when it changed), the
    // product editor (true when a product was created), the catalogue download after a new
    // product (an error text, empty when it went through) and a full stock poll.
    struct Hooks {
        std::function<QCoro::Task<bool>(QString table)> reconcile;
        std::function<QCoro::Task<bool>(QPointer<QWidget> context, bool inactiveNow, QString name,
                                        qint64 productId, double onHand)>
            setActive;
        std::function<QCoro::Task<bool>(QPointer<QWidget> context,
                                        std::optional<QVariantMap> copyFrom)>
            editProduct;
        std::function<QCoro::Task<QString>()> syncProducts;
        std::function<QCoro::Task<void>()> fullStockPoll;
    };
    Hooks hooks;
    static Hooks defaultHooks();

    // The last brief message and how long it shows.
    QString lastMessage;
    int lastMessageMs = 0;
    void tell(const QString& text, int ms = 4000);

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
    bool loading = true;
    std::optional<QString> error;
    QList<QVariantMap> rows;
    QMap<qint64, QString> locations;
    qint64 hereLocation = 0;
    QString hereName;
    QString searchText;

    // The catalogue read, once per opening: every live variation with its product and category
    // (at most 100,000 rows), the live locations and this till's location.
    QCoro::Task<void> _load();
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

class QColor;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class RDataTable;
struct RDataTableOptions;

// What the catalogue pages share. A shipped icon in a label, `side` points square, tinted.
QLabel* catalogueIconLabel(const QString& icon, const QColor& colour, int side);
// Makes `screen` a listener of the stock service while it is shown: added when it shows,
// removed when it hides or goes.
void listenToStockWhileShown(QWidget* screen, std::function<void()> onChange);
// Puts `next` in `slot` in place of `current` (which goes later: it may hold the button whose
// press brought the change).
void replaceCatalogueSlot(QVBoxLayout* slot, QWidget*& current, QWidget* next);
// The table of a page in `slot`: made once, then given new options, so it keeps its scroll,
// widths and selection.
RDataTable* showCatalogueTable(QVBoxLayout* slot, QWidget*& current, RDataTable* table,
                               const RDataTableOptions& options, const QString& name);
// A centred spinner, and the card of a failed catalogue read with "Try again" (names
// `<prefix>-spinner`, `<prefix>-error` and `<prefix>-retry`); `title` heads the card.
QWidget* catalogueSpinner(const QString& prefix);
QWidget*
catalogueReadFailedCard(const QString& error, std::function<void()> retry, const QString& prefix,
                        const QString& title = QStringLiteral("Could not read the local catalog"));
// The catalogue's edit right, with manager approval past a refusal.
QCoro::Task<bool> mayEditProducts(QPointer<QWidget> context);
// Whether the user may see what items cost: the cost right, or the register's cost permission
// where books rights do not govern the user; no when it cannot be told.
QCoro::Task<bool> mayViewItemCosts();
class ProductListFilter;
class ProductListStock;

// The product list: every variation of the catalogue with its live stock at a chosen location,
// searched, faceted and acted on. A listener of the stock service while it lives.
class ProductListScreen : public QWidget {
    Q_OBJECT
public:
    explicit ProductListScreen(QWidget* parent = nullptr);
    ~ProductListScreen() override;

    _ProductListScreenState* state() const { return m_state; }
    // The table of the filtered rows; none while loading, failed or empty.
    RDataTable* table() const { return m_table; }
    QLineEdit* searchBox() const { return m_search; }
    // The positions (in the state's rows) of what the table shows.
    const QList<int>& shownRows() const { return m_shown; }
    ProductListStock stock() const;
    const ProductListFilter& filter() const { return *m_filter; }
    // Picks the location whose stock shows (-1: FBA).
    void chooseLocation(qint64 locationId);
    void setSelections(const QHash<QString, QStringList>& selections);
    void setIncludeInactive(bool on);
    // The table's options as the state stands (the rows of `shownRows`).
    RDataTableOptions tableOptions() const;
    // Runs the row's actions as the table's buttons and cells do.
    void _toggleActive(int stateRow);
    void _duplicateProduct(int stateRow);
    void _openDrill(int stateRow);
    void _openHistory(int stateRow);

private:
    void rebuild();
    void _onStock();
    QWidget* header();
    QWidget* filterRow();
    QWidget* body();

    _ProductListScreenState* m_state = nullptr;
    std::unique_ptr<ProductListFilter> m_filter;
    QList<_CatalogRow> m_prepared;
    QList<int> m_shown;
    QLineEdit* m_search = nullptr;
    QVBoxLayout* m_headSlot = nullptr;
    QVBoxLayout* m_filterSlot = nullptr;
    QVBoxLayout* m_bodySlot = nullptr;
    QWidget* m_head = nullptr;
    QWidget* m_filters = nullptr;
    QWidget* m_body = nullptr;
    RDataTable* m_table = nullptr;
};
