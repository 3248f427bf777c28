/*
 * Loads one purchase by its id and hands it to `openPurchase`, showing a spinner, an error card or
 * an "is open" note meanwhile. The constructor starts `_load` through `runLoad`, and the retry and
 * "Open again" buttons start it the same way. `_load` sets the state fields and then calls
 * `build`, which picks the body from them. When the document lands on top of this page in the
 * drill stack, the loader takes its own page out from under it.
 */
#include "retail/purchases/purchase_drill_loader.h"

#include "diagnostics/safe_run.h"
#include "retail/inventory/product_list_screen.h"
#include "retail/nav/retail_nav.h"
#include "retail/purchases/purchase_open.h"
#include "retail/services/retail_api.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"

#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// The pointer is a parameter, so the coroutine keeps its own copy and does not depend on the
// captures of the lambda that started it. A loader destroyed before the start is skipped.
QCoro::Task<void> runLoad(QPointer<PurchaseDrillLoader> loader)
{
    if (loader) {
        co_await loader->_load();
    }
}

} // namespace

PurchaseDrillLoader::PurchaseDrillLoader(qint64 transactionId, QWidget* parent)
    : QWidget(parent), m_transactionId(transactionId)
{
    setObjectName(QStringLiteral("PurchaseDrillLoader"));
    m_slot = new QVBoxLayout(this);
    m_slot->setContentsMargins(24, 20, 24, 16);
    build();
    QPointer<PurchaseDrillLoader> self(this);
    diagnostics::safeRun([self] { return runLoad(self); });
}

QCoro::Task<void> PurchaseDrillLoader::_load()
{
    QPointer<PurchaseDrillLoader> self(this);
    m_loading = true;
    m_error.reset();
    build();
    const qint64 id = m_transactionId;
    const RetailResult<QJsonObject> r = co_await RetailApi::instance().purchaseById(id);
    // The widget can be closed while the request runs, so members are reached through `self` from
    // here on.
    if (!self) {
        co_return;
    }
    self->m_loading = false;
    // An answer that succeeds but holds no purchase is an error too, with its own text.
    if (!r.ok() || !r.data() || r.data()->isEmpty()) {
        self->m_error =
            r.ok() ? QStringLiteral("That bill could not be found.") : r.msg().value_or(QString());
        self->build();
        co_return;
    }
    const QVariantMap document = r.data()->toVariantMap();
    const QString ref = document.value(QStringLiteral("ref_no")).toString().trimmed();
    self->m_opened = ref.isEmpty() ? QStringLiteral("Purchase") : QStringLiteral("Purchase ") + ref;
    self->build();

    RetailNavState* nav = RetailNavScope::maybeOf(self);
    // Guarded separately, because opening the document can destroy this loader while the
    // navigation lives on.
    const QPointer<RetailNavState> navigation(nav);
    // This page is the top one while it is shown.
    const RetailDrillPage mine = nav && self->isVisible() ? nav->topDrill() : RetailDrillPage();
    const qsizetype depth = nav ? nav->drill().size() : 0;
    QWidget* context = self;
    const std::optional<QVariantMap> tx = document;
    const std::optional<qint64> txId = id;
    co_await purchase_open::openPurchase(context, tx, txId, nav);
    // Below a depth of 2 there is no page under this one to go back to, and the index passed to
    // `popDrillTo` would be negative.
    if (!navigation || mine.isNull() || depth < 2) {
        co_return;
    }
    const QList<RetailDrillPage> pages = navigation->drill();
    // With pages [list, loader] the depth is 2. If opening makes it [list, loader, document], the
    // size is 3 and page 1 is still this one, so the stack is cut back to index 0 and the document
    // pushed again. Any other shape means it opened elsewhere, and the stack is left alone.
    if (pages.size() == depth + 1 && pages.at(depth - 1) == mine) {
        // The document opened on top of this page: Back from it goes to the line it came from,
        // not to this loader.
        const RetailDrillPage opened = pages.last();
        navigation->popDrillTo(int(depth) - 2);
        navigation->pushDrill(opened);
    }
}

void PurchaseDrillLoader::build()
{
    QWidget* next = nullptr;
    if (m_loading) {
        next = catalogueSpinner(QStringLiteral("pdl"));
    } else if (m_error) {
        QPointer<PurchaseDrillLoader> self(this);
        next = catalogueReadFailedCard(
            *m_error, [self] { diagnostics::safeRun([self] { return runLoad(self); }); },
            QStringLiteral("pdl"), QStringLiteral("Could not open the bill."));
    } else {
        // Shown when coming back here from a document that opened elsewhere (the editor).
        auto* box = new QWidget;
        auto* v = new QVBoxLayout(box);
        auto* line = new QLabel(m_opened + QStringLiteral(" is open."));
        line->setObjectName(QStringLiteral("pdl-opened"));
        line->setStyleSheet(QStringLiteral("color:%1;").arg(r_kit::mutedText().name()));
        v->addWidget(line, 0, Qt::AlignCenter);
        QPointer<PurchaseDrillLoader> self(this);
        auto* again = new RButton(
            QStringLiteral("Open again"),
            [self] { diagnostics::safeRun([self] { return runLoad(self); }); },
            RButton::Options{.icon = QStringLiteral("refresh")});
        again->setObjectName(QStringLiteral("pdl-again"));
        v->addWidget(again, 0, Qt::AlignCenter);
        v->addStretch(1);
        next = box;
    }
    replaceCatalogueSlot(m_slot, m_body, next);
}
