/*
 * Keeps a small field-to-text map per card processor as JSON in the preference store and overlays
 * it on rows read from the terminal settings tables. applyTo finds the processor from the table
 * named in the SQL text, gets its map through binding, and writes the map's fields over the first
 * row. binding reads the store once per processor and caches the answer, an absence included.
 * setBinding and clearBinding change the store first and the cache after, so later lookups see the
 * new value without another read.
 */
#include "functions/card_terminal_binding.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <exception>
#include <map>

namespace {

// The order processorForQuery tests in; the first processor whose table is named wins.
constexpr CardProcessor kAllProcessors[] = {CardProcessor::globalPay, CardProcessor::globalPayCloud,
                                            CardProcessor::moneris, CardProcessor::gravity};

// Processor → its binding or a known absence, for the life of the process.
std::map<CardProcessor, std::optional<CardTerminalBinding::Binding>>& bindingCache()
{
    static std::map<CardProcessor, std::optional<CardTerminalBinding::Binding>> cache;
    return cache;
}

// Registers during static initialization, so the cache is emptied on each platform reset and the
// next lookup reads the preferences again. The cache is a function-local static, built on first
// use, so initialization order between source files does not matter to it.
const bool kBindingResetHook = [] {
    platform::onReset([] { bindingCache().clear(); });
    return true;
}();

// Turns a stored JSON value into the text a settings row gets, so a port saved as the number 8080
// reads the same as one saved as "8080". Null becomes empty text, and arrays and objects become
// compact JSON.
QString bindingValueText(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QString();
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = v.toDouble();
        return QJsonValue(d).toVariant().toString();
    }
    default:
        return QString::fromUtf8(
            v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                        : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    }
}

// Answers none for a missing key, a value that is not text, empty text, text that is not a JSON
// object, or an object whose values are all blank. Unlike setBinding, it does not filter the keys
// through fieldsFor.
std::optional<CardTerminalBinding::Binding> readBinding(CardProcessor processor)
{
    const std::optional<PreferenceValue> stored =
        platform::preferences().value(CardTerminalBinding::prefKey(processor));
    if (!stored || !std::holds_alternative<QString>(*stored)) {
        return std::nullopt;
    }
    const QString text = std::get<QString>(*stored);
    if (text.isEmpty()) {
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (!doc.isObject()) {
        return std::nullopt;
    }
    CardTerminalBinding::Binding out;
    bool anyValue = false;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString value = bindingValueText(it.value());
        // One value that is not blank makes the binding count; blank ones beside it stay in the
        // map and are laid over the row too.
        anyValue = anyValue || !value.trimmed().isEmpty();
        out.insert(it.key(), value);
    }
    if (!anyValue) {
        return std::nullopt;
    }
    return out;
}

} // namespace

// Stored bindings are found by this text alone, so a changed prefix or enum name leaves the
// existing ones unread.
QString CardTerminalBinding::prefKey(CardProcessor processor)
{
    return QStringLiteral("card_binding_") + enumName(processor);
}

QString CardTerminalBinding::tableFor(CardProcessor processor)
{
    switch (processor) {
    case CardProcessor::globalPay:
        return QStringLiteral("global_payment_setting");
    case CardProcessor::globalPayCloud:
        // No table means no statement can match this processor, so applyTo never overlays its
        // binding.
        return QString();
    case CardProcessor::moneris:
        return QStringLiteral("moneris_payment_setting");
    case CardProcessor::gravity:
        return QStringLiteral("gravity_payment_setting");
    }
    return QString();
}

// These names serve as keys of the stored JSON and as column names in applyTo, so they have to
// match the settings tables exactly.
QStringList CardTerminalBinding::fieldsFor(CardProcessor processor)
{
    switch (processor) {
    case CardProcessor::globalPay:
        return {QStringLiteral("ipAddress"), QStringLiteral("port"), QStringLiteral("ecrId")};
    case CardProcessor::globalPayCloud:
        return {QStringLiteral("device_reference")};
    case CardProcessor::moneris:
    case CardProcessor::gravity:
        return {QStringLiteral("terminal_id"), QStringLiteral("device_id")};
    }
    return {};
}

