/*
 * Takes a books transaction id to a screen. A request enters through `openDocument`, which hands
 * over to the installed opener; the sales opener runs `openDocumentFlow`, where a repeat guard
 * drops double clicks before the document is fetched and dispatched on its type. Sales and credit
 * notes continue into `openInvoice`, which chooses between the correction sub-tab, a read-only
 * drill page and a separate window. Opener, edit loader and guard are process-wide state. The
 * fetches suspend, and the calling screen or its navigation can be destroyed meanwhile, so
 * `QPointer`s are tested after a wait before those objects are used.
 */
#include "retail/sales/invoice_open.h"

#include "diagnostics/safe_run.h"
#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/nav/plain_target_page.h"
#include "retail/nav/retail_nav.h"
#include "retail/sales/invoice_edit_loader.h"
#include "retail/sales/invoice_read_view.h"
#include "retail/services/books_access.h"
#include "retail/services/retail_api.h"
#include "retail/services/tax_values.h"
#include "retail/theme/retail_theme.h"
#include "widgets/overlay_layer.h"

#include <QJsonArray>
#include <QLabel>
#include <QString>
#include <QVBoxLayout>

namespace {

// The text of a backend value ("" for none, a list or a map).
QString textIn(const QJsonValue& v)
{
    return taxvalues::textOf(v).value_or(QString());
}

// A function-local static is built on first use, so an opener can be installed at any point of
// startup. The returned reference lets the setter overwrite the stored function in place.
DocumentOpener& documentOpener()
{
    static DocumentOpener opener;
    return opener;
}

InvoiceEditLoader& editLoader()
{
    static InvoiceEditLoader loader;
    return loader;
}

// The repeat guard. The open running now, and the last one that finished and when.
struct OpenGuard {
    // Set for the whole run of an open, including its waits. While empty it compares unequal to
    // any id, so nothing counts as running.
    std::optional<qint64> openingId;
    std::optional<qint64> lastOpenedId;
    QDateTime lastOpenedAt = QDateTime::fromMSecsSinceEpoch(0);
};

OpenGuard& guard()
{
    static OpenGuard g;
    return g;
}

QDateTime now()
{
    // Time comes from the platform clock, so the repeat window follows whatever clock the platform
    // services supply rather than reading the system time directly.
    return QDateTime::fromMSecsSinceEpoch(platform::clock().nowMs());
}

const QString kNoRow = QStringLiteral("That row has no document to open.");
const QString kNotFound = QStringLiteral("That invoice could not be found.");

void showError(const QPointer<QWidget>& context, const QString& text)
{
    // The pointer turns null when its widget is destroyed, so callers may report an error after a
    // wait without testing the widget first; the message is then dropped.
    if (context) {
        showSnackBar(context, text, std::chrono::seconds(4), RetailTheme::error());
    }
}



// The first key that is present and not null decides, even when its text is empty: a document with
// an empty `invoice_no` gives "" and `ref_no` is not consulted.
QString referenceOf(const QJsonObject& doc)
{
    for (const char* key : {"invoice_no", "ref_no"}) {
        const QJsonValue v = doc.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isNull()) {
            return textIn(v);
        }
    }
    return {};
}

QString titled(const QString& noun, const QString& number)
{
    // "Invoice" with " 1042 " gives "Invoice 1042"; a blank number gives just "Invoice", without a
    // trailing space.
    const QString n = number.trimmed();
    return n.isEmpty() ? noun : noun + QLatin1Char(' ') + n;
}

void pushInvoicePage(RetailNavState* nav, const QJsonObject& tx, const QString& number)
{
    // The edit action fires long after this function has returned, when the navigation may be
    // gone, so the callbacks hold a guarded pointer. The sale is captured by value because the
    // page is built from it later.
    QPointer<RetailNavState> navGuard(nav);
    nav->pushDrill(RetailDrillPage(titled(QStringLiteral("Invoice"), number), [tx, navGuard] {
        return new InvoiceReadView(tx, [navGuard](const QString& action) {
            if (action == QStringLiteral("edit") && navGuard) {
                navGuard->goRemembering(RetailModule::sales, QStringLiteral("edit_invoice"));
            }
        });
    }));
}

// The screens of other areas that are not in place yet open as a plain page naming them.
void openPlain(QWidget* context, RetailNavState* nav, const QString& title)
{
    showPlainTargetPage(context, title,
                        title + QStringLiteral(" opens here once its screen is in place."), nav);
}

