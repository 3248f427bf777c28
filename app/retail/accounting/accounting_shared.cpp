/*
 * Reads loosely typed backend values as figures, ids and date texts for the ledger screens, draws
 * their notice boxes and runs their cache-first loads. Unusable input gives 0, an empty text or no
 * id instead of an error. In AccountingLoader a load paints a cached copy, waits for the fetch,
 * then takes or drops the answer by its sequence number. What it shows goes out through changed(),
 * which follow() turns into copied fields and a rebuild of the owner.
 */
#include "retail/accounting/accounting_shared.h"

#include "ui_widgets/asset_icon.h"
#include "retail/services/list_cache.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_kit_style.h"

#include <QColor>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

#include <cmath>

double asNum(const QJsonValue& value)
{
    QString text;
    if (value.isDouble()) {
        return std::isfinite(value.toDouble()) ? value.toDouble() : 0.0;
    }
    if (value.isString()) {
        text = value.toString().trimmed();
    } else if (value.isBool()) {
        // true and false are texts that are not numbers.
        return 0.0;
    } else {
        return 0.0;
    }
    bool ok = false;
    const double n = text.toDouble(&ok);
    return ok && std::isfinite(n) ? n : 0.0;
}

QString _money0(double amount)
{
    // -0.004 gives an empty cell, while 0.005 is already printed.
    if (std::abs(amount) < 0.005) {
        return {};
    }
    return RetailFmt::money(amount);
}

