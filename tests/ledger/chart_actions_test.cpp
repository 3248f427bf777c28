// The chart's account upkeep against the books stand-in: status changes and merges, their rights
// checks, the merge dialog and the snack bars they leave.
#include "ledger_books_fixture.h"

#include "retail/accounting/chart_view.h"
#include "retail/services/books_access.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using books::Answer;

// Runs the chart's account actions over the fixture's window, with server answers set by path, and
// judges them by the result they give, the body they sent and the snack bar they leave. An action
// that opens a dialog stays pending until a button is clicked. Such tests therefore keep the
// pending result, find the dialog under the window, click, and wait for the result last. Accounts
// are handed over as JSON rows, with ids as numbers or as text.
class ChartUpkeep : public ledgertest::SignedInBooksTest {
protected:
    // Polls until the dialog exists and is visible, since it may open some time after the action
    // starts. The outcome of the wait is not reported, so a dialog that never appears comes back
    // as null for the caller to check.
    QWidget* mergeDialog()
    {
        QWidget* found = nullptr;
        kbtest::waitUntil([&] {
            found = window.findChild<QWidget*>(QStringLiteral("merge-account-dialog"));
            return found != nullptr && found->isVisible();
        });
        return found;
    }

    // The newest body sent to the path; an empty object if nothing was sent or the body is no JSON
    // object.
    QJsonObject sentBody(const QString& path)
    {
        const auto sent = backend->exchanges(path);
        return sent.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(sent.last().body).object();
    }
};

// The status key is left out when no status is given, so a row without one can be told from a row
// marked active.
QJsonObject account(const QJsonValue& id, const QString& name, const QString& type,
                    const QJsonValue& status = QJsonValue::Undefined)
{
    QJsonObject a{{"id", id}, {"name", name}, {"account_primary_type", type}};
    if (!status.isUndefined()) {
        a.insert("status", status);
    }
    return a;
}

// Carries no message, so the snack bar has to use the client's own wording.
const Answer kDone = Answer::json(200, QJsonObject{{"success", 1}});

TEST_F(ChartUpkeep, StatusChangeSendsTheOppositeStateAndSaysSo)
{
    struct Case {
        QJsonValue status;
        const char* sent;
        const char* said;
    };
    // A row without a status counts as active, so its first change is to deactivate it.
    for (const Case& c : {Case{QJsonValue::Undefined, "deactivated", "Petty cash deactivated."},
                          Case{"active", "deactivated", "Petty cash deactivated."},
                          Case{"deactivated", "active", "Petty cash reactivated."}}) {
        backend->clearExchanges();
        backend->setAnswer("accounting/accounts/7/status", kDone);
        const bool changed = kbtest::wait(toggleAccountStatus(
            &window, account("7", "Petty cash", "asset", c.status)));
        EXPECT_TRUE(changed) << c.sent;
        EXPECT_EQ(sentBody("accounting/accounts/7/status"), (QJsonObject{{"status", c.sent}}));
        EXPECT_EQ(snackText(), QString::fromUtf8(c.said));
    }
}

TEST_F(ChartUpkeep, StatusRefusalIsShownAndAnIdThatIsNotANumberSendsNothing)
{
    backend->setAnswer("accounting/accounts/7/status",
                       Answer::json(422, QJsonObject{{"msg", "It has open items"}}));
    EXPECT_FALSE(kbtest::wait(toggleAccountStatus(&window, account(7, "Petty cash", "asset"))));
    EXPECT_EQ(snackText(), "Could not change it: It has open items");

    backend->clearExchanges();
    // The id becomes part of the request path, so anything but a whole number is refused before
    // sending. The first value would alter the path, the second is no number and 7.5 is not whole.
    for (const QJsonValue& id : {QJsonValue("7/../../users"), QJsonValue("x"), QJsonValue(7.5)}) {
        EXPECT_FALSE(kbtest::wait(toggleAccountStatus(&window, account(id, "Odd", "asset"))));
    }
    // Looks at the requests to all paths, not just the status one.
    EXPECT_TRUE(backend->exchanges().isEmpty());
}

TEST_F(ChartUpkeep, WithoutTheRightNothingIsSent)
{
    signInAs(QStringLiteral("helper@demo.test")); // a role without permission rows
    auto asked = toggleAccountStatus(&window, account(7, "Petty cash", "asset"));
    KitButton* cancel = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] {
        cancel = window.findChild<KitButton*>(QStringLiteral("kb_permission_auth_cancel"));
        return cancel != nullptr && cancel->isVisible();
    }));
    // Cancelling the authorisation ends the action with false, and no status request follows.
    cancel->click();
    EXPECT_FALSE(kbtest::wait(std::move(asked)));
    EXPECT_TRUE(backend->exchanges("accounting/accounts/7/status").isEmpty());
}

