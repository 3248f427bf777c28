/*
 * Works out the texts, amounts and choices of the currency row and the settlement card, and writes
 * the changes made there back to the editor. The helpers for amounts, wording and choices depend
 * on their arguments alone, while changes to the editor's fields run inside its `_setState`. The
 * two coroutines hold the editor through a QPointer and check it again after each wait, because it
 * may have closed by then; the currency one also checks that the supplier is still the same.
 */
#include "retail/purchases/purchase_settlement.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/purchases/purchase_document.h"
#include "retail/purchases/purchase_editor_state.h"
#include "retail/services/business_currencies.h"
#include "retail/services/retail_api.h"

#include <QLocale>

namespace purchase_settlement {

namespace {

// The null test must come first: a QPointer turns null when the editor is destroyed, and `_gone()`
// can only be asked of one that still exists.
bool editorAlive(const QPointer<_PurchaseEditorScreenState>& s)
{
    return s && !s->_gone();
}

} // namespace

double faceAmount(double grand, double rate)
{
    // The rate is home money per foreign unit: a total of 150 at 1.5 gives 100. Zero or a negative
    // rate gives 0 instead of dividing.
    return rate > 0 ? grand / rate : 0;
}

QString faceText(double face, const QString& code, const QString& vendorCap)
{
    return vendorCap + QStringLiteral(" invoiced ") + QString::number(face, 'f', 2) +
           QLatin1Char(' ') + code;
}

QString currencyNote(const QString& symbol, const QString& vendor)
{
    return QStringLiteral("The amounts above stay in ") + symbol +
           QStringLiteral(" — this only records what the ") + vendor +
           QStringLiteral("'s own invoice said. Paying it later at a different rate then produces "
                          "a real exchange gain or loss instead of an unexplained balance.");
}

QList<PayMethod> paymentChoices(const QList<PayMethod>& methods, const QString& payMethod,
                                bool editing)
{
    // On Account leads the list, so there is a choice even when `methods` is empty.
    QList<PayMethod> out{{kOnCredit, QStringLiteral("On Account")}};
    out += editing ? withSavedMethod(methods, payMethod) : methods;
    return out;
}

void pickPayMethod(_PurchaseEditorScreenState& s, const QString& key)
{
    s._setState([&] {
        // Compared before `_payMethod` is overwritten, so tapping the method already selected
        // keeps its reference.
        if (key != s._payMethod) {
            s._payRef.set(QString());
        }
        s._payMethod = key;
        s._followPayMethod();
    });
}

bool offerPending(const _PurchaseEditorScreenState& s)
{
    // Reads the status the bill was opened with, not the editor's `_status`, so changing the
    // choice does not withdraw the offer.
    const std::optional<QVariantMap>& document = s.args().document;
    return !s._isPo() && document &&
           purchasedoc::text(*document, QStringLiteral("status")) == QLatin1String("pending");
}

QCoro::Task<void> applySupplierCurrency(QPointer<_PurchaseEditorScreenState> s)
{
    if (!editorAlive(s) || s->_supplierId.isEmpty()) {
        co_return;
    }
    // Kept to compare after every wait, so that a slow answer for one supplier cannot fill the row
    // of another chosen since.
    const QString supplier = s->_supplierId;
    bool whole = false;
    const qint64 contactId = supplier.toLongLong(&whole);
    if (!whole) {
        co_return;
    }
    co_await BusinessCurrencies::load();
    if (!editorAlive(s) || s->_supplierId != supplier) {
        co_return;
    }
    const RetailResult<QJsonObject> contact = co_await RetailApi::instance().contactById(contactId);
    if (!editorAlive(s) || !contact.ok() || s->_supplierId != supplier) {
        co_return;
    }
    const QVariantMap row = contact.data().value_or(QJsonObject()).toVariantMap();
    const QString code = purchasedoc::text(row, QStringLiteral("currency_code")).toUpper();
    // Stored "usd" counts as USD. A code of another length, or the home currency, falls through to
    // the clearing at the end.
    if (code.size() == 3 && code != QLatin1String("NUL") && code != BusinessCurrencies::home()) {
        if (s->_fcCode == code && s->_fcRate() > 0) {
            co_return; // a rate typed or loaded earlier stays
        }
        const QDate day = s->_date.date();
        const std::optional<double> rate = co_await BusinessCurrencies::rateOn(code, day);
        if (!editorAlive(s) || s->_supplierId != supplier) {
            co_return;
        }
        s->_setState([&] {
            s->_fcCode = code;
            s->_fcCodeText.set(code);
            if (rate && *rate > 0) {
                // Writes the shortest digits that read back as the same number, so 1.1 shows as
                // 1.1 without padding.
                s->_fcRateText.set(QString::number(*rate, 'f', QLocale::FloatingPointShortest));
            }
        });
        co_return;
    }
    if (!s->_fcCode.isEmpty()) {
        s->_setState([&] {
            s->_fcCode.clear();
            s->_fcCodeText.set(QString());
            s->_fcRateText.set(QString());
        });
    }
}

QString defaultPayTitle(const QString& label)
{
    return QStringLiteral("Start every bill on ") + label + QStringLiteral("?");
}

QString defaultPayText(const QString& label)
{
    return QStringLiteral("New bills on this device will open with ") + label +
           QStringLiteral(" already selected. It can still be changed on any bill, and "
                          "long-pressing another button moves the default there.");
}

QCoro::Task<std::optional<Told>> makeDefaultPay(QPointer<_PurchaseEditorScreenState> s, QString key,
                                                QString label)
{
    if (!editorAlive(s)) {
        co_return std::nullopt;
    }
    // Stored before anything is selected, so a failed write leaves the bill's method and reference
    // as they were.
    const bool written = co_await platform::preferences().setString(kDefaultPayPreference, key);
    if (!editorAlive(s)) {
        co_return std::nullopt;
    }
    if (!written) {
        co_return Told{QStringLiteral("That default could not be saved."), true};
    }
    s->_setState([&] {
        s->_defaultPayMethod = key;
        if (s->_payMethod != key) {
            s->_payRef.set(QString());
        }
        s->_payMethod = key;
        s->_followPayMethod();
    });
    co_return Told{label + QStringLiteral(" is now the default for new bills on this device."),
                   false};
}

} // namespace purchase_settlement
