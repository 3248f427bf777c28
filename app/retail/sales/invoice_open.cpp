#include "retail/sales/invoice_open.h"

#include "retail/nav/plain_target_page.h"
#include "retail/nav/retail_nav.h"

#include <QString>

namespace {

DocumentOpener& documentOpener()
{
    static DocumentOpener opener;
    return opener;
}

} // namespace

void setDocumentOpener(DocumentOpener opener)
{
    documentOpener() = std::move(opener);
}

void openDocument(QWidget* context, qint64 documentId, RetailNavState* nav)
{
    if (documentId <= 0) {
        return;
    }
    if (!nav && context) {
        nav = RetailNavScope::maybeOf(context);
    }
    if (const DocumentOpener& opener = documentOpener()) {
        opener(context, documentId, nav);
        return;
    }
    showPlainTargetPage(context, QStringLiteral("Document #") + QString::number(documentId),
                        QStringLiteral("Transaction ") + QString::number(documentId) +
                            QStringLiteral(" of the books opens here once its screen is in place."),
                        nav);
}

bool isRepeatOpen(qint64 id, const QDateTime& now)
{
    (void)id, (void)now;
    return false;
}

void resetOpenGuard() {}

QCoro::Task<void> openDocumentFlow(QPointer<QWidget> context, qint64 documentId,
                                   RetailNavState* nav, NavWhenFound navWhenFound)
{
    (void)context, (void)documentId, (void)nav, (void)navWhenFound;
    co_return;
}

QCoro::Task<void> openInvoice(QPointer<QWidget> context, RetailNavState* nav,
                              std::optional<qint64> transactionId, std::optional<QJsonObject> tx)
{
    (void)context, (void)nav, (void)transactionId, (void)tx;
    co_return;
}

void installSalesDocumentOpeners() {}