TEST_F(ChartUpkeep, MergeWithoutACandidateSaysSoAndOpensNothing)
{
    // Cash cannot be merged into itself and Sales is of another type, so nothing is left to offer.
    const QJsonArray chart{account(1, "Sales", "income"), account(2, "Cash", "asset")};
    EXPECT_FALSE(kbtest::wait(mergeAccount(&window, chart, chart[1].toObject())));
    EXPECT_EQ(snackText(), "There is no other asset account to merge this into.");
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("merge-account-dialog")), nullptr);
    EXPECT_TRUE(backend->exchanges("accounting/accounts/merge").isEmpty());
}

TEST_F(ChartUpkeep, MergeAsksWhichAccountStaysThenSendsBothIds)
{
    const QJsonArray chart{account(1, "Cash", "asset"), account(2, "Sales", "income"),
                           account("3", "Old till", "asset", "deactivated"),
                           account(4, "Bank", "asset")};
    // Two rounds: a reply without a message gives "Merged.", and a reply with one has its own
    // words shown.
    for (const QJsonValue& said : {QJsonValue(QJsonValue::Undefined), QJsonValue("Moved 12 entries.")}) {
        backend->clearExchanges();
        QJsonObject answer{{"success", 1}};
        if (!said.isUndefined()) {
            answer.insert("msg", said);
        }
        backend->setAnswer("accounting/accounts/merge", Answer::json(200, answer));
        auto merged = mergeAccount(&window, chart, chart[0].toObject());
        QWidget* dialog = mergeDialog();
        ASSERT_NE(dialog, nullptr);
        auto* choice = dialog->findChild<QComboBox*>(QStringLiteral("merge-keep-account"));
        auto* go = dialog->findChild<KitButton*>(QStringLiteral("merge-confirm"));
        ASSERT_TRUE(choice && go);
        EXPECT_EQ(choice->count(), 2); // Old till (inactive) and Bank
        // Nothing is chosen beforehand and the confirm button stays off, so the account to keep
        // has to be picked on purpose.
        EXPECT_EQ(choice->currentIndex(), -1);
        EXPECT_FALSE(go->isEnabled());
        // The first entry is Old till. Its id is the text "3" in the chart but is sent below as
        // the number 3.
        choice->setCurrentIndex(0);
        ASSERT_TRUE(go->isEnabled());
        go->click();
        EXPECT_TRUE(kbtest::wait(std::move(merged)));
        EXPECT_EQ(sentBody("accounting/accounts/merge"),
                  (QJsonObject{{"from_account_id", 1}, {"into_account_id", 3}}));
        EXPECT_EQ(snackText(), said.isUndefined() ? QStringLiteral("Merged.") : said.toString());
    }
}

TEST_F(ChartUpkeep, CancelledOrRefusedMergeChangesNothing)
{
    const QJsonArray chart{account(1, "Cash", "asset"), account(4, "Bank", "asset")};
    auto cancelled = mergeAccount(&window, chart, chart[0].toObject());
    ASSERT_NE(mergeDialog(), nullptr);
    QAbstractButton* cancel = nullptr;
    // The button is found by its caption, which may sit on the button itself or on its label
    // widget.
    for (auto* b : mergeDialog()->findChildren<KitButton*>()) {
        if (b->text() == "Cancel" || (b->labelWidget() && b->labelWidget()->text() == "Cancel")) {
            cancel = b;
        }
    }
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    EXPECT_FALSE(kbtest::wait(std::move(cancelled)));
    EXPECT_TRUE(backend->exchanges("accounting/accounts/merge").isEmpty());

    // An error without a message falls back to naming the status code.
    backend->setAnswer("accounting/accounts/merge", Answer::json(500, QJsonObject{}));
    auto refused = mergeAccount(&window, chart, chart[0].toObject());
    auto* choice = mergeDialog()->findChild<QComboBox*>(QStringLiteral("merge-keep-account"));
    choice->setCurrentIndex(0);
    mergeDialog()->findChild<KitButton*>(QStringLiteral("merge-confirm"))->click();
    EXPECT_FALSE(kbtest::wait(std::move(refused)));
    EXPECT_EQ(snackText(), "Server error 500");
}

TEST_F(ChartUpkeep, MergeDialogListsTheFirst300Candidates)
{
    QList<QJsonObject> candidates;
    // The ids run from 100 to 400, one account more than the list will hold.
    for (int i = 0; i < 301; ++i) {
        candidates.append(account(100 + i, QStringLiteral("Asset %1").arg(i), "asset"));
    }
    auto asked = askMergeTarget(&window, account(1, "Cash", "asset"), candidates);
    auto* choice = mergeDialog()->findChild<QComboBox*>(QStringLiteral("merge-keep-account"));
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->count(), 300);
    EXPECT_EQ(choice->itemText(299), "Asset 299");
    choice->setCurrentIndex(299);
    mergeDialog()->findChild<KitButton*>(QStringLiteral("merge-confirm"))->click();
    // Index 299 is the account with id 100 + 299 = 399, the last one offered.
    EXPECT_EQ(kbtest::wait(std::move(asked)), std::optional<qint64>(399));
}

} // namespace
