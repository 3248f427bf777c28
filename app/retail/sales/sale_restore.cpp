// Putting a stored sale back into the live document.
#include "retail/sales/invoice_edit_loader.h"

SoldLinePrice SoldLinePrice::of(const QVariantMap& sellLine)
{
    Q_UNUSED(sellLine);
    return {};
}

std::optional<QString> documentNoteOf(const QVariantMap& sale)
{
    Q_UNUSED(sale);
    return std::nullopt;
}

QCoro::Task<QMap<qint64, QVariantMap>> restoreSellLines(QWidget* context, QVariantList sellLines)
{
    RestoredLines restored = co_await restoreSellLinesChecked(context, sellLines);
    QMap<qint64, QVariantMap> out = restored.soldLines;
    co_return out;
}

QCoro::Task<RestoredLines> restoreSellLinesChecked(QWidget* context, QVariantList sellLines)
{
    Q_UNUSED(context);
    Q_UNUSED(sellLines);
    RestoredLines none;
    none.refusal = RestoreRefusal::NoLines;
    co_return none;
}

QCoro::Task<void> restoreLineTax(RetailCheckout* checkout, qint64 serial, QVariantMap sellLine)
{
    Q_UNUSED(checkout);
    Q_UNUSED(serial);
    Q_UNUSED(sellLine);
    co_return;
}

QCoro::Task<bool> _verifyRestoredPrices(RetailCheckout* checkout,
                                        QMap<qint64, QVariantMap> soldLines)
{
    Q_UNUSED(checkout);
    co_return soldLines.isEmpty();
}

QCoro::Task<bool> _verifyRestoredQuantities(RetailCheckout* checkout,
                                            QMap<qint64, QVariantMap> soldLines)
{
    Q_UNUSED(checkout);
    co_return soldLines.isEmpty();
}

QCoro::Task<double> restoreDocumentMoney(QVariantMap sale, QVariantList sellLines,
                                         bool includeShipping)
{
    Q_UNUSED(sale);
    Q_UNUSED(sellLines);
    Q_UNUSED(includeShipping);
    co_return 0.0;
}
