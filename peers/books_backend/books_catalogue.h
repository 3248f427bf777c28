#pragma once

#include "books_backend/books_backend.h"

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <QUrlQuery>

#include <optional>

namespace books {

// How a paged list (`product`, `variation`, `contactapi`) misbehaves.
struct PagingSwitch {
    bool noMeta = false;            // pages carry no `meta`
    std::optional<int> total{};     // `meta.total` says this instead of the truth
    std::optional<int> lastPage{};  // `meta.last_page` says this instead of the truth
    bool repeatAcrossPages = false; // each page after the first also repeats the previous
                                    // page's last row, renamed "<name> (later)"
    std::optional<int> failingPage{}; // this page answers 500
    QSet<int> droppedIds{};         // rows with these ids are left out (deleted on the server)
};

// The register side's catalogue of business 1, a British Columbia café: products with sizes,
// their variations and stock, contacts, staff with roles and rights, taxes, locations, tables,
// service types, settings and a floor plan. Or, once resized, a large made-up catalogue
// (for benchmarks) of `products` items with two sizes each. Rows are made when asked for.
class Catalogue {
public:
    static constexpr int kBusinessId = 1;
    static inline const QString kUpdatedAt = QStringLiteral("2026-01-10T09:00:00.000000Z");

    Catalogue();

    // 0: the café; otherwise that many made-up products, two variations each.
    void resize(int products);
    int productCount() const { return m_productCount; }
    int variationCount() const { return int(m_variations.size()); }
    int contactCount() const;
    // Adds made-up customers until the list holds `count` contacts.
    void growContacts(int count);

    // Keeps the café and adds made-up products (two sizes each) until there are `total`.
    void growProducts(int total);

    void setPaging(const QString& path, const PagingSwitch& paging);
    void clearPaging() { m_paging.clear(); }

    // The answer of a paged list (`product`, `variation`, `contactapi`, with the paging switches)
    // or of POST `floor-plan`; none for any other request.
    std::optional<Answer> answer(const QByteArray& method, const QString& path,
                                 const QUrlQuery& query, const QByteArray& body, int businessId);
    // The JSON body of the other catalogue and settings paths (GET); none for any other path.
    // The other demo files add their rows to it.
    std::optional<QJsonValue> json(const QString& path, const QUrlQuery& query, int businessId) const;

    // The back office's business details: the café, its currency and its custom labels.
    QJsonObject businessDetails() const;
    // Floor plans the program sent (POST floor-plan), in order.
    QList<QJsonObject> postedFloorPlans() const { return m_posted; }

    QJsonObject product(int index) const;
    QJsonObject variation(int index) const;
    QJsonObject contact(int index) const;
    // A contact the program created (POST `contactapi`), with the next id; and the fields of an
    // edit (PUT `contactapi/<id>`) laid over a stored contact, false when there is none
    // (books_contact_edits.cpp).
    QJsonObject addContact(QJsonObject fields);
    bool updateContact(int id, const QJsonObject& fields);
    // The stored contact with that id.
    std::optional<QJsonObject> contactById(int id) const;

    // ---- the incremental sync's paths (books_catalogue_delta.cpp) ----
    // The JSON body of the paths only the incremental sync asks for (GET): its change lists,
    // `tax-json` for business 1, `product/<id>` and `destination-tax`; none for any other path.
    std::optional<QJsonValue> deltaJson(const QString& path, const QUrlQuery& query,
                                        int businessId) const;
    // Applied to every catalogue answer once the demo files added their rows: a list asked for
    // with `last_sync_time` keeps the records whose `updated_at` is after it, and the role
    // rights leave out what the control path revoked.
    void sinceAndChanges(const QString& path, const QUrlQuery& query,
                         std::optional<QJsonValue>& answer) const;
    // The pictures at the host's root: `uploads/<name>`, `uploads/img/<name>` (one PNG) and
    // `img/default.png` (another); none for any other path.
    static std::optional<Answer> picture(const QString& path);
    static QByteArray picturePng();
    static QByteArray defaultPicturePng();
    // `uploads/large…`: 6 MB. `uploads/missing…` answers 404, `uploads/broken…` bytes that are
    // no picture.
    static constexpr int kLargePictureBytes = 6 * 1024 * 1024;
    static QByteArray largePicture();
    // A payment QR code's picture: a 1,000-pixel square PNG.
    static QByteArray qrPicturePng();
    // The demo's control: a JSON body {"kind": "price", "variation_id", "price"},
    // {"kind": "revoke", "role_id", "permission_id"} or {"kind": "tax-rule", "region_code",
    // "tax_rate_id"} changes a row of business 1, seen by the next sync.
    Answer change(const QByteArray& body);
    QJsonObject destinationTax() const;

