/*
 * Turns a line's trace into decisions and records results on it, using only the arguments passed
 * in. For a serial, edited() drops the verdict as the text changes and commitOf() names the next
 * step. The caller then records the outcome with refuseSecond(), clearSerial() or applyAnswer(),
 * after asking the books itself where that is needed. serialLook(), stampOf() and
 * unresolvedLines() only read the resulting trace, so they depend on the status and the matched
 * unit having been kept in step.
 */
#include "retail/sales/line_trace_rules.h"

#include "cart/qty.h"
#include "retail/services/retail_fmt.h"

namespace line_trace {

namespace {

const QString kAvailable = QStringLiteral("available");

} // namespace

SerialLook serialLook(const LineTrace& trace, double quantity)
{
    SerialLook look;
    const int count = trace.serialCount();
    // An empty field is no mismatch. One serial against quantity 1 agrees; against 2 or 1.5 it
    // does not.
    const bool mismatch = count >= 1 && double(count) != quantity;
    const QString& status = trace.serialStatus;
    look.tooltip = trace.serialMsg.isEmpty() ? kSerialTip : trace.serialMsg;
    if (status == QLatin1String("checking")) {
        look.border = mismatch ? Tone::amber : Tone::neutral;
        look.end = End::spinner;
    } else if (status == kAvailable) {
        // A verdict outranks the count: a verified serial stays green even when the quantity is 2.
        look.border = Tone::green;
        look.end = End::verified;
    } else if (trace.serialRejected()) {
        look.border = Tone::red;
        look.end = End::blocked;
    } else if (status == QLatin1String("offline")) {
        look.border = Tone::amber;
        look.end = End::cloudOff;
    } else {
        // Reached with no verdict yet, or with a status not named above. One serial for quantity 2
        // shows the count in amber; an empty field shows nothing at its end.
        look.border = mismatch ? Tone::amber : Tone::neutral;
        if (count > 0) {
            look.end = End::count;
            look.countText = QString::number(count) + QLatin1Char('/') + qtyToString(quantity);
            look.countAmber = mismatch;
        }
    }
    return look;
}

void edited(LineTrace& trace, const QString& text)
{
    trace.serialText = text;
    // The old verdict belonged to the old text. Clearing it also makes the next commitOf() ask for
    // a check, even if the user types the same serial again.
    trace.serialStatus.clear();
    trace.serialMsg.clear();
}

Commit commitOf(const LineTrace& trace, const QString& text)
{
    // The order of the tests matters: empty text is settled first, then the number of serials, and
    // only a single serial is compared with the trace. "A1, A2" is refused, while "A1," counts as
    // one serial and goes on to the check.
    const QString typed = text.trimmed();
    if (typed.isEmpty()) {
        return Commit::clear;
    }
    // A throwaway trace lends its serialCount(), so the commit splits the text by the same rule as
    // the look and unresolvedLines().
    LineTrace probe;
    probe.serialText = typed;
    if (probe.serialCount() > 1) {
        return Commit::refuseSecond;
    }
    // Only an "available" verdict saves the question. The same text is asked about again after
    // "offline" or a refusal.
    if (typed == trace.serialText.trimmed() && trace.serialStatus == kAvailable) {
        return Commit::stampOnly;
    }
    return Commit::check;
}

void refuseSecond(LineTrace& trace, const QString& text)
{
    trace.serialText = text.trimmed();
    // With no status serialRejected() is false, but the text still holds several serials, and
    // unresolvedLines() stops the line by that count.
    trace.serialStatus.clear();
    trace.serialMsg = kOneSerialText;
    trace.lotLineId.reset();
    trace.lotNumber.reset();
}

void clearSerial(LineTrace& trace)
{
    trace.serialText.clear();
    trace.serialStatus.clear();
    trace.serialMsg.clear();
    trace.lotLineId.reset();
    trace.lotNumber.reset();
}

void applyAnswer(LineTrace& trace, const QString& typed, const std::optional<QJsonObject>& answer)
{
    if (!answer) {
        // "offline" is not among the rejected statuses, so a check that could not be made does not
        // stop the charge.
        trace.serialStatus = QStringLiteral("offline");
        trace.serialMsg = kOfflineText;
        return;
    }
    const QString status = retailRecordText(*answer, "status").trimmed();
    // An answer without a status counts as "unknown", which is a rejection, so an incomplete
    // answer stops the line instead of letting it pass.
    trace.serialStatus = status.isEmpty() ? QStringLiteral("unknown") : status;
    trace.serialMsg = retailRecordText(*answer, "msg").trimmed();
    const QJsonValue unit = answer->value(QStringLiteral("unit"));
    if (trace.serialStatus == kAvailable && unit.isObject()) {
        const QJsonObject u = unit.toObject();
        bool ok = false;
        const qint64 line = retailRecordText(u, "purchase_line_id").trimmed().toLongLong(&ok);
        // An id that is not a whole number leaves the line without a purchase line, though the
        // verdict stays "available".
        trace.lotLineId = ok ? std::optional<qint64>(line) : std::nullopt;
        const QString serial = retailRecordText(u, "serial").trimmed();
        trace.lotNumber = serial.isEmpty() ? typed : serial;
        const QString place = retailRecordText(u, "location_name").trimmed();
        trace.serialMsg = QStringLiteral("Matched a unit held at ") +
                          (place.isEmpty() ? QStringLiteral("this location") : place) +
                          QLatin1Char('.');
        return;
    }
    // Any other answer drops the unit, including "available" without a unit object, so a unit
    // matched for an earlier serial cannot reach the stamp.
    trace.lotLineId.reset();
    trace.lotNumber.reset();
    // The books' own message is kept when there is one; these texts only fill the gap.
    if (trace.serialMsg.isEmpty() && trace.serialStatus != kAvailable) {
        trace.serialMsg = trace.serialStatus == QLatin1String("unknown")
                              ? QStringLiteral("That serial is not one of ours.")
                              : QStringLiteral("That unit cannot be sold from here.");
    }
}

QString refusedText(const QString& typed, const LineTrace& trace)
{
    return typed + QStringLiteral(" — ") + trace.serialMsg;
}

void applyLot(LineTrace& trace, const std::optional<PickedLot>& lot)
{
    if (!lot) {
        trace.lotLineId.reset();
        trace.lotNumber.reset();
        trace.expiry.reset();
        trace.expired = false;
        return;
    }
    // Number, expiry and expired flag change together with the id, so they describe the same
    // batch.
    trace.lotLineId = lot->purchaseLineId;
    trace.lotNumber = lot->lotNumber;
    trace.expiry = lot->expiry;
    trace.expired = lot->expired;
}

std::optional<QString> lotShortText(const QString& lotNumber, double available, double quantity)
{
    // Equal is enough: 5 held for 5 sold gives no warning, 4 held for 5 does.
    if (!(available < quantity)) {
        return std::nullopt;
    }
    return QStringLiteral("Batch ") + lotNumber + QStringLiteral(" only has ") +
           RetailFmt::qty(available) + QStringLiteral(" — selling ") + RetailFmt::qty(quantity) +
           QStringLiteral(". Split the line across batches if needed.");
}

std::optional<qint64> lotLocation(std::optional<qint64> lineLocation,
                                  std::optional<qint64> tillLocation)
{
    const qint64 at = lineLocation.value_or(tillLocation.value_or(0));
    return at != 0 ? std::optional<qint64>(at) : std::nullopt;
}

std::optional<qint64> serialLocation(std::optional<qint64> lineLocation,
                                     std::optional<qint64> tillLocation)
{
    return lineLocation ? lineLocation : tillLocation;
}

Stamp stampOf(const LineTrace& trace, bool serialTracked)
{
    Stamp stamp;
    stamp.lotNoLineId = trace.lotLineId;
    // This is set even when no serial was typed. The note is then none, which takes an earlier
    // serial off the cart line.
    stamp.writesNote = serialTracked;
    const QString note = trace.serialText.trimmed();
    if (serialTracked && !note.isEmpty()) {
        stamp.note = note;
    }
    if (!trace.warrantyIds.isEmpty()) {
        // A stamp has room for one plan, so the first in the list is the one written.
        stamp.warrantyId = trace.warrantyIds.first();
    }
    return stamp;
}

bool isSerialized(const RetailLine& line, const QSet<qint64>& serialVariations)
{
    return line.variationId && serialVariations.contains(*line.variationId);
}

QList<RetailLine> unresolvedLines(const QList<RetailLine>& lines,
                                  const QMap<qint64, LineTrace>& traces,
                                  const QSet<qint64>& serialVariations)
{
    QList<RetailLine> out;
    for (const RetailLine& line : lines) {
        if (!isSerialized(line, serialVariations)) {
            continue;
        }
        const auto trace = traces.constFind(line.serial);
        // A line without a trace passes, as does one with an empty serial or an unfinished check.
        if (trace != traces.constEnd() && (trace->serialRejected() || trace->serialCount() > 1)) {
            out.append(line);
        }
    }
    return out;
}

ClassChip classChip(std::optional<qint64> classId, const QList<RetailClass>& classes)
{
    if (!classId) {
        return {QStringLiteral("Class"), false};
    }
    for (const RetailClass& c : classes) {
        if (c.id == *classId) {
            return {c.label(), true};
        }
    }
    // A class that is not in the list still shows as set, by its number: id 7 gives "Class #7".
    return {QStringLiteral("Class #") + QString::number(*classId), true};
}

} // namespace line_trace
