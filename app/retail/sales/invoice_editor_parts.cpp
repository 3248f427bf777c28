// Where the editor's frame meets the parts that live in files of their own: the correction
// band and header card, the search card, the line table, the settlement rail, the correction
// figures and the memorize form.
#include "retail/sales/invoice_editor_screen.h"

#include "retail/sales/retail_checkout.h"
#include "retail/widgets/document_stamp.h"
#include "retail/widgets/memorize.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A framed place for a part of the screen that is not on it yet.
QWidget* placeFor(const QString& name)
{
    auto* f = new QFrame;
    f->setObjectName(name);
    f->setFrameShape(QFrame::StyledPanel);
    f->setMinimumHeight(40);
    return f;
}

} // namespace

QWidget* InvoiceEditorScreen::_editBandPart()
{
    return _editHeaderBand();
}

QWidget* InvoiceEditorScreen::_headerPart()
{
    return _headerBlocks();
}

QWidget* InvoiceEditorScreen::_searchPart()
{
    return _searchCard();
}

QWidget* InvoiceEditorScreen::_tablePart()
{
    return _lineTable();
}

// The settlement rail; its totals and buttons come with the rail's own screen part and are
// drawn disabled until then.
QWidget* InvoiceEditorScreen::_railPart()
{
    auto* rail = placeFor(QStringLiteral("settlementRail"));
    auto* col = new QVBoxLayout(rail);
    auto* charge = new QPushButton(QStringLiteral("Charge"));
    charge->setEnabled(false);
    col->addStretch(1);
    col->addWidget(charge);
    return rail;
}

void InvoiceEditorScreen::_syncParts()
{
    _syncHeader();
    if (_checkout->editingInvoice()) {
        _syncEditBand();
    }
    _syncSearch();
    _syncLines();
}

void InvoiceEditorScreen::_fillUnderLines(qint64 transactionId)
{
    m_underLinesLayout->addWidget(new DocumentStamp(transactionId));
}

void InvoiceEditorScreen::_startCatalogue()
{
    _loadCatalog();
}

void InvoiceEditorScreen::_focusScanBar()
{
    QLineEdit* field = m_gone ? nullptr : _searchField();
    if (!field) {
        return;
    }
    field->setFocus(Qt::ShortcutFocusReason);
    field->selectAll();
}

double InvoiceEditorScreen::_moneyDeltaPart() const
{
    return _editMoneyDelta();
}

void InvoiceEditorScreen::_chargeEditPart(const QString& mode)
{
    _chargeEdit(mode);
}

void InvoiceEditorScreen::_memorizePart(const QString& kind, qint64 transactionId,
                                        const QString& name)
{
    memorize::memorizeForm(QPointer<QWidget>(this), kind, transactionId, name);
}

void InvoiceEditorScreen::_refreshEditPaymentsPart() {}
