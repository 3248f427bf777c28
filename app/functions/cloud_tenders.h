#pragma once

#include "utils/ordered_json.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>

class PreferenceStore;
struct GpCloudResult;

// The tenders of a cloud charge approved in part: the partly approved card first, then every
// further card and the cash in the order taken. Kept as a JSON list under `GlobalCloud_tenders`
// until the sale is recorded; a save may also hold the outbox recovery's pause until then.
class CloudTenders {
public:
    using List = OrderedJson::Array;

    static inline const QString kTendersKey = QStringLiteral("GlobalCloud_tenders");
    static constexpr int kPauseReleaseSeconds = 300;

    static OrderedJson cardTender(const GpCloudResult& result, const QString& method,
                                  const QString& reqId);
    static OrderedJson cashTender(double amount);
    static QString cardMethodFor(const GpCloudResult& result, const QString& chosen);

    static bool isCard(const OrderedJson& tender);
    static double amountOf(const OrderedJson& tender);
    static double tipOf(const OrderedJson& tender);
    static double paid(const List& tenders);
    static double extraTips(const List& tenders);
    static List forCard(const List& tenders, const QString& reqId);
    static List decode(const QString& text);

    // Stores the list; with `holdsPause` the tenders keep the recovery paused until the sale's
    // outbox release, or 300 s at the latest.
    static QCoro::Task<void> save(List tenders, bool holdsPause);
    static QCoro::Task<List> load();
    static QCoro::Task<List> take();
    static List takeFrom(PreferenceStore& prefs);
    // Ends the tenders' hold on the recovery pause; without a hold the pause is not touched.
    static void resume();
    static bool holdsPause();

    static List sellPaymentLines(const List& tenders, double surcharge);
    // Shares of `total` in proportion to `amounts`, in whole cents; the last takes the rest.
    static QList<double> allocate(const QList<double>& amounts, double total);
    static List portionLines(const List& tenders, const QString& accountType,
                             const QString& method, double slotAmount,
                             const QString& cardBankAccount = QString(), double surcharge = 0);
    static std::optional<List> expandSplitSlot(const OrderedJson& slot);

    // Whole cents, halves away from zero.
    static qint64 toCents(double x);
    // A tender's money value: its text as a number, 0 when missing or unreadable.
    static double moneyOf(const OrderedJson& value);
};
