// Where the editor's frame meets the parts that live in files of their own: the correction
// band and header card, the search card, the line table, the settlement rail, the correction
// figures and the memorize form.
#include "retail/sales/invoice_editor_screen.h"

#include "retail/sales/retail_checkout.h"
#include "retail/widgets/document_stamp.h"
#include "retail/widgets/memorize.h"

#include <QLineEdit>
#include <QVBoxLayout>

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

QWidget* InvoiceEditorScreen::_railPart()
{
    return _rail();
}

void InvoiceEditorScreen::_syncParts()
{
    _syncHeader();
    if (_checkout->editingInvoice()) {
        _syncEditBand();
    }
    _syncSearch();
    _syncLines();
    _syncRail();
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

void InvoiceEditorScreen::_refreshEditPaymentsPart()
{
    _refreshEditPayments();
}
