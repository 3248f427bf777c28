// The trace of the editor's lines: the class chip, the batch and warranty chips, the serial
// field and its check with the books, and what is written onto the cart line.
#include "retail/sales/invoice_editor_screen.h"

#include "retail/sales/invoice_line_table.h"
#include "retail/sales/invoice_serial_field.h"
#include "retail/sales/line_trace_rules.h"
#include "retail/sales/retail_checkout.h"
#include "retail/services/retail_api.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/line_class_dialog.h"
#include "retail/widgets/line_trace_controls.h"
#include "ui_widgets/asset_icon.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using ScreenRef = QPointer<InvoiceEditorScreen>;

const QColor kRefusedRed(0xC2, 0x2F, 0x2F);
constexpr int kRefusedMs = 5000;

// Runs `act` once the present event is over: a chip's tap may repaint the table that holds it.
void later(InvoiceEditorScreen* screen, std::function<void(InvoiceEditorScreen&)> act)
{
    ScreenRef self(screen);
    QTimer::singleShot(0, screen, [self, act = std::move(act)] {
        if (self && self->_mounted()) {
            act(*self);
        }
    });
}

std::optional<RetailLine> lineOf(const QList<RetailLine>& lines, qint64 serial)
{
    for (const RetailLine& line : lines) {
        if (line.serial == serial) {
            return line;
        }
    }
    return std::nullopt;
}

std::optional<qint64> lineLocationOf(const QMap<qint64, qint64>& lineLocations, qint64 serial)
{
    const auto at = lineLocations.constFind(serial);
    return at != lineLocations.constEnd() ? std::optional<qint64>(*at) : std::nullopt;
}

} // namespace

// ---- class -------------------------------------------------------------------------------------

QWidget* InvoiceEditorScreen::_lineClassChip(const RetailLine& line)
{
    if (_classes.isEmpty()) {
        return nullptr;
    }
    const line_trace::ClassChip chip = line_trace::classChip(line.classId, _classes);
    auto* button = new QToolButton;
    button->setObjectName(QStringLiteral("lineClassChip"));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    const QColor colour = chip.set ? RetailTheme::primary() : RetailTheme::mutedText();
    button->setIcon(asset_icons::icon(QStringLiteral("category"), colour, 14));
    button->setText(button->fontMetrics().elidedText(chip.text, Qt::ElideRight, 220));
    button->setToolTip(chip.text);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { color: %1; font-weight: %2; border: none; "
                                         "padding: 0; }")
                              .arg(colour.name(), chip.set ? QStringLiteral("600")
                                                           : QStringLiteral("400")));
    const RetailLine picked = line;
    connect(button, &QToolButton::clicked, this, [this, picked] {
        later(this, [picked](InvoiceEditorScreen& s) { s._pickLineClass(picked); });
    });
    return button;
}

QCoro::Task<void> InvoiceEditorScreen::_pickLineClass(RetailLine line)
{
    ScreenRef self(this);
    const QList<RetailClass> classes = _classes;
    const std::optional<qint64> present = line.classId;
    const std::optional<std::optional<qint64>> answer =
        co_await showLineClassDialog(this, classes, present);
    if (!self || !_mounted() || !answer || !_checkout) {
        co_return;
    }
    const bool applied = co_await _checkout->applyLineClass(line.serial, *answer);
    if (!self) {
        co_return;
    }
    if (applied) {
        co_await _refreshCart();
    } else {
        _toast(line_trace::kLineMovedText);
    }
}

// ---- batch and warranty --------------------------------------------------------------------------

LineTrace& InvoiceEditorScreen::_traceFor(qint64 serial)
{
    return _traces[serial];
}

QWidget* InvoiceEditorScreen::_lineTraceStrip(const RetailLine& line)
{
    const RetailLine picked = line;
    auto* strip = new LineTraceStrip(
        _traceFor(line.serial),
        [this, picked] { later(this, [picked](InvoiceEditorScreen& s) { s._pickLot(picked); }); },
        [this, picked] {
            later(this, [picked](InvoiceEditorScreen& s) { s._pickWarranty(picked); });
        });
    if (!strip->batchChip() && !strip->warrantyChip()) {
        delete strip;
        return nullptr;
    }
    return strip;
}

