#pragma once

// What the ledger screens share: the lenient number reading of backend figures, the money text
// of amount cells, the verdict banner, the period label and the one cache-first loader that
// every ledger screen loads through.

#include "retail/services/retail_result.h"

#include <QCoroTask>
#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QColor;
class QFrame;
class QLabel;
class QWidget;

// A backend figure as a number: the value's text read as a decimal; 0 when the value is
// missing, null or not numeric.
double asNum(const QJsonValue& value);
inline double _num(const QJsonValue& value)
{
    return asNum(value);
}

// A full-width box with rounded corners: an 18-point icon and one wrapping text in `ink` on
// `fill`, bordered by `border`. The ledger's banners are all drawn by it.
struct LedgerBox {
    QFrame* box = nullptr;
    QLabel* text = nullptr;
};
LedgerBox ledgerBox(const QString& objectName, const QString& icon, const QColor& ink,
                    const QColor& fill, const QColor& border, const QString& text,
                    bool semiBold = false, QWidget* parent = nullptr);
// The ledger's amber notice: amber text and icon on a light amber fill with an amber border.
LedgerBox amberLedgerBox(const QString& objectName, const QString& icon, const QString& text,
                         QWidget* parent = nullptr);

// The text of an amount cell: empty for 0 or an amount smaller than 0.005 in size, otherwise
// `RetailFmt.money` of the amount.
QString _money0(double amount);

// The full-width verdict box: a tick and green text on pale green when `ok`, a warning and amber
// text on pale amber otherwise; the border is the text colour at 45% opacity.
QWidget* _banner(bool ok, const QString& text, QWidget* parent = nullptr);

// The name of a period by calendar date, or the empty text: "this month", "last month",
// "this year" or "last year" (the first that holds, in that order).
QString accountingPeriodLabel(const QDate& start, const QDate& end, const QDate& today);

// An id read as an integer from its text ("12", 12 or 12.0); none for anything else. Account ids
// enter a request's path only through this.
std::optional<qint64> ledgerId(const QJsonValue& value);

// "yyyy-MM-dd", the form dates travel and show in on the ledger screens.
QString ledgerYmd(const QDate& date);

// The answer of one fetch of a ledger screen: a list or a map on success, or the failure's
// message and status.
struct LedgerFetch {
    bool ok = false;
    QJsonValue data;
    QString message;
    std::optional<int> status;

    // T is QJsonArray or QJsonObject.
    template <typename T> static LedgerFetch from(const RetailResult<T>& result)
    {
        if (!result.ok()) {
            return failed(result.msg().value_or(QString()), result.status());
        }
        LedgerFetch f;
        f.ok = true;
        f.data = result.data().value_or(T());
        return f;
    }
    static LedgerFetch failed(const QString& message, std::optional<int> status = std::nullopt);
};

// The cache-first load of a ledger screen. A load reads `ListCache` under the screen's key and
// the signature of the question first and paints any copy at once; then it fetches. A fresh
// answer is shown and cached; a failure leaves the cached copy on screen as stale, or, with
// nothing cached, becomes the error ("Exception: " + the message). Each load takes the next
// sequence number and only the latest load may change anything: an older answer that lands
// after a newer load started is neither shown nor cached.
class AccountingLoader : public QObject {
    Q_OBJECT
public:
    using Fetch = std::function<QCoro::Task<LedgerFetch>()>;

    explicit AccountingLoader(QObject* parent = nullptr);

    // Runs one load to its end; true when this load's answer was taken (shown and cached).
    // A newer load, or the loader's end, makes this one change nothing.
    QCoro::Task<bool> load(QString key, QString signature, Fetch fetch);
    // Any load still running changes nothing more; nothing is loading and no error is shown.
    void cancel();
    // After every change copies what to show into the owner's fields (`data` takes the map
    // read), then calls `rebuild`. The fields belong to `owner`, and nothing is copied once it
    // is gone.
    void follow(QObject* owner, bool& loading, std::optional<QString>& error, bool& stale,
                QJsonObject& data, std::function<void()> rebuild);

    // What the owner shows.
    bool loading() const { return m_loading; }
    const std::optional<QString>& error() const { return m_error; }
    // The status of the failure behind `error`, when the core kept one.
    std::optional<int> errorStatus() const { return m_errorStatus; }
    bool stale() const { return m_stale; }
    // The last value shown: the cached copy or the fresh answer (null before the first).
    const QJsonValue& value() const { return m_value; }
    QJsonArray list() const { return m_value.toArray(); }
    QJsonObject map() const { return m_value.toObject(); }
    // The number of the latest load (0 before the first).
    quint64 sequence() const { return m_sequence; }

signals:
    // After every change of what the owner shows: the cache painted, the answer, the failure.
    void changed();

private:
    bool m_loading = false;
    std::optional<QString> m_error;
    std::optional<int> m_errorStatus;
    bool m_stale = false;
    QJsonValue m_value;
    quint64 m_sequence = 0;
};