// A cached std::nullopt means "looked up, nothing there", which is why find is used rather than
// operator[]. A read that throws is cached as an absence as well, and stays so until setBinding,
// clearBinding or a platform reset replaces it.
std::optional<CardTerminalBinding::Binding> CardTerminalBinding::binding(CardProcessor processor)
{
    auto& cache = bindingCache();
    const auto found = cache.find(processor);
    if (found != cache.end()) {
        return found->second;
    }
    std::optional<Binding> result;
    try {
        result = readBinding(processor);
    } catch (const std::exception& e) {
        qDebug().noquote() << "[CardBinding] could not read binding for " + enumName(processor) +
                                  ": " + QString::fromUtf8(e.what());
        result.reset();
    }
    cache[processor] = result;
    return result;
}

// A case-sensitive substring test on the ending the table names share. It is wider than
// processorForQuery: a table with the same ending but an unknown prefix passes here and gets no
// processor there.
bool CardTerminalBinding::isTerminalSettingsQuery(const QString& statement)
{
    return statement.contains(QLatin1String("_payment_setting"));
}

std::optional<CardProcessor> CardTerminalBinding::processorForQuery(const QString& statement)
{
    for (CardProcessor p : kAllProcessors) {
        const QString table = tableFor(p);
        // The empty check has to come first, because every QString contains the empty string and
        // the cloud processor would match any statement.
        if (!table.isEmpty() && statement.contains(table)) {
            return p;
        }
    }
    return std::nullopt;
}

// Works on copies and returns the rows unchanged when no processor matches, no binding exists or
// something throws. Only the first row is overlaid; columns the binding does not name keep their
// shared values.
DbRows CardTerminalBinding::applyTo(const QString& statement, const DbRows& rows)
{
    try {
        const std::optional<CardProcessor> processor = processorForQuery(statement);
        if (!processor) {
            return rows;
        }
        const std::optional<Binding> bound = binding(*processor);
        if (!bound || bound->isEmpty()) {
            return rows;
        }
        // With no shared row at all, the binding alone becomes a single row, so a till can have
        // terminal fields before the table has any.
        DbRow first = rows.isEmpty() ? DbRow() : rows.first();
        for (auto it = bound->begin(); it != bound->end(); ++it) {
            first.insert(it.key(), it.value());
        }
        DbRows out;
        out.reserve(std::max<qsizetype>(1, rows.size()));
        out.append(first);
        for (qsizetype i = 1; i < rows.size(); ++i) {
            out.append(rows[i]);
        }
        return out;
    } catch (const std::exception& e) {
        qDebug().noquote() << "[CardBinding] applyTo failed, using shared settings: " +
                                  QString::fromUtf8(e.what());
        return rows;
    }
}

QCoro::Task<void> CardTerminalBinding::setBinding(CardProcessor processor,
                                                  QMap<QString, QString> values)
{
    Binding kept;
    QStringList names;
    QJsonObject object;
    // Going by fieldsFor rather than by the given map drops unknown keys. For moneris,
    // {"terminal_id": " 12 ", "port": "9"} is stored as {"terminal_id":"12"}.
    for (const QString& field : fieldsFor(processor)) {
        const QString value = values.value(field).trimmed();
        if (value.isEmpty()) {
            continue;
        }
        kept.insert(field, value);
        object.insert(field, value);
        names.append(field);
    }
    if (kept.isEmpty()) {
        co_await clearBinding(processor);
        co_return;
    }
    const QString key = prefKey(processor);
    const QString text =
        QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    co_await platform::preferences().setString(key, text);
    // Set after the awaited write, so an exception from the store leaves the cached binding as it
    // was.
    bindingCache()[processor] = kept;
    // Logs the field names only, not their values.
    qDebug().noquote() << "[CardBinding] " + enumName(processor) + " bound to this till: " +
                              names.join(QStringLiteral(", "));
}

QCoro::Task<void> CardTerminalBinding::clearBinding(CardProcessor processor)
{
    const QString key = prefKey(processor);
    co_await platform::preferences().remove(key);
    // Stores a known absence instead of erasing the entry, so the next lookup needs no read of the
    // store.
    bindingCache()[processor] = std::nullopt;
}
