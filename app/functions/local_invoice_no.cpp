/*
 * Builds the invoice number of a sale and the request id of a card charge from the clock, the
 * till's identity and random characters. orderInvoiceNo looks for a number already stored for the
 * order and calls generateInvoiceNo when there is none, storing the result before returning it. An
 * empty text means failure throughout, so callers must test for it. The tails given out are shared
 * by the whole process and guarded by a mutex.
 */
#include "functions/local_invoice_no.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "services/terminal_identity.h"

#include <QDebug>
#include <QMutex>
#include <QSet>
#include <QRandomGenerator>

// Fills the digits from the right: 37 leaves remainder 1, then 1, giving "0000011". Digits beyond
// the seventh are dropped and a negative input counts as 0.
QString LocalInvoiceNo::toBase36(qint64 n)
{
    QString out(7, QLatin1Char('0'));
    quint64 v = static_cast<quint64>(n < 0 ? 0 : n);
    for (int i = 6; i >= 0; --i) {
        out[i] = kBase36Digits.at(static_cast<int>(v % 36));
        v /= 36;
    }
    return out;
}

QString LocalInvoiceNo::generateRandomString(int length, const QString& alphabet)
{
    // An empty alphabet offers nothing to draw from, so it gives an empty text just as a length of
    // 0 or less does.
    if (alphabet.isEmpty() || length <= 0) {
        return {};
    }
    QRandomGenerator rng(QRandomGenerator::global()->generate());
    QString out;
    out.reserve(length);
    for (int i = 0; i < length; ++i) {
        out.append(alphabet.at(static_cast<int>(rng.bounded(static_cast<quint32>(alphabet.size())))));
    }
    return out;
}

// Characters outside the ASCII ranges are skipped, not replaced: "Jo-Ann B" gives "JoAn". A
// shorter name gives a shorter prefix, so the total length of an invoice number varies.
QString LocalInvoiceNo::namePrefix(const QString& name)
{
    QString out;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) {
            out.append(c);
            if (out.size() == 4) {
                break;
            }
        }
    }
    return out;
}

QCoro::Task<QString> LocalInvoiceNo::generateInvoiceNo()
{
    const QString prefix = namePrefix(platform::preferences().getString(kNameKey).value_or(QString()));
    const std::optional<QString> till = co_await TerminalIdentity::id();
    if (!till || till->isEmpty()) {
        co_return QString();
    }
    const qint64 ms = platform::clock().nowMs();
    // The modulus keeps the time within seven base-36 digits; the time part therefore repeats
    // after about 907 days.
    const QString time = toBase36(ms % kTimeModulus);
    co_return prefix + *till + time + freshSuffix(time);
}

QString LocalInvoiceNo::freshSuffix(const QString& time)
{
    // Sales are told apart by their number, so two numbers made in the same millisecond must
    // not share their random tail: the tails already given out in that millisecond are skipped.
    static QMutex lock;
    static QString lastTime;
    static QSet<QString> given;
    const QMutexLocker locker(&lock);
    // Only the tails of the latest time part are remembered; a different time part starts an empty
    // set.
    if (time != lastTime) {
        lastTime = time;
        given.clear();
    }
    QString suffix = generateRandomString(2, kBase36Digits);
    // There are 36 * 36 = 1296 possible tails, and the cap keeps the loop finite when they are
    // used up.
    for (int tries = 0; given.contains(suffix) && tries < 4096; ++tries) {
        suffix = generateRandomString(2, kBase36Digits);
    }
    given.insert(suffix);
    return suffix;
}

QCoro::Task<QString> LocalInvoiceNo::orderInvoiceNo()
{
    PreferenceStore& prefs = platform::preferences();
    if (!prefs.getString(kResumedOrderIdKey).value_or(QString()).trimmed().isEmpty()) {
        // A resumed order without a stored number of its own falls through to the current order's
        // number.
        const QString held = prefs.getString(kFlutterInvoiceNoKey).value_or(QString()).trimmed();
        if (!held.isEmpty()) {
            co_return held;
        }
    }
    const QString kept = prefs.getString(kOrderInvoiceNoKey).value_or(QString()).trimmed();
    if (!kept.isEmpty()) {
        co_return kept;
    }
    const QString made = co_await generateInvoiceNo();
    if (made.isEmpty()) {
        co_return QString();
    }
    // Another caller may have stored one while the identity was read: that one stays.
    const QString raced = prefs.getString(kOrderInvoiceNoKey).value_or(QString()).trimmed();
    if (!raced.isEmpty()) {
        co_return raced;
    }
    const bool stored = co_await prefs.setString(kOrderInvoiceNoKey, made);
    // A number that was not stored is withheld, because the next call would not find it and would
    // make a different one for the same order.
    if (!stored) {
        qWarning().noquote() << QStringLiteral("[SELL] the order's invoice number could not be kept");
        co_return QString();
    }
    co_return made;
}

QString LocalInvoiceNo::generateReqId()
{
    const QTime t = platform::clock().now().time();
    // 01:02:03 is 3723 seconds and becomes "03723"; the day's last second, 86399, still fits five
    // digits.
    const int secs = t.hour() * 3600 + t.minute() * 60 + t.second();
    return QStringLiteral("%1").arg(secs, 5, 10, QLatin1Char('0')) + generateRandomString(4);
}
