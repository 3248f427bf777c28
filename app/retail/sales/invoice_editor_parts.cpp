// Where the editor's frame meets the parts that live in files of their own: the correction
// band and header card, the search card, the line table, the settlement rail, the correction
// figures and the memorize form.
#include "retail/sales/invoice_editor_screen.h"

#include "retail/sales/retail_checkout.h"
#include "retail/widgets/document_stamp.h"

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
    return placeFor(QStringLiteral("editorEditBand"));
}

QWidget* InvoiceEditorScreen::_headerPart()
{
    return placeFor(QStringLiteral("editorHeaderBlocks"));
}

QWidget* InvoiceEditorScreen::_searchPart()
{
    auto* card = placeFor(QStringLiteral("editorSearchCard"));
    auto* col = new QVBoxLayout(card);
    m_searchBox = new QLineEdit;
    m_searchBox->setObjectName(QStringLiteral("retail_item_search"));
    m_searchBox->setPlaceholderText(
        QStringLiteral("Scan barcode or type item name / SKU — Enter adds the line"));
    col->addWidget(m_searchBox);
    return card;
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
    _syncLines();
}

void InvoiceEditorScreen::_fillUnderLines(qint64 transactionId)
{
    m_underLinesLayout->addWidget(new DocumentStamp(transactionId));
}

void InvoiceEditorScreen::_startCatalogue() {}

void InvoiceEditorScreen::_focusScanBar()
{
    if (m_gone || !m_searchBox) {
        return;
    }
    m_searchBox->setFocus(Qt::ShortcutFocusReason);
    m_searchBox->selectAll();
}

double InvoiceEditorScreen::_moneyDeltaPart() const
{
    return 0;
}

void InvoiceEditorScreen::_chargeEditPart(const QString& mode)
{
    Q_UNUSED(mode);
}

void InvoiceEditorScreen::_memorizePart(const QString& kind, qint64 transactionId,
                                        const QString& name)
{
    Q_UNUSED(kind);
    Q_UNUSED(transactionId);
    Q_UNUSED(name);
}

void InvoiceEditorScreen::_refreshEditPaymentsPart() {}