QCoro::Task<void> InvoiceEditorScreen::_pickWarranty(RetailLine line)
{
    ScreenRef self(this);
    const qint64 serial = line.serial;
    const QList<qint64> present = _traceFor(serial).warrantyIds;
    const QString name = line.name;
    const std::optional<QList<qint64>> answer = co_await showWarrantyPicker(this, name, present);
    if (!self || !_mounted() || !answer) {
        co_return;
    }
    _traceFor(serial).warrantyIds = *answer;
    _syncLines();
    co_await _stampTrace(serial);
}

QCoro::Task<void> InvoiceEditorScreen::_pickLot(RetailLine line)
{
    if (!line.variationId) {
        _toast(line_trace::kNoCatalogueItemText);
        co_return;
    }
    ScreenRef self(this);
    const qint64 serial = line.serial;
    const std::optional<qint64> till =
        _locations ? std::optional<qint64>(_locations->tillLocationId) : std::nullopt;
    const std::optional<qint64> location =
        line_trace::lotLocation(lineLocationOf(_lineLocations, serial), till);
    const qint64 variationId = *line.variationId;
    const RetailResult<QJsonArray> answer =
        co_await RetailApi::instance().lots(variationId, location, false);
    if (!self || !_mounted()) {
        co_return;
    }
    if (!answer.ok()) {
        _toast(line_trace::kLotsFailedPrefix + answer.msg().value_or(QString()));
        co_return;
    }
    QList<RetailLot> lots;
    for (const QJsonValue& v : answer.data().value_or(QJsonArray())) {
        if (v.isObject()) {
            lots.append(RetailLot(v.toObject()));
        }
    }
    const QString name = line.name;
    const std::optional<qint64> present = _traceFor(serial).lotLineId;
    const double quantity = line.quantity;
    const std::optional<RetailLot> picked =
        co_await showLotPicker(this, name, lots, present, quantity);
    if (!self || !_mounted() || !picked) {
        co_return;
    }
    if (isClearLot(*picked)) {
        line_trace::applyLot(_traceFor(serial), std::nullopt);
        _syncLines();
    } else {
        line_trace::PickedLot lot;
        lot.purchaseLineId = picked->purchaseLineId();
        lot.lotNumber = picked->lotNumber();
        lot.expiry = picked->expDate();
        lot.expired = picked->isExpired();
        line_trace::applyLot(_traceFor(serial), lot);
        _syncLines();
        if (const std::optional<QString> shortText =
                line_trace::lotShortText(lot.lotNumber, picked->qtyAvailable(), quantity)) {
            _toast(*shortText);
        }
    }
    co_await _stampTrace(serial);
}

// ---- serials ---------------------------------------------------------------------------------

bool InvoiceEditorScreen::_isSerialized(const RetailLine& line) const
{
    return line_trace::isSerialized(line, _serialVariations);
}

QWidget* InvoiceEditorScreen::_serialField(const RetailLine& line)
{
    if (!_isSerialized(line)) {
        return nullptr;
    }
    const qint64 serial = line.serial;
    if (!_serialTexts.contains(serial)) {
        _serialTexts.insert(serial, _traceFor(serial).serialText);
    }
    auto* field = new InvoiceSerialField(serial);
    ScreenRef self(this);
    connect(field, &InvoiceSerialField::edited, this, [self, serial](const QString& text) {
        if (self) {
            self->_serialEdited(serial, text);
        }
    });
    connect(field, &InvoiceSerialField::committed, this, [self, serial] {
        if (self && self->_mounted()) {
            self->_commitSerials(serial);
        }
    });
    connect(field, &InvoiceSerialField::focusChanged, this, [self, serial](bool in) {
        if (!self) {
            return;
        }
        if (in) {
            self->_serialFocus.insert(serial);
        } else {
            self->_serialFocus.remove(serial);
        }
    });
    field->show(_serialTexts.value(serial), line_trace::serialLook(_traceFor(serial), line.quantity));
    return field;
}

QWidget* InvoiceEditorScreen::_serialCell(const RetailLine& line, QWidget* present)
{
    if (!_isSerialized(line)) {
        return nullptr;
    }
    auto* field = qobject_cast<InvoiceSerialField*>(present);
    if (!field || field->lineSerial() != line.serial) {
        field = static_cast<InvoiceSerialField*>(_serialField(line));
    } else {
        field->show(_serialTexts.value(line.serial),
                    line_trace::serialLook(_traceFor(line.serial), line.quantity));
    }
    // The charge asks for the field of the line it stopped on.
    if (_serialFocus.contains(line.serial) && !field->field()->hasFocus()) {
        QPointer<QLineEdit> edit(field->field());
        QTimer::singleShot(0, edit, [edit] {
            if (edit) {
                edit->setFocus(Qt::OtherFocusReason);
                edit->selectAll();
            }
        });
    }
    return field;
}