    // ---- live stock (books_stock.cpp) ----
    // `variation-locations-details-all` answers [{"result": [rows]}], a row per variation at the
    // café (location 1) and at the kiosk (location 2); with `last_sync_time` only the rows whose
    // `updated_at` text sorts after it. A status other than 200 answers {success: 0, msg}; a
    // delay holds every answer back that long.
    struct StockSwitch {
        int status = 200;
        int delayMs = 0;
    };
    void setStockSwitch(const StockSwitch& sw) { m_stockSwitch = sw; }
    // Sets a variation's quantity at a location, stamped later than every row before it.
    QString setStock(int variationId, int locationId, double qty);
    // A variation's quantity at a location as the stock rows give it now (0 when unknown).
    double stockAt(int variationId, int locationId) const;
    // The stamp every row starts with.
    static inline const QString kStockUpdatedAt = QStringLiteral("2026-01-10T09:00:00.000000Z");

    // The sales editor's demo rows: variation 7 costs more than it sells for, product 8 is
    // tracked by serial number (every item's stock is kept at both locations already).
    void setEditorDemo(bool on) { m_editorDemo = on; }
    static constexpr int kBelowCostVariation = 7;
    static constexpr int kSerialProduct = 8;
    // The name product 8 takes in the editor's demo.
    static constexpr const char* kDemoPhone = "Phone X2";
    // The sales editor's pricing and credit demo (books_demo_pricing.cpp): a "Trade" group at
    // -10 %, Maya Thompson (4) on the staff price list, Noah Tremblay (5) in Trade, Liam Roy (7) a
    // PST-exempt reseller in British Columbia, Avery Chen (2) and Sophia Lee (10) with limits.
    void addPricingDemo();

    // ---- products the back office created (books_items.cpp) ----
    // A product made by POST create-product-v2, with its one variation: it follows the catalogue
    // in `product`, `variation`, `product-json`, `variation-json` and `product/<id>`, stamped
    // now. Gives the new product's id; the variation's id is the next variation id.
    int addProduct(QJsonObject product, QJsonObject variation);
    // Lays the fields over an added product and its variation, stamped now; false when `id` is
    // not an added product.
    bool updateAddedProduct(int id, const QJsonObject& productFields,
                            const QJsonObject& variationFields);
    std::optional<QJsonObject> addedProduct(int id) const;
    std::optional<QJsonObject> addedVariationOf(int productId) const;
    int addedCount() const { return int(m_addedProducts.size()); }

private:
    Answer stockAnswer(const QUrlQuery& query, bool mine) const;
    struct StockEntry {
        QString qty;
        QString updatedAt;
    };
    QMap<QPair<int, int>, StockEntry> m_stockChanges; // (variation, location) set since start
    QString m_lastStockStamp;
    StockSwitch m_stockSwitch;

    // A variation's changed price and when it changed (UTC, ISO form).
    QHash<int, QPair<double, QString>> m_priceChanges;
    QSet<QPair<int, int>> m_revoked; // (permission, role)
    QHash<QString, QJsonValue> m_ruleChanges; // region code -> tax rate id (or null)

    Answer paged(const QString& path, const QUrlQuery& query, int count,
                 QJsonObject (Catalogue::*rowAt)(int) const) const;

    int m_productCount = 0;
    bool m_cafe = true;
    bool m_editorDemo = false;
    QList<QPair<int, int>> m_variations; // (product index, size index)
    QHash<QString, PagingSwitch> m_paging;
    QList<QJsonObject> m_posted;
    std::optional<QJsonObject> m_floorPlan;
    QJsonArray m_contacts; // the walk-in customer, the café's customers and the loyalty customer
    QJsonArray m_extraGroups; // customer groups beyond the café's two
    QList<QJsonObject> m_addedProducts;   // after the catalogue's own, in id order
    QList<QJsonObject> m_addedVariations; // one per added product, in the same order
};

} // namespace books