LedgerBox ledgerBox(const QString& objectName, const QString& icon, const QColor& ink,
                    const QColor& fill, const QColor& border, const QString& text, bool semiBold,
                    QWidget* parent)
{
    LedgerBox b;
    b.box = new QFrame(parent);
    b.box->setObjectName(objectName);
    // QLabel is itself a QFrame, so the rule names the object; a plain QFrame rule would also draw
    // the border round the icon. HexArgb is needed because the default colour name drops the
    // alpha.
    b.box->setStyleSheet(QStringLiteral("QFrame#%1 { background:%2; border:1px solid %3; border-radius:8px; }")
                             .arg(objectName, fill.name(QColor::HexArgb), border.name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(b.box);
    row->setContentsMargins(12, 9, 12, 9);
    row->setSpacing(10);
    auto* mark = new QLabel(b.box);
    mark->setPixmap(asset_icons::icon(icon, ink, 18).pixmap(18, 18));
    row->addWidget(mark, 0, Qt::AlignTop);
    b.text = new QLabel(text, b.box);
    b.text->setObjectName(objectName + QStringLiteral("Text"));
    b.text->setWordWrap(true);
    b.text->setStyleSheet(QStringLiteral("color:%1; %2 border:none; background:transparent;")
                              .arg(ink.name(), semiBold ? QStringLiteral("font-weight:600;") : QString()));
    row->addWidget(b.text, 1);
    return b;
}

LedgerBox amberLedgerBox(const QString& objectName, const QString& icon, const QString& text,
                         QWidget* parent)
{
    const QColor amber = r_kit::amber();
    QColor fill = amber;
    fill.setAlphaF(0.10);
    QColor border = amber;
    border.setAlphaF(0.50);
    return ledgerBox(objectName, icon, amber, fill, border, text, false, parent);
}

namespace {

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(alpha);
    return colour;
}

} // namespace

QWidget* _banner(bool ok, const QString& text, QWidget* parent)
{
    const QColor ink = ok ? QColor(0x0B, 0x8A, 0x5C) : QColor(0xB4, 0x53, 0x09);
    const QColor fill = ok ? QColor(0xE7, 0xF6, 0xEF) : QColor(0xFD, 0xF3, 0xE4);
    return ledgerBox(ok ? QStringLiteral("verdictOk") : QStringLiteral("verdictProblem"),
                     ok ? QStringLiteral("check_circle") : QStringLiteral("warning"), ink, fill,
                     withAlpha(ink, 0.45), text, true, parent)
        .box;
}

QString accountingPeriodLabel(const QDate& start, const QDate& end, const QDate& today)
{
    // With today at 2024-03-15 the last month runs from 2024-02-01 to 2024-02-29; stepping back a
    // day from the month's start finds its length.
    const QDate monthStart(today.year(), today.month(), 1);
    const QDate lastMonthStart = monthStart.addMonths(-1);
    const QDate lastMonthEnd = monthStart.addDays(-1);
    const QDate yearStart(today.year(), 1, 1);
    const QDate lastYearStart(today.year() - 1, 1, 1);
    const QDate lastYearEnd(today.year() - 1, 12, 31);
    // In January the month and the year start on the same day, so the order of the tests decides:
    // 2024-01-01 to 2024-01-10, read on the 10th, is "this month".
    if (start == monthStart && end == today) {
        return QStringLiteral("this month");
    }
    if (start == lastMonthStart && end == lastMonthEnd) {
        return QStringLiteral("last month");
    }
    if (start == yearStart && end == today) {
        return QStringLiteral("this year");
    }
    if (start == lastYearStart && end == lastYearEnd) {
        return QStringLiteral("last year");
    }
    return {};
}

QString ledgerYmd(const QDate& date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

LedgerFetch LedgerFetch::failed(const QString& message, std::optional<int> status)
{
    LedgerFetch f;
    f.message = message;
    f.status = status;
    return f;
}

AccountingLoader::AccountingLoader(QObject* parent) : QObject(parent) {}

void AccountingLoader::follow(QObject* owner, bool& loading, std::optional<QString>& error,
                              bool& stale, QJsonObject& data, std::function<void()> rebuild)
{
    // The owner is the connection's context object, so Qt drops the connection with it and the
    // captured references are not used after that. The fields are copied before rebuild() reads
    // them; a list or null value arrives in data as an empty object.
    connect(this, &AccountingLoader::changed, owner,
            [this, &loading, &error, &stale, &data, rebuild = std::move(rebuild)] {
                loading = m_loading;
                error = m_error;
                stale = m_stale;
                data = m_value.toObject();
                rebuild();
            });
}

void AccountingLoader::cancel()
{
    // Moving the number on makes a waiting load fail its check after the fetch. The value is kept,
    // and no changed() is sent.
    ++m_sequence;
    m_loading = false;
    m_error.reset();
    m_errorStatus.reset();
    m_stale = false;
}

QCoro::Task<bool> AccountingLoader::load(QString key, QString signature, Fetch fetch)
{
    const quint64 mine = ++m_sequence;
    QPointer<AccountingLoader> self(this);

    // The cache first: a copy of exactly this question is shown at once, without a spinner.
    const std::optional<QJsonArray> cachedList = ListCache::get(key, signature);
    // The loader is not told whether the answer will be a list or a map, so both are looked up.
    const std::optional<QJsonObject> cachedMap = ListCache::getMap(key, signature);
    const bool cached = cachedList.has_value() || cachedMap.has_value();
    m_loading = !cached;
    if (cachedList) {
        m_value = *cachedList;
    } else if (cachedMap) {
        m_value = *cachedMap;
    }
    m_error.reset();
    m_errorStatus.reset();
    emit changed();

    const LedgerFetch answer = co_await fetch();
    // Gone, or overtaken by a newer load: this answer is neither shown nor cached.
    if (!self || mine != m_sequence) {
        // Load 1 landing after load 2 has started compares 1 with 2 and ends here. Testing self
        // first keeps m_sequence from being read on a deleted loader.
        co_return false;
    }
    if (answer.ok) {
        m_value = answer.data;
        if (answer.data.isArray()) {
            ListCache::put(key, signature, answer.data.toArray());
        } else {
            ListCache::put(key, signature, answer.data.toObject());
        }
        m_stale = false;
    } else if (cached) {
        m_stale = true;
    } else {
        m_error = QStringLiteral("Exception: ") + answer.message;
        m_errorStatus = answer.status;
    }
    m_loading = false;
    emit changed();
    co_return answer.ok;
}

std::optional<qint64> ledgerId(const QJsonValue& value)
{
    QString text;
    if (value.isDouble()) {
        const double d = value.toDouble();
        // 9.0e15 lies just below 2^53 (9007199254740992), up to which a double holds each whole
        // number exactly; beyond it a value might already name a neighbouring id. 12.0 passes,
        // 12.5 does not.
        if (!std::isfinite(d) || d != std::floor(d) || std::abs(d) > 9.0e15) {
            return std::nullopt;
        }
        return static_cast<qint64>(d);
    }
    if (!value.isString()) {
        return std::nullopt;
    }
    bool ok = false;
    // Text must be written as a whole number: "12" passes, but "12.0" gives none, although the
    // number 12.0 is accepted.
    const qint64 id = value.toString().trimmed().toLongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return id;
}