void InvoiceEditorScreen::_serialEdited(qint64 serial, const QString& text)
{
    _serialTexts.insert(serial, text);
    line_trace::edited(_traceFor(serial), text);
    _syncLines();
}

QWidget* InvoiceEditorScreen::_itemCell(const RetailLine& line, QWidget*)
{
    QWidget* classChip = _lineClassChip(line);
    QWidget* strip = _lineTraceStrip(line);
    if (!classChip && !strip) {
        return nullptr;
    }
    auto* cell = new QWidget;
    cell->setObjectName(QStringLiteral("itemCell"));
    // The cell stands over the table's own text of the name.
    cell->setAutoFillBackground(true);
    auto* col = new QVBoxLayout(cell);
    col->setContentsMargins(4, 2, 4, 2);
    col->setSpacing(2);
    auto* name = new QLabel(line.name, cell);
    name->setObjectName(QStringLiteral("itemName"));
    // A double-click on the name still reaches the table (Product 360).
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    col->addWidget(name);
    auto* chips = new QHBoxLayout;
    chips->setSpacing(6);
    if (classChip) {
        chips->addWidget(classChip);
    }
    if (strip) {
        chips->addWidget(strip);
    }
    chips->addStretch(1);
    col->addLayout(chips);
    return cell;
}

QCoro::Task<void> InvoiceEditorScreen::_commitSerials(qint64 serial)
{
    if (!_traces.contains(serial) || !_serialTexts.contains(serial)) {
        co_return;
    }
    ScreenRef self(this);
    const QString text = _serialTexts.value(serial).trimmed();
    switch (line_trace::commitOf(_traces[serial], text)) {
    case line_trace::Commit::stampOnly:
        break;
    case line_trace::Commit::clear:
        line_trace::clearSerial(_traces[serial]);
        _syncLines();
        break;
    case line_trace::Commit::refuseSecond:
        line_trace::refuseSecond(_traces[serial], text);
        _syncLines();
        _snack(line_trace::refusedText(text, _traces[serial]), kRefusedRed, kRefusedMs);
        break;
    case line_trace::Commit::check: {
        LineTrace& trace = _traces[serial];
        trace.serialText = text;
        trace.serialStatus = QStringLiteral("checking");
        trace.serialMsg.clear();
        _syncLines();
        const std::optional<qint64> till =
            _locations ? std::optional<qint64>(_locations->tillLocationId) : std::nullopt;
        const std::optional<qint64> location =
            line_trace::serialLocation(lineLocationOf(_lineLocations, serial), till);
        const RetailResult<QJsonObject> result =
            co_await RetailApi::instance().serialAvailability(text, location);
        if (!self || !_mounted() || !_traces.contains(serial)) {
            co_return;
        }
        // An answer about text the user has since changed decides nothing.
        if (_traces[serial].serialText.trimmed() != text) {
            co_return;
        }
        std::optional<QJsonObject> answer;
        if (result.ok()) {
            answer = result.data().value_or(QJsonObject());
        }
        LineTrace& now = _traces[serial];
        line_trace::applyAnswer(now, text, answer);
        _syncLines();
        if (now.serialRejected()) {
            _snack(line_trace::refusedText(text, now), kRefusedRed, kRefusedMs);
        }
        break;
    }
    }
    co_await _stampTrace(serial);
}

QCoro::Task<void> InvoiceEditorScreen::_stampTrace(qint64 serial)
{
    if (!_isLive() || !_checkout || !_traces.contains(serial)) {
        co_return;
    }
    const std::optional<RetailLine> line = lineOf(_lines, serial);
    const bool tracked = line && _isSerialized(*line);
    const line_trace::Stamp stamp = line_trace::stampOf(_traces.value(serial), tracked);
    co_await _checkout->applyLineTrace(serial, stamp.lotNoLineId, stamp.warrantyId,
                                       stamp.writesNote, stamp.note);
}
