#pragma once

#include <QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// What every warehouse operation gives: ok, the data (none on failure) and the message (empty on
// success).
struct WarehouseResult {
    bool ok = false;
    std::optional<QJsonValue> data;
    QString msg;
};

// The small client of the books backend's "warehouse/" endpoints: three headers, 30 s per
// request, success only on the boolean `success` true; a 401 is an ordinary failure here. The
// endpoint operations of the warehouse screens are written on it.
class WarehouseApi {
public:
    static WarehouseApi& instance();

    static constexpr int kTimeoutMs = 30000;

    // The base URL, "warehouse/" and the path (which may carry its query).
    QString u(const QString& path) const;
    // GET: (ok, the whole answer, msg).
    QCoro::Task<WarehouseResult> getBody(QString path);
    // GET: (ok, the answer's `data` when ok, msg).
    QCoro::Task<WarehouseResult> get(QString path);
    // POST of the body as JSON: (ok, the whole answer, msg).
    QCoro::Task<WarehouseResult> post(QString path, QJsonObject body);

    // The pick list of a sale: one map per item ("sub_sku", "product_name", "variation_name",
    // "need" or "quantity", "bins"). The list is empty when the data is not a list; ok and the
    // message are passed through.
    struct PickList {
        bool ok = false;
        QJsonArray list;
        QString msg;
    };
    QCoro::Task<PickList> pickList(QString transactionId);

    // The last overview text received per location, for the business it was received for.
    std::optional<QString> overview(qint64 locationId);
    void rememberOverview(qint64 locationId, const QString& text);
    // Forgets the overviews (sign-out).
    void reset();

private:
    WarehouseApi() = default;
    QCoro::Task<WarehouseResult> exchange(QByteArray verb, QString path, QByteArray body);
    void followBusiness();

    QHash<qint64, QString> m_overviews;
    std::optional<qint64> m_filledFor;
};

namespace warehouse_api {

// "Zone A · Rack 3 · Bin A3-07 — pick 2 (held)": the bin's place, its code, and what to take
// from it (nothing when the quantity is 0 or less; " (held)" when the stock is held for the sale).
QString binPickLine(const QJsonObject& bin);

} // namespace warehouse_api
