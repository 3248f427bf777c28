// Serial look-ups (GET serial-availability?serial=…) answered from a table of serials, and stock
// batches (GET lots?variation_id=…), with the demo's serial-tracked phone and its batches.

#include "books_backend/books_backend.h"
#include "books_backend/books_catalogue.h"

#include <QDate>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrlQuery>

namespace books {

namespace {

// Answers serial and batch look-ups from two in-memory tables, m_serialScripts keyed by serial and
// m_lots keyed by variation id. Writers and traceAnswer call seedTrace first, which fills in the
// demo rows once, so a later seeding can't overwrite what a caller has set. Batch dates are
// offsets from today: -3 days stays expired whenever the demo runs, and 0 days, expiring today,
// doesn't count as expired.
QJsonObject batch(qint64 purchaseLine, const QString& number, int days, double qty,
                  const QString& ref, const QString& supplier = QStringLiteral("Valley Dairy"))
{
    return QJsonObject{
        {QStringLiteral("purchase_line_id"), purchaseLine},
        {QStringLiteral("lot_number"), number},
        {QStringLiteral("qty_available"), qty},
        {QStringLiteral("exp_date"),
         QDate::currentDate().addDays(days).toString(QStringLiteral("yyyy-MM-dd"))},
        {QStringLiteral("days_to_expiry"), days},
        {QStringLiteral("is_expired"), days < 0},
        {QStringLiteral("location_name"), QStringLiteral("Main")},
        {QStringLiteral("supplier"), supplier},
        {QStringLiteral("purchase_ref"), ref}};
}

} // namespace

// Scripts the answer for one serial, replacing an earlier script for it, seeded ones included.
void BooksBackend::setSerialStatus(const QString& serial, const QString& status,
                                   const QString& locationName, int delayMs, const QString& msg,
                                   qint64 purchaseLineId)
{
    seedTrace();
    // The key is case-folded because traceAnswer folds the serial it is asked for, so "ab12" and
    // "AB12" reach the same script.
    m_serialScripts.insert(serial.toCaseFolded(),
                           {status, locationName, delayMs, msg, purchaseLineId});
}

// Scans the catalogue for the first variation of kDemoBatchProduct. 0 means the catalogue has
// none, which addDemoTrace takes as a sign to add no batches.
qint64 BooksBackend::demoBatchVariation() const
{
    for (int i = 0; i < m_catalogue->variationCount(); ++i) {
        const QJsonObject v = m_catalogue->variation(i);
        if (v.value(QStringLiteral("product_id")).toInt() == kDemoBatchProduct) {
            return v.value(QStringLiteral("variation_id")).toInteger();
        }
    }
    return 0;
}

void BooksBackend::addDemoTrace()
{
    seedTrace();
    const qint64 croissants = demoBatchVariation();
    if (croissants > 0) {
        // One batch is three days past its date and one has five days left, so both is_expired
        // values occur for this item.
        m_lots.insert(croissants,
                      QJsonArray{batch(9201, QStringLiteral("CR-0601"), -3, 4,
                                       QStringLiteral("PO-0601"), QStringLiteral("Harbour Bakery")),
                                 batch(9202, QStringLiteral("CR-0615"), 5, 30,
                                       QStringLiteral("PO-0615"), QStringLiteral("Harbour Bakery"))});
    }
}

// Replaces the variation's whole batch list instead of adding to it; an empty array leaves it
// without batches.
void BooksBackend::setLots(qint64 variationId, const QJsonArray& lots)
{
    seedTrace();
    m_lots.insert(variationId, lots);
}

// Runs its body once per backend. It must come before other writes to the two tables, since its
// inserts would replace entries with the same keys.
void BooksBackend::seedTrace()
{
    if (m_traceSeeded) {
        return;
    }
    m_traceSeeded = true;
    // The demo phone: one unit in stock at Main, one sold, one held at the warehouse.
    m_serialScripts.insert(QString::fromLatin1(kDemoPhoneInStock),
                           {QStringLiteral("available"), QStringLiteral("Main"), 0, QString(), 8801});
    // With no location name, the answer for this serial has a msg but no unit object.
    m_serialScripts.insert(QString::fromLatin1(kDemoPhoneSold),
                           {QStringLiteral("sold"), QString(), 0,
                            QStringLiteral("Sold on INV-1043."), 0});
    m_serialScripts.insert(QString::fromLatin1(kDemoPhoneElsewhere),
                           {QStringLiteral("out_of_scope"), QString(), 0,
                            QStringLiteral("Held at Warehouse — transfer it here first."), 0});
    // Yogurt, oldest expiry first: one batch past its date, one close to it, one fresh.
    m_lots.insert(kDemoYogurtVariation,
                  QJsonArray{batch(9101, QStringLiteral("Y-0412"), -2, 6, QStringLiteral("PO-0412")),
                             batch(9102, QStringLiteral("Y-0419"), 10, 24,
                                   QStringLiteral("PO-0419")),
                             batch(9103, QStringLiteral("Y-0503"), 60, 40,
                                   QStringLiteral("PO-0503"))});
}

// Returns nullopt for other methods and paths. A missing parameter is answered with 422, while a
// well-formed question about an unknown serial or variation still gets 200.
std::optional<Answer> BooksBackend::traceAnswer(const QByteArray& method, const QString& path,
                                                const QHttpServerRequest& request)
{
    if (method != "GET" ||
        (path != QLatin1String("serial-availability") && path != QLatin1String("lots"))) {
        return std::nullopt;
    }
    seedTrace();
    const QUrlQuery query = request.query();
    if (path == QLatin1String("serial-availability")) {
        const QString serial = query.queryItemValue(QStringLiteral("serial")).trimmed();
        if (serial.isEmpty()) {
            return Answer::json(422, QJsonObject{{QStringLiteral("success"), false},
                                                 {QStringLiteral("msg"),
                                                  QStringLiteral("serial is required")}});
        }
        // A serial without a script is reported as "unknown" with no message, location or delay.
        // The response echoes the serial as typed, apart from trimmed spaces; the folded form is
        // just the key.
        const SerialScript script = m_serialScripts.value(
            serial.toCaseFolded(), SerialScript{QStringLiteral("unknown"), QString(), 0, QString(), 0});
        QJsonObject data{{QStringLiteral("serial"), serial},
                         {QStringLiteral("status"), script.status}};
        if (!script.msg.isEmpty()) {
            data.insert(QStringLiteral("msg"), script.msg);
        }
        if (!script.locationName.isEmpty()) {
            QJsonObject unit{{QStringLiteral("location_name"), script.locationName}};
            if (script.status == QLatin1String("available")) {
                unit.insert(QStringLiteral("serial"), serial);
                // A purchase line of 0 stands for none and is left out of the unit.
                if (script.purchaseLineId > 0) {
                    unit.insert(QStringLiteral("purchase_line_id"), script.purchaseLineId);
                }
            }
            data.insert(QStringLiteral("unit"), unit);
        }
        const Answer answer = Answer::json(
            200, QJsonObject{{QStringLiteral("success"), 1}, {QStringLiteral("data"), data}});
        return script.delayMs > 0 ? answer.after(script.delayMs) : answer;
    }
    bool ok = false;
    // Missing or non-numeric text clears ok, and zero or negative ids are refused with it, so
    // "abc", "0" and "-5" all get 422.
    const qint64 variation = query.queryItemValue(QStringLiteral("variation_id")).toLongLong(&ok);
    if (!ok || variation <= 0) {
        return Answer::json(422, QJsonObject{{QStringLiteral("success"), false},
                                             {QStringLiteral("msg"),
                                              QStringLiteral("variation_id is required")}});
    }
    // A variation with no entry yields an empty array, so the caller sees success with no batches
    // instead of an error.
    return Answer::json(200, QJsonObject{{QStringLiteral("success"), 1},
                                         {QStringLiteral("data"), m_lots.value(variation)}});
}

} // namespace books
