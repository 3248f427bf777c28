#pragma once

// What the sales editor decides about a line's trace, as plain functions: how the serial field
// looks, what a commit of the typed serial does, how the books' answer changes the trace, what
// is written onto the cart line, which lines stop a charge, the class chip's text and where the
// batch and serial look-ups ask. The editor gathers the inputs and shows the answers.

#include "retail/sales/line_trace.h"
#include "retail/sales/retail_class.h"
#include "retail/sales/retail_line.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace line_trace {

// ---- the serial field ------------------------------------------------------------------------
enum class Tone { neutral, amber, green, red };
enum class End { nothing, spinner, verified, blocked, cloudOff, count };
struct SerialLook {
    Tone border = Tone::neutral;
    End end = End::nothing;
    // With `End::count`: count, "/", the line quantity; amber when they differ, else green.
    QString countText;
    bool countAmber = false;
    QString tooltip;
};
SerialLook serialLook(const LineTrace& trace, double quantity);

inline const QString kSerialHint = QStringLiteral("Scan serial…");
inline const QString kSerialTip = QStringLiteral("Scan the unit's serial / IMEI barcode");
// A serial line sells one unit: a second serial in its field is refused with this.
inline const QString kOneSerialText =
    QStringLiteral("One serial per line — scan the item again for another unit.");
inline const QString kOfflineText =
    QStringLiteral("Could not verify now — it will be checked when the sale is saved.");

// A change of the field's text: the trace takes the text as typed and forgets its verdict.
void edited(LineTrace& trace, const QString& text);

// What committing the field does, given the trace before the commit and the field's text.
enum class Commit {
    check,         // ask the books about the serial
    refuseSecond,  // more than one serial typed: refused without asking
    clear,         // the field was emptied: forget the verdict and the matched unit, then stamp
    stampOnly,     // same text, already "available": nothing to ask
};
Commit commitOf(const LineTrace& trace, const QString& text);
// Records the refusal of a second serial on the trace (the field's message, no unit).
void refuseSecond(LineTrace& trace, const QString& text);
// Records an emptied field: no verdict, no matched unit.
void clearSerial(LineTrace& trace);

// The books' answer to a serial check (none: the check failed or could not be made) as the
// trace's verdict, matched unit and message.
void applyAnswer(LineTrace& trace, const QString& typed, const std::optional<QJsonObject>& answer);
// The red snack bar after a refused serial: "<typed> — <message>".
QString refusedText(const QString& typed, const LineTrace& trace);

// ---- batches ---------------------------------------------------------------------------------
inline const QString kNoCatalogueItemText =
    QStringLiteral("This line has no catalogue item to trace.");
inline const QString kLotsFailedPrefix = QStringLiteral("Could not load batches: ");
// The picked batch on the trace (none: "Clear batch").
struct PickedLot {
    qint64 purchaseLineId = 0;
    QString lotNumber;
    std::optional<QDate> expiry;
    bool expired = false;
};
void applyLot(LineTrace& trace, const std::optional<PickedLot>& lot);
// The warning when a batch holds less than the line sells; none when it holds enough.
std::optional<QString> lotShortText(const QString& lotNumber, double available, double quantity);

// Where a look-up asks: the line's own location, else the till's once the locations are loaded
// (`tillLocation` none before that). A batch list never sends 0; a serial check does.
std::optional<qint64> lotLocation(std::optional<qint64> lineLocation,
                                  std::optional<qint64> tillLocation);
std::optional<qint64> serialLocation(std::optional<qint64> lineLocation,
                                     std::optional<qint64> tillLocation);

// ---- the cart line -----------------------------------------------------------------------------
// What a trace writes onto its cart line; a key whose value is none is removed. The note holds
// the serials of a serial-tracked line; any other line keeps its own note.
struct Stamp {
    std::optional<qint64> lotNoLineId;
    std::optional<qint64> warrantyId;
    bool writesNote = false;
    std::optional<QString> note;
};
Stamp stampOf(const LineTrace& trace, bool serialTracked);

// Serial-tracked lines whose serial was refused, or that hold more than one serial, in line
// order: each stops a charge.
QList<RetailLine> unresolvedLines(const QList<RetailLine>& lines,
                                  const QMap<qint64, LineTrace>& traces,
                                  const QSet<qint64>& serialVariations);
bool isSerialized(const RetailLine& line, const QSet<qint64>& serialVariations);

// ---- class -------------------------------------------------------------------------------------
inline const QString kClassDialogTitle = QStringLiteral("Class for this line");
inline const QString kClassDialogText = QStringLiteral(
    "Only this line. Its sale and its cost of goods post against the class you pick; the tax "
    "and what the customer owes stay on the invoice as a whole.");
inline const QString kFollowInvoice = QStringLiteral("Follow the invoice");
inline const QString kLineMovedText =
    QStringLiteral("That line moved while the picker was open — try again.");
struct ClassChip {
    QString text;
    bool set = false; // in the primary colour, bold
};
ClassChip classChip(std::optional<qint64> classId, const QList<RetailClass>& classes);

} // namespace line_trace
