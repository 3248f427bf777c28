// The sales editor's settlement rail: totals, document tiles, settlement card, outputs on save
// and the action area.
#include "retail/sales/invoice_editor_screen.h"

#include <QFrame>
#include <QVBoxLayout>

QWidget* InvoiceEditorScreen::_rail()
{
    auto* f = new QFrame;
    f->setObjectName(QStringLiteral("settlementRail"));
    f->setFrameShape(QFrame::StyledPanel);
    new QVBoxLayout(f);
    return f;
}

void InvoiceEditorScreen::_syncRail() {}

QWidget* InvoiceEditorScreen::_grid(QList<QWidget*>, int, int) { return new QWidget; }

QWidget* InvoiceEditorScreen::_trow(const QString&, const QString&, std::optional<QColor>)
{
    return new QWidget;
}

QString InvoiceEditorScreen::_money(double) { return {}; }

QWidget* InvoiceEditorScreen::_docTile(const QString&, const QString&, std::function<void()>, bool,
                                       const QString&)
{
    return new QWidget;
}

QString InvoiceEditorScreen::_classLabel() const { return {}; }
QString InvoiceEditorScreen::_projectLabel() const { return {}; }
bool InvoiceEditorScreen::_shipmentRecorded() const { return false; }
QString InvoiceEditorScreen::_shippingTileValue() const { return {}; }
bool InvoiceEditorScreen::_nonPosting() const { return false; }

QWidget* InvoiceEditorScreen::_shareToggle(const QString&, bool, std::function<void(bool)>)
{
    return new QWidget;
}

QCoro::Task<void> InvoiceEditorScreen::_editDiscounts() { co_return; }
QCoro::Task<void> InvoiceEditorScreen::_editShipping() { co_return; }
QCoro::Task<void> InvoiceEditorScreen::_editPayTerm() { co_return; }
QCoro::Task<void> InvoiceEditorScreen::_editSaleNote() { co_return; }
QCoro::Task<void> InvoiceEditorScreen::_editProject() { co_return; }
QCoro::Task<void> InvoiceEditorScreen::_editClass() { co_return; }
QCoro::Task<void> InvoiceEditorScreen::_editQbTemplate() { co_return; }
QCoro::Task<void> InvoiceEditorScreen::_addTimeAndCosts() { co_return; }
void InvoiceEditorScreen::_syncQbTemplate() {}
QCoro::Task<void> InvoiceEditorScreen::_savePending() { co_return; }
QCoro::Task<void> InvoiceEditorScreen::_saveQuotation() { co_return; }
QCoro::Task<void> InvoiceEditorScreen::_saveSalesOrder() { co_return; }
QWidget* InvoiceEditorScreen::_saveAndNewButton() { return nullptr; }
QWidget* InvoiceEditorScreen::_duplicateButton() { return nullptr; }
QWidget* InvoiceEditorScreen::_attachButton() { return nullptr; }
QList<QWidget*> InvoiceEditorScreen::_editActionButtons() { return {}; }
QWidget* InvoiceEditorScreen::_fullWidth(QWidget* button) { return button; }