QCoro::Task<void> openExpense(QPointer<QWidget> context, qint64 id, RetailNavState* nav,
                              bool asRefund)
{
    const RetailResult<QJsonObject> r = co_await RetailApi::instance().expense(id);
    if (!context) {
        co_return;
    }
    const QJsonObject expense = r.data().value_or(QJsonObject());
    // A successful answer without any fields is treated like a failed one, so no page opens for an
    // empty expense.
    if (!r.ok() || expense.isEmpty()) {
        showError(context, r.msg().value_or(QStringLiteral("That expense could not be loaded.")));
        co_return;
    }
    if (!nav) {
        nav = RetailNavScope::maybeOf(context);
    }
    // With no navigation given and none around the screen there is nowhere to drill into, and the
    // open ends without a message.
    if (!nav) {
        co_return;
    }
    const QString title = titled(QStringLiteral("Expense"), textIn(expense.value(QStringLiteral("ref_no"))));
    const QString line = (asRefund ? QStringLiteral("This expense refund")
                                   : QStringLiteral("This expense")) +
                         QStringLiteral(" opens in the expense editor once it is in place.");
    // The builder owns copies of both texts, since it can run after this coroutine and its locals
    // have ended.
    nav->pushDrill(RetailDrillPage(
        title,
        [title, line] {
            auto* page = new QWidget;
            page->setObjectName(QStringLiteral("expense-page"));
            auto* col = new QVBoxLayout(page);
            auto* heading = new QLabel(title);
            heading->setStyleSheet(QStringLiteral("font-size:18px;font-weight:700;"));
            col->addWidget(heading);
            col->addWidget(new QLabel(line));
            col->addStretch(1);
            return page;
        },
        QStringLiteral("page:expenses")));
}

QCoro::Task<void> dispatchDocument(QPointer<QWidget> context, qint64 id, RetailNavState* nav,
                                   NavWhenFound navWhenFound)
{
    // The lookup has to come before the fetch, while the calling screen is still known to exist.
    if (!nav && context) {
        nav = RetailNavScope::maybeOf(context);
    }
    // The window that shows the snack bars, which may outlive the calling screen.
    const QPointer<QWidget> host = context ? context->window() : nullptr;
    const QPointer<RetailNavState> navGuard(nav);
    const RetailResult<QJsonObject> r = co_await RetailApi::instance().documentById(id);
    // `nav` serves here only as a record that there was a navigation to begin with. Testing the
    // guard alone would also stop callers that never had one, and those may still open a window of
    // their own.
    if (nav && !navGuard) {
        co_return; // the navigation it was to open in is gone
    }
    // The calling screen is gone, so the message goes to its former window. If that has closed
    // too, `showError` does nothing.
    if (!context) {
        showError(host, QStringLiteral("That document could not be opened — the screen it was "
                                       "opened from closed first."));
        co_return;
    }
    if (!r.ok()) {
        showError(context, r.msg().value_or(QStringLiteral("That document could not be opened.")));
        co_return;
    }
    // A successful answer without data becomes an empty object. Its type is then "", which ends in
    // the last branch with "A document has no screen to open yet."
    const QJsonObject doc = r.data().value_or(QJsonObject());
    const QJsonValue typeValue = doc.value(QStringLiteral("type"));
    const QString type = textIn(typeValue);
    // Asked only after the fetch succeeded, so a caller that switches module does not do so for a
    // document that cannot be loaded. Its answer replaces `nav`, and null stops the open silently.
    if (navWhenFound) {
        nav = navWhenFound(type);
        if (!nav) {
            co_return;
        }
    }
    const QString ref = referenceOf(doc);
    if (type == QStringLiteral("sell") || type == QStringLiteral("sell_return")) {
        // The fetched document is passed on as the sale, so `openInvoice` fetches again only when
        // `sell_lines` is not an array, and then takes the id from the document itself.
        const std::optional<qint64> noId;
        const std::optional<QJsonObject> sale = doc;
        co_await openInvoice(context, nav, noId, sale);
    } else if (type == QStringLiteral("purchase") || type == QStringLiteral("purchase_order")) {
        openPlain(context, nav, titled(type == QStringLiteral("purchase") ? QStringLiteral("Purchase")
                                                                           : QStringLiteral("Purchase order"),
                                       ref));
    } else if (type == QStringLiteral("purchase_return")) {
        openPlain(context, nav, titled(QStringLiteral("Debit note"), ref));
    } else if (type == QStringLiteral("stock_adjustment") || type == QStringLiteral("opening_stock")) {
        openPlain(context, nav, titled(QStringLiteral("Stock adjustment"), ref));
    } else if (type == QStringLiteral("journal_entry")) {
        // The page names the journal by its mapping id, which is separate from the id of the
        // transaction that was opened.
        const std::optional<qint64> journal = taxvalues::idOf(doc.value(QStringLiteral("journal_mapping_id")));
        if (!journal) {
            showSnackBar(context, QStringLiteral("That General Journal line has no journal behind it."),
                         std::chrono::seconds(4));
            co_return;
        }
        openPlain(context, nav, QStringLiteral("Journal entry ") + QString::number(*journal));
    } else if (type == QStringLiteral("expense") || type == QStringLiteral("expense_refund")) {
        const bool asRefund = type == QStringLiteral("expense_refund");
        // The expense is fetched anew by the same id, through its own endpoint; from `doc` only
        // the type is used, to word the page as an expense or a refund.
        co_await openExpense(context, id, nav, asRefund);
    } else {
        // An unlisted type is named as it came: "payroll" gives "A payroll has no screen to open
        // yet."
        showError(context, QStringLiteral("A ") + (type.isEmpty() ? QStringLiteral("document") : type) +
                               QStringLiteral(" has no screen to open yet."));
    }
}

} // namespace

