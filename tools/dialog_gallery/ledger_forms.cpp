#include "ledger_forms.h"

#include "back_office_forms.h"

#include "books_backend/books_backend.h"
#include "retail/accounting/account_form_dialog.h"
#include "retail/accounting/ledger_health.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

// The envelope of a successful answer: the payload goes under `data`, beside a `success` flag.
QJsonObject ok(const QJsonValue& data)
{
    return QJsonObject{{"success", true}, {"data", data}};
}

QJsonObject named(int id, const QString& name)
{
    return QJsonObject{{"id", id}, {"name", name}};
}

// The stand-in's answers the pictures need, whatever its own books hold.
void answerForms(books::BooksBackend& backend)
{
    backend.setAnswer(QStringLiteral("accounting/currencies"),
                      books::Answer::json(200, ok(QJsonObject{{"home", "USD"},
                                                              {"active", QJsonArray{"USD", "EUR"}}})));
    // The form pictures refer to these ids, so sub-type 1, detail type 100 and parent 7 have to
    // stay in the lists when they are edited.
    backend.setAnswer(
        QStringLiteral("accounting/account-types"),
        books::Answer::json(
            200, ok(QJsonObject{
                     {"sub_types", QJsonArray{named(1, "cash_and_cash_equivalents"),
                                              named(2, "accounts_receivable")}},
                     {"detail_types", QJsonArray{named(100, "bank_accounts"),
                                                 named(101, "cash_on_hand")}},
                     {"parents", QJsonArray{named(7, "Checking"), named(9, "Savings")}}})));
}

// Opens the form for `existing`, or for a new account when it is nullopt, lets `fill` work on it
// and saves the page. Answers false, with no picture written, when no form is found after the
// first wait.
bool grabForm(const QString& folder, const QString& name, std::optional<QJsonObject> existing,
              const std::function<void(AccountFormDialog*)>& fill)
{
    const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
    showAccountForm(page.get(), existing, QStringLiteral("asset")).then([](AccountFormResult) {});
    // The form is looked up only after the loop has run, which gives the dialog time to appear and
    // its lists time to be fetched.
    gallery_forms::settle(400);
    AccountFormDialog* form = page->findChild<AccountFormDialog*>();
    if (form == nullptr) {
        return false;
    }
    fill(form);
    gallery_forms::settle(400);
    const bool saved =
        page->grab().save(QDir(folder).filePath(QStringLiteral("ledger_%1.png").arg(name)));
    OverlayLayer::of(page.get())->closeAll();
    QApplication::processEvents();
    return saved;
}

bool grabBanner(const QString& folder, const QString& name, books::BooksBackend& backend,
                const QJsonObject& health, bool expand)
{
    backend.setAnswer(QStringLiteral("accounting/health"),
                      books::Answer::json(200, ok(health)));
    // Cleared once the new answer is in place and before the banner exists, so the banner reads
    // this picture's health and not that of the one before.
    LedgerHealthService::clear();
    const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage(false);
    page->resize(900, 220);
    QVBoxLayout* col = gallery_forms::column(page.get());
    auto* title = new QLabel(QStringLiteral("Trial Balance"));
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 600;"));
    col->addWidget(title);
    auto* banner = new LedgerHealthBanner;
    col->addWidget(banner);
    col->addStretch(1);
    gallery_forms::settle(400);
    if (expand) {
        // A left press near the banner's top left corner, in its own coordinates, stands in for
        // the user's click. sendEvent delivers it at once and takes no ownership, so the event can
        // live on the stack.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(banner, &press);
        gallery_forms::settle(100);
    }
    return page->grab().save(QDir(folder).filePath(QStringLiteral("ledger_%1.png").arg(name)));
}

} // namespace

int renderLedgerForms(const QString& folder)
{
    books::BooksBackend backend;
    if (backend.start() == 0) {
        // Two forms and two banners: all four pictures count as failed.
        return 4;
    }
    gallery_forms::signInTo(backend);
    answerForms(backend);
    int failures = 0;
    failures += !grabForm(folder, QStringLiteral("account_new"), std::nullopt,
                          [](AccountFormDialog* form) {
                              form->nameField()->setText(QStringLiteral("Euro account"));
                              // Sub-type 1 is cash_and_cash_equivalents in the fixed account
                              // types, so the form must have fetched them before this runs.
                              form->chooseSubType(1);
                              form->amountField()->setText(QStringLiteral("1250.00"));
                          });
    // Its ids resolve against the fixed answers: sub-type 1 is cash_and_cash_equivalents, detail
    // type 100 is bank_accounts and parent 7 is Checking. The account's own id, 9, is in the list
    // of parents as well.
    const QJsonObject savings{{"id", 9},
                              {"name", "Savings"},
                              {"gl_code", "1010"},
                              {"account_primary_type", "asset"},
                              {"account_sub_type_id", 1},
                              {"detail_type_id", 100},
                              {"parent_account_id", 7},
                              {"description", "Rainy-day reserve"}};
    failures += !grabForm(folder, QStringLiteral("account_edit"), savings,
                          [](AccountFormDialog*) {});
    // The amber case is a ledger that is enabled but not healthy. It is expanded so that its two
    // notes are in the picture.
    failures += !grabBanner(
        folder, QStringLiteral("health_amber"), backend,
        QJsonObject{{"enabled", true},
                    {"healthy", false},
                    {"unposted_count", 3},
                    {"legacy_rows", 2},
                    {"control_accounts",
                     QJsonArray{QJsonObject{{"label", "Accounts receivable"}, {"balanced", false}}}},
                    {"notes", QJsonArray{"3 sales have no journal: re-post them from the posting "
                                         "setup.",
                                         "Receivable is $120.00 above the open invoices."}}},
        true);
    // The red case is a ledger that is not enabled. It carries no notes, so it is left folded.
    failures += !grabBanner(folder, QStringLiteral("health_red"), backend,
                            QJsonObject{{"enabled", false}, {"healthy", false}}, false);
    // Leaves none of these made-up health answers behind for whatever runs next in the process.
    LedgerHealthService::clear();
    return failures;
}
