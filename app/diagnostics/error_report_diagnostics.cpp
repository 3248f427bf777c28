/*
 * Gathers the state of the cart, stored preferences and current page into an ordered list of named
 * JSON values for an error report. The capture reads everything first, redacts each value, and
 * then writes the same values to an owner-only JSON file, followed by a PNG of the visible page.
 * The picture depends on boundary widgets that wrap pages and register themselves in a shared list
 * while they live. A missing folder or a failed artifact shortens the result, and the fields
 * already collected are still returned.
 */
#include "diagnostics/error_report_diagnostics.h"

#include "helpers/legacy_cart.h"
#include "my_app.h"
#include "navigator.h"
#include "platform/app_folders.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "services/error_report_redaction.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Holds the living boundaries in order of creation. It is shared by the boundary's constructor and
// destructor and by the search for the visible one. Since it holds guarded pointers, an entry
// whose widget is gone reads as null.
QList<QPointer<RootBoundary>>& boundaries()
{
    static QList<QPointer<RootBoundary>> list;
    return list;
}

// An absent preference becomes JSON null, so its key still appears in the report and shows that
// nothing was stored.
QJsonValue optionalText(const PreferenceStore& prefs, const QString& key)
{
    const auto v = prefs.getString(key);
    return v ? QJsonValue(*v) : QJsonValue();
}

QJsonValue optionalInt(const PreferenceStore& prefs, const QString& key)
{
    const auto v = prefs.getInt(key);
    return v ? QJsonValue(*v) : QJsonValue();
}

// An absent list reads as "[]", which decodes to zero entries.
QString storedListText(const PreferenceStore& prefs, const QString& key)
{
    return prefs.getString(key).value_or(QStringLiteral("[]"));
}

// A QSet has no fixed order, so sorting makes reports comparable. The order is that of text, not
// numbers: "10" comes before "9".
QStringList sortedTexts(const QSet<QString>& set)
{
    QStringList out(set.begin(), set.end());
    std::sort(out.begin(), out.end());
    return out;
}

// A scalar as JSON text: strings quoted and escaped.
QString jsonScalar(const QJsonValue& v)
{
    // A JSON document needs an array or object at its root, so the value is wrapped in an array
    // and the two brackets are cut off again: ["a"] becomes "a" with its quotes kept.
    return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

// Brings a stored serial to the same text form as the cart's product ids, so that the two sets can
// be compared. The text "12" and the number 12 both give "12", while 12.5 keeps its fraction.
QString serialText(const QJsonValue& v)
{
    if (v.isString()) {
        return v.toString();
    }
    if (v.isDouble()) {
        const double d = v.toDouble();
        return d == static_cast<double>(static_cast<qint64>(d)) ? QString::number(static_cast<qint64>(d))
                                                                : QString::number(d);
    }
    if (v.isBool()) {
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    return jsonScalar(v);
}

// Asks for the route of the given widget first, then for the navigator's answer without a widget,
// and settles on "Unknown" when both are empty.
QString routeName(const QWidget* context)
{
    const Navigator& nav = navigatorKey();
    QString name = context ? nav.routeNameOf(context) : QString();
    if (name.isEmpty()) {
        name = nav.routeNameOf(nullptr);
    }
    return name.isEmpty() ? QStringLiteral("Unknown") : name;
}

// JSON indented by two spaces, the top level in the snapshot's own order.
void writeIndented(const QJsonValue& v, int depth, QString& out)
{
    // The closing bracket lines up with depth, and the members sit one step deeper. At depth 1
    // that is two spaces for the bracket and four for the members. The opening bracket gets no
    // padding because the caller has already written the start of that line.
    const QString pad(depth * 2, QLatin1Char(' '));
    const QString inner((depth + 1) * 2, QLatin1Char(' '));
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        if (o.isEmpty()) {
            out += QStringLiteral("{}");
            return;
        }
        out += QStringLiteral("{\n");
        for (auto it = o.begin(); it != o.end(); ++it) {
            out += inner + jsonScalar(QJsonValue(it.key()));
            out += QStringLiteral(": ");
            writeIndented(it.value(), depth + 1, out);
            // JSON allows no trailing comma, so the last member ends with a bare line break.
            out += std::next(it) == o.end() ? QStringLiteral("\n") : QStringLiteral(",\n");
        }
        out += pad + QLatin1Char('}');
    } else if (v.isArray()) {
        const QJsonArray a = v.toArray();
        if (a.isEmpty()) {
            out += QStringLiteral("[]");
            return;
        }
        out += QStringLiteral("[\n");
        for (qsizetype i = 0; i < a.size(); ++i) {
            out += inner;
            writeIndented(a.at(i), depth + 1, out);
            out += i + 1 == a.size() ? QStringLiteral("\n") : QStringLiteral(",\n");
        }
        out += pad + QLatin1Char(']');
    } else {
        out += jsonScalar(v);
    }
}

// Sets dirPath only on success. An existing folder also passes mkpath, so its permissions are
// applied again on each capture.
bool ensureArtifactDirectory(QString* dirPath)
{
    const QString base = platform::appFolders().support();
    if (base.isEmpty()) {
        return false;
    }
    const QString path = QDir(base).filePath(ErrorReportDiagnosticsService::kFolder);
    if (!QDir().mkpath(path)) {
        return false;
    }
    // The order and its payments stay with this user only.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    *dirPath = path;
    return true;
}

// Leaves either the complete file or, on a failed write, tries to leave none.
bool writePrivateFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    // Access is narrowed while the file is still empty, before any content goes in.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    // QFile buffers its writes, so a full disk may only show at the flush; both results have to
    // count.
    const bool ok = f.write(bytes) == bytes.size() && f.flush();
    // Closed before the removal below, since some platforms refuse to delete an open file.
    f.close();
    if (!ok) {
        QFile::remove(path);
    }
    return ok;
}