void setDocumentOpener(DocumentOpener opener)
{
    documentOpener() = std::move(opener);
}

void setInvoiceEditLoader(InvoiceEditLoader loader)
{
    editLoader() = std::move(loader);
}

// An installed loader receives the sale as a JSON object. Without one, the default loader gets the
// same sale converted to a `QVariantMap`. Either way the result tells `openInvoice` whether the
// correction screen can be shown.
QCoro::Task<bool> loadInvoiceThroughEditLoader(QWidget* context, QJsonObject sale)
{
    if (const InvoiceEditLoader& loader = editLoader()) {
        const bool loaded = co_await loader(context, sale);
        co_return loaded;
    }
    const QVariantMap map = sale.toVariantMap();
    const bool loaded = co_await loadInvoiceForEditing(context, map);
    co_return loaded;
}

void openDocument(QWidget* context, qint64 documentId, RetailNavState* nav)
{
    // Ids start at 1 here; zero or a negative id is ignored without a message.
    if (documentId <= 0) {
        return;
    }
    if (!nav && context) {
        nav = RetailNavScope::maybeOf(context);
    }
    // The opener is called and not waited for. The sales opener starts a coroutine, so this
    // function can return before any page is visible.
    if (const DocumentOpener& opener = documentOpener()) {
        opener(context, documentId, nav);
        return;
    }
    showPlainTargetPage(context, QStringLiteral("Document #") + QString::number(documentId),
                        QStringLiteral("Transaction ") + QString::number(documentId) +
                            QStringLiteral(" of the books opens here once its screen is in place."),
                        nav);
}

bool isRepeatOpen(qint64 id, const QDateTime& at)
{
    const OpenGuard& g = guard();
    // Covers a second click while the first open is still fetching, however long that takes.
    if (g.openingId == id) {
        return true;
    }
    // Only the latest finished open is remembered, so opening another document in between lets the
    // first one open again at once. The limit is exclusive: 1199 ms after the finish is still a
    // repeat, 1200 ms is not.
    return g.lastOpenedId == id && g.lastOpenedAt.msecsTo(at) < 1200;
}

void resetOpenGuard()
{
    guard() = OpenGuard{};
}

QCoro::Task<void> openDocumentFlow(QPointer<QWidget> context, qint64 documentId,
                                   RetailNavState* nav, NavWhenFound navWhenFound)
{
    // There is no wait between this test and the marking below, so a second click cannot slip in
    // between. A refused click leaves before `Finish` exists and therefore does not extend the 1.2
    // s window.
    if (isRepeatOpen(documentId, now())) {
        co_return;
    }
    guard().openingId = documentId;
    // Whether the open finishes or fails, the guard records when it ended.
    struct Finish {
        qint64 id;
        // Being a destructor, this runs on each way out of the coroutine, an exception included.
        // Without it an open that failed would leave `openingId` set and block that document from
        // then on.
        ~Finish()
        {
            OpenGuard& g = guard();
            g.openingId.reset();
            g.lastOpenedId = id;
            g.lastOpenedAt = now();
        }
    } finish{documentId};
    // Waiting here keeps `finish` alive through the fetch, the dispatch and the loading for
    // correction, so the guard covers all of them.
    co_await dispatchDocument(context, documentId, nav, std::move(navWhenFound));
}