// Returns the path written, or an empty text on failure. The snapshot is a list of pairs because a
// QJsonObject would sort its keys and lose the intended order.
QString writeJsonSnapshot(const QString& dir, const QString& stamp,
                          const QList<std::pair<QString, QJsonValue>>& snapshot)
{
    QString text = QStringLiteral("{\n");
    for (qsizetype i = 0; i < snapshot.size(); ++i) {
        // Keys are written without escaping, so they must hold no quotes, backslashes or control
        // characters. Values are escaped by writeIndented, which starts at depth 1 because they
        // sit inside the outer braces.
        text += QStringLiteral("  \"") + snapshot[i].first + QStringLiteral("\": ");
        writeIndented(snapshot[i].second, 1, text);
        text += i + 1 == snapshot.size() ? QStringLiteral("\n") : QStringLiteral(",\n");
    }
    text += QStringLiteral("}\n");
    const QString path = QDir(dir).filePath(QStringLiteral("error_snapshot_%1.json").arg(stamp));
    return writePrivateFile(path, text.toUtf8()) ? path : QString();
}

QString captureScreenshot(const QString& dir, const QString& stamp)
{
    const std::optional<QByteArray> png = ErrorReportDiagnosticsService::renderRootBoundary(
        ErrorReportDiagnosticsService::kScreenshotPixelRatio);
    if (!png) {
        return {};
    }
    const QString path = QDir(dir).filePath(QStringLiteral("error_screenshot_%1.png").arg(stamp));
    return writePrivateFile(path, *png) ? path : QString();
}

// The value is wrapped under its own key so that the redaction sees the name along with the
// content, and is then taken out again.
QJsonValue redacted(const QString& key, const QJsonValue& value)
{
    return error_redaction::redactData(QJsonObject{{key, value}}).value(key);
}

} // namespace

// The layout takes the child as its own, so the page is destroyed with its boundary. Zero margins
// and spacing let the page fill the whole boundary. A null child gives an empty boundary.
RootBoundary::RootBoundary(QWidget* child, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RootBoundary"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child) {
        layout->addWidget(child);
    }
    boundaries().append(this);
}

RootBoundary::~RootBoundary()
{
    boundaries().removeAll(this);
}

RootBoundary* ErrorReportDiagnosticsService::rootBoundaryKey()
{
    QList<QPointer<RootBoundary>>& list = boundaries();
    // Searched from the newest to the oldest, so when several boundaries are visible the one
    // created last wins.
    for (auto it = list.crbegin(); it != list.crend(); ++it) {
        if (*it && (*it)->isVisible()) {
            return *it;
        }
    }
    return nullptr;
}

// Must run on the GUI thread, as it renders a widget. Gives no value when no boundary is visible,
// its size is empty, or the image cannot be created or encoded.
std::optional<QByteArray> ErrorReportDiagnosticsService::renderRootBoundary(qreal pixelRatio)
{
    RootBoundary* boundary = rootBoundaryKey();
    if (!boundary || boundary->size().isEmpty()) {
        return std::nullopt;
    }
    const QSize logical = boundary->size();
    // The image is sized in device pixels: a 301 by 200 widget at ratio 1.5 gives 452 by 300.
    QImage image(qRound(logical.width() * pixelRatio), qRound(logical.height() * pixelRatio),
                 QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return std::nullopt;
    }
    // With the ratio set, the painter works in logical units and the widget fills the larger image
    // instead of one corner.
    image.setDevicePixelRatio(pixelRatio);
    // A new QImage has undefined content, and anything the widget leaves unpainted would show it.
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter painter(&image);
        boundary->render(&painter);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) {
        return std::nullopt;
    }
    return png;
}

void ErrorReportDiagnosticsService::installRootBoundary()
{
    // Each page passed through the wrapper gets its own boundary. Without a boundary the capture
    // simply has no screenshot.
    MyApp::addPageWrapper([](QWidget* page) -> QWidget* { return new RootBoundary(page); });
}

// Text that is not a JSON array is kept as a single text entry, so damaged data still reaches the
// report and counts as one. Empty text gives an empty array.
QJsonArray ErrorReportDiagnosticsService::decodeList(const QString& text)
{
    if (text.isEmpty()) {
        return {};
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error == QJsonParseError::NoError && doc.isArray()) {
        return doc.array();
    }
    return QJsonArray{text};
}

ErrorReportDiagnosticsService::Capture
ErrorReportDiagnosticsService::captureDiagnostics(const QWidget* context, const QString& message)
{
    Capture capture;
    QList<std::pair<QString, QJsonValue>> snapshot;
    // Read once, so the captured_at field and both file names carry the same moment.
    const QDateTime now = platform::clock().now().toLocalTime();
    try {
        const PreferenceStore& prefs = platform::preferences();
        const QJsonArray products = decodeList(storedListText(prefs, QStringLiteral("products")));
        const QJsonArray kiosk = decodeList(storedListText(prefs, QStringLiteral("kiosk_products")));
        const QJsonArray paymentLines =
            decodeList(storedListText(prefs, QStringLiteral("payment_lines")));

        // The legacy list is rebuilt from the canonical cart as it is read.
        const QList<CartItem> items = LegacyCart::instance().cartItem();
        QJsonArray cartPayload;
        // A set, so a product on several cart lines counts once here, while the payload and the
        // item count keep each line.
        QSet<QString> cartSerials;
        for (const CartItem& item : items) {
            cartSerials.insert(QString::number(item.productId));
            cartPayload.append(QJsonObject{
                {QStringLiteral("product_id"), item.productId},
                {QStringLiteral("product_name"), item.productName},
                {QStringLiteral("quantity"), item.quantity},
                {QStringLiteral("unit_price"), item.unitPrice},
                {QStringLiteral("sub_total"), item.subTotal},
                {QStringLiteral("unique_check"),
                 item.uniqueCheck ? QJsonValue(*item.uniqueCheck) : QJsonValue()},
                {QStringLiteral("item_cart_index"), item.itemCartIndex},
            });
        }
        QSet<QString> persistedSerials;
        for (const QJsonValue& entry : products) {
            // Entries that are not objects have no serial to compare, but they still count in the
            // persisted total and stay in the payload.
            if (!entry.isObject()) {
                continue;
            }
            const QJsonValue serial = entry.toObject().value(QStringLiteral("product_sr_no"));
            // A missing serial is skipped; otherwise serialText would turn it into the text "null"
            // and it would be listed as an orphan.
            if (!serial.isNull() && !serial.isUndefined()) {
                persistedSerials.insert(serialText(serial));
            }
        }
        QJsonValue tip = optionalText(prefs, QStringLiteral("tipAmount"));
        // The tip is looked up as text first and then as a number, and stays null when neither is
        // found.
        if (tip.isNull()) {
            if (const auto n = prefs.getNumber(QStringLiteral("tipAmount"))) {
                tip = *n;
            }
        }
        // The meta-object names the nearest class declared with Q_OBJECT, which may be a base of
        // the widget's real class.
        const QString screen = context ? QString::fromLatin1(context->metaObject()->className())
                                       : QStringLiteral("Unknown");
        // The two differences show where cart and stored products disagree. With cart serials 1
        // and 2 and stored serials 2 and 3, the missing metadata list holds 1 and the orphaned
        // list holds 3.
        snapshot = {
            {QStringLiteral("diagnostics.source"), QStringLiteral("snackbar_report")},
            {QStringLiteral("diagnostics.captured_at"), now.toString(Qt::ISODateWithMs)},
            {QStringLiteral("diagnostics.message"), message},
            {QStringLiteral("diagnostics.route_name"), routeName(context)},
            {QStringLiteral("diagnostics.screen"), screen},
            {QStringLiteral("diagnostics.cart_item_count"), static_cast<int>(items.size())},
            {QStringLiteral("diagnostics.persisted_products_count"),
             static_cast<int>(products.size())},
            {QStringLiteral("diagnostics.persisted_kiosk_products_count"),
             static_cast<int>(kiosk.size())},
            {QStringLiteral("diagnostics.payment_lines_count"),
             static_cast<int>(paymentLines.size())},
            {QStringLiteral("diagnostics.cart_serials"),
             QJsonArray::fromStringList(sortedTexts(cartSerials))},
            {QStringLiteral("diagnostics.persisted_product_serials"),
             QJsonArray::fromStringList(sortedTexts(persistedSerials))},
            {QStringLiteral("diagnostics.missing_product_metadata_serials"),
             QJsonArray::fromStringList(sortedTexts(cartSerials - persistedSerials))},
            {QStringLiteral("diagnostics.orphaned_persisted_product_serials"),
             QJsonArray::fromStringList(sortedTexts(persistedSerials - cartSerials))},
            {QStringLiteral("diagnostics.flags"),
             QJsonObject{
                 {QStringLiteral("isRetail"),
                  prefs.getBool(QStringLiteral("isRetail")).value_or(false)},
                 {QStringLiteral("isQsrMode"),
                  prefs.getBool(QStringLiteral("isQsrMode")).value_or(false)},
                 {QStringLiteral("isKiosk"), prefs.getBool(QStringLiteral("isKiosk")).value_or(false)},
                 {QStringLiteral("selectedIndex"), optionalInt(prefs, QStringLiteral("index"))},
             }},
            {QStringLiteral("diagnostics.payment_state"),
             QJsonObject{
                 {QStringLiteral("tipAmount"), tip},
                 {QStringLiteral("DiscountType"), optionalText(prefs, QStringLiteral("DiscountType"))},
                 {QStringLiteral("Discountt_for_db"),
                  optionalText(prefs, QStringLiteral("Discountt_for_db"))},
                 {QStringLiteral("partial_paid_amt"),
                  optionalText(prefs, QStringLiteral("partial_paid_amt"))},
                 {QStringLiteral("Redeemed Points Amount"),
                  optionalText(prefs, QStringLiteral("Redeemed Points Amount"))},
                 {QStringLiteral("total_pref"), optionalText(prefs, QStringLiteral("total"))},
                 {QStringLiteral("last_cart_serial_number"),
                  optionalInt(prefs, QStringLiteral("last_cart_serial_number"))},
             }},
            {QStringLiteral("cart.payload"), cartPayload},
            {QStringLiteral("payment_lines.payload"), paymentLines},
            {QStringLiteral("products.payload"), products},
            {QStringLiteral("kiosk_products.payload"), kiosk},
        };
    } catch (...) {
        // What was gathered goes on; a failing read leaves the rest out.
    }
    // Redacts in place before anything is written, so the returned fields and the JSON file hold
    // the same redacted values. A new entry must be in the snapshot before this loop to be
    // covered.
    for (auto& [key, value] : snapshot) {
        value = redacted(key, value);
        capture.fields.append({key, QVariant::fromValue(value)});
    }

    QString dir;
    try {
        if (!ensureArtifactDirectory(&dir)) {
            return capture;
        }
    } catch (...) {
        return capture;
    }
    QString stamp = now.toString(Qt::ISODateWithMs);
    // Colons are not allowed in Windows file names. The time part 12:30:05.250 becomes
    // 12-30-05-250, leaving the dot to the file extension.
    stamp.replace(QLatin1Char(':'), QLatin1Char('-')).replace(QLatin1Char('.'), QLatin1Char('-'));
    try {
        const QString snapshotPath = writeJsonSnapshot(dir, stamp, snapshot);
        if (!snapshotPath.isEmpty()) {
            // The path is added after the file is written, so it appears in the returned fields
            // but not in the file itself.
            capture.fields.append({QStringLiteral("diagnostics.snapshot_path"),
                                   QVariant::fromValue(QJsonValue(snapshotPath))});
            capture.attachmentPaths.append(snapshotPath);
        }
    } catch (...) {
    }
    // Has its own try block, so an exception while writing the JSON file does not cost the report
    // its screenshot, and a failure here keeps the JSON attachment.
    try {
        const QString shotPath = captureScreenshot(dir, stamp);
        if (!shotPath.isEmpty()) {
            capture.fields.append({QStringLiteral("diagnostics.screenshot_path"),
                                   QVariant::fromValue(QJsonValue(shotPath))});
            capture.attachmentPaths.append(shotPath);
        }
    } catch (...) {
    }
    return capture;
}