QCoro::Task<void> openInvoice(QPointer<QWidget> context, RetailNavState* nav,
                              std::optional<qint64> transactionId, std::optional<QJsonObject> given)
{
    if (!nav && context) {
        nav = RetailNavScope::maybeOf(context);
    }
    QJsonObject tx = given.value_or(QJsonObject());
    // A sale counts as full once `sell_lines` is an array, even an empty one. Anything less, such
    // as a list row, is only a source for the id.
    if (!given || !tx.value(QStringLiteral("sell_lines")).isArray()) {
        std::optional<qint64> id = transactionId;
        // An explicit `transactionId` wins over the id inside the given row.
        if (!id && given) {
            id = taxvalues::idOf(tx.value(QStringLiteral("id")));
        }
        if (!id) {
            showError(context, kNoRow);
            co_return;
        }
        const QPointer<RetailNavState> navBefore(nav);
        const RetailResult<QJsonObject> r = co_await RetailApi::instance().sellById(*id);
        // The screen must have survived the fetch, and so must the navigation if there was one;
        // otherwise the open ends silently.
        if (!context || (nav && !navBefore)) {
            co_return;
        }
        if (!r.ok()) {
            showError(context, r.msg().value_or(kNotFound));
            co_return;
        }
        if (r.data().value_or(QJsonObject()).isEmpty()) {
            showError(context, kNotFound);
            co_return;
        }
        // The emptiness test above has already ruled out missing data, so the dereference has a
        // value.
        tx = *r.data();
    }
    // A sale without a type is taken as an ordinary invoice. Below, only "sell_return" is treated
    // differently.
    const QString type = tx.contains(QStringLiteral("type")) ? textIn(tx.value(QStringLiteral("type")))
                                                              : QStringLiteral("sell");
    const QString number = referenceOf(tx);
    const bool creditNote = type == QStringLiteral("sell_return");
    // This branch comes before the correction check: without a navigation there is no sub-tab to
    // go to, so even a final invoice opens read-only, with no action callback.
    if (!nav) {
        // No back-office navigation around the caller: the view opens as a page of its own.
        auto* page = new InvoiceReadView(tx, {}, context ? context->window() : nullptr);
        // The caller's window is the parent, so without this flag the view would be embedded in it
        // rather than stand as a window. Delete-on-close then frees the view when the user closes
        // it.
        page->setWindowFlag(Qt::Window);
        page->setAttribute(Qt::WA_DeleteOnClose);
        page->setWindowTitle(titled(creditNote ? QStringLiteral("Credit note") : QStringLiteral("Invoice"),
                                    number));
        page->show();
        co_return;
    }
    // Credit notes leave here, before the rights check, and so never reach the correction sub-tab.
    if (creditNote) {
        nav->pushDrill(RetailDrillPage(titled(QStringLiteral("Credit note"), number),
                                       [tx] { return new InvoiceReadView(tx); }));
        co_return;
    }
    const QPointer<RetailNavState> navGuard(nav);
    const QJsonValue lines = tx.value(QStringLiteral("sell_lines"));
    // Three conditions must hold together: status "final", not suspended, and at least one line. A
    // draft or a sale with an empty line list goes straight to the read-only page.
    const bool correctable = textIn(tx.value(QStringLiteral("status"))) == QStringLiteral("final") &&
                             textIn(tx.value(QStringLiteral("is_suspend"))) != QStringLiteral("1") &&
                             lines.isArray() && !lines.toArray().isEmpty();
    if (correctable) {
        const RetailModule module = RetailModule::sales;
        const QString subTab = QStringLiteral("invoices");
        const QString action = QStringLiteral("edit");
        const QString posKey = QStringLiteral("pos.retail_edit_invoice");
        const bool allowed =
            co_await BooksAccess::instance().canActOrLegacy(module, subTab, action, posKey);
        // Both waits in this block are followed by the same test, because the user can leave the
        // screen during either one.
        if (!context || !navGuard) {
            co_return;
        }
        // Without the right, control drops through to the read-only page and no message is shown.
        if (allowed) {
            QWidget* on = context.data();
            const bool loaded = co_await loadInvoiceThroughEditLoader(on, tx);
            if (!context || !navGuard) {
                co_return;
            }
            // The sub-tab is entered only after the loader has reported success, so it is not
            // shown for an invoice that failed to load.
            if (loaded) {
                navGuard->goRemembering(RetailModule::sales, QStringLiteral("edit_invoice"));
                co_return;
            }
            // A failed load explains itself and then continues to the read-only page below, so the
            // user still sees the invoice.
            showError(context, QStringLiteral("Invoice ") + number +
                                   QStringLiteral(" could not be loaded for editing — its lines "
                                                  "cannot be restored at their sold prices on "
                                                  "this till. Showing it read-only instead."));
        }
    }
    if (navGuard) {
        pushInvoicePage(navGuard, tx, number);
    }
}

void installSalesDocumentOpeners()
{
    // The raw widget pointer is wrapped before the asynchronous flow starts, so the flow can
    // notice when the screen closes. The empty last argument keeps the navigation that
    // `openDocument` resolved.
    setDocumentOpener([](QWidget* context, qint64 id, RetailNavState* nav) {
        QPointer<QWidget> ctx(context);
        diagnostics::safeRun([ctx, id, nav] { return openDocumentFlow(ctx, id, nav, {}); });
    });
    // A payment row keeps its receipt opener: the "Receipt" page stands until the receipt screen
    // itself is built.
}
