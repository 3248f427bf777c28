// Time and costs in the editor over the books stand-in: the sheet lists the customer's unbilled
// billables, each ticked one becomes a line of its own priced and noted from it, ids go on the
// document once, and the recorded sale bills them.
#include "editor_fixture.h"
#include "retail/payments/payment_accounts.h"
#include "retail/sales/add_time_and_costs_sheet.h"
#include "retail/sales/retail_checkout.h"
#include "retail/sales/walk_in_contact.h"
#include "retail/services/retail_api.h"
#include "widgets/overlay_layer.h"

#include <QCheckBox>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>

namespace {

QJsonObject billable(qint64 id, QJsonValue variation, double amount, const QString& description)
{
    return QJsonObject{{"id", id},           {"contact_id", 2},          {"variation_id", variation},
                       {"amount", amount},   {"description", description}, {"kind", "time"},
                       {"entry_date", "2025-03-07"}};
}

class TimeAndCostsScreen : public editortest::EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        recordOnline();
        PaymentAccounts::forget();
        // Two entries on the burger (the service item here), one whose item this till does not
        // sell, and one with no service item at all.
        backend->addBillable(1, billable(1, 101, 40, QStringLiteral("Site visit")));
        backend->addBillable(1, billable(2, 101, 60, QStringLiteral("Design work")));
        backend->addBillable(1, billable(3, 999, 25, QStringLiteral("Van hire")));
        backend->addBillable(1, billable(4, QJsonValue::Null, 10, QStringLiteral("Parking")));
        openEditor();
    }

    void pickAvery()
    {
        kbtest::wait(kbtest::prefs().setString(QStringLiteral("customer_id"), QStringLiteral("2")));
        kbtest::wait(kbtest::prefs().setString(QStringLiteral("customer_name"), QStringLiteral("Avery Chen")));
        editor->_customer.id = QStringLiteral("2");
        editor->_customer.name = QStringLiteral("Avery Chen");
    }

    // The open sheet (a closed one may linger until the loop deletes it).
    AddTimeAndCostsSheet* sheet() const
    {
        AddTimeAndCostsSheet* found = nullptr;
        for (AddTimeAndCostsSheet* s : editor->window()->findChildren<AddTimeAndCostsSheet*>()) {
            ModalRoute* route = ModalRoute::of(s);
            if (route && route->isOpen()) {
                found = s;
            }
        }
        return found;
    }

    // Opens TIME & COSTS and waits for the sheet's list; `done` once the add is over.
    AddTimeAndCostsSheet* open(bool* done)
    {
        [](InvoiceEditorScreen* e, bool* flag) -> QCoro::Task<void> {
            co_await e->_addTimeAndCosts();
            *flag = true;
        }(editor.get(), done);
        EXPECT_TRUE(kbtest::waitUntil([&] { return sheet() && !sheet()->loading(); }));
        return sheet();
    }

    QList<std::pair<double, QString>> priceAndNotes() const
    {
        QList<std::pair<double, QString>> out;
        const QJsonArray legacy = QJsonDocument::fromJson(
            kbtest::prefs().getString(QStringLiteral("products")).value_or("[]").toUtf8()).array();
        for (const QJsonValue& v : legacy) {
            out.append({v[QStringLiteral("unit_price")].toDouble(), v[QStringLiteral("note")].toString()});
        }
        return out;
    }
};

} // namespace

TEST_F(TimeAndCostsScreen, TheWalkInIsAskedForACustomerFirst)
{
    ASSERT_TRUE(WalkInContact::matches(editor->_customer.id));
    kbtest::wait(editor->_addTimeAndCosts());
    EXPECT_EQ(editor->lastToast(),
              QStringLiteral("Choose the customer first — this lists what is waiting for them."));
    EXPECT_FALSE(sheet());
    EXPECT_TRUE(backend->exchanges(QStringLiteral("accounting/billables")).isEmpty());
}

TEST_F(TimeAndCostsScreen, EachBillableIsALineOfItsOwnAndTheSaleBillsThem)
{
    pickAvery();
    bool done = false;
    AddTimeAndCostsSheet* s = open(&done);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->summaryLabel()->text(), QStringLiteral("3 selected · $125.00"));
    // The one without a service item cannot be ticked.
    s->toggle(4);
    EXPECT_FALSE(s->selected().contains(4));
    s->addButton()->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));

    EXPECT_EQ(editor->lastToast(), QStringLiteral("2 added. Not on this till yet: Van hire"));
    ASSERT_EQ(editor->_lines.size(), 2); // the same service item twice: two lines
    EXPECT_EQ(priceAndNotes(), (QList<std::pair<double, QString>>{
                                   {40, QStringLiteral("Site visit")}, {60, QStringLiteral("Design work")}}));
    EXPECT_EQ(editor->_checkout->billableIds(), (QList<qint64>{1, 2}));
    EXPECT_EQ(editor->_billableCount, 2);

    // Opened again, what is on the document is not offered again.
    const QPointer<AddTimeAndCostsSheet> first(s);
    done = false;
    s = open(&done);
    ASSERT_TRUE(s);
    ASSERT_NE(s, first.data());
    QList<qint64> listed;
    for (const QVariantMap& b : s->billables()) {
        listed << *time_and_costs::idOf(b);
    }
    EXPECT_EQ(listed, (QList<qint64>{3, 4}));
    s->cancelButton()->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));
    EXPECT_EQ(editor->_checkout->billableIds(), (QList<qint64>{1, 2}));
    // Another line added later keeps the billable lines' notes.
    editortest::scan(editor.get(), QStringLiteral("BRD-1"));
    ASSERT_TRUE(kbtest::waitUntil([&] { return editor->_lines.size() == 3; }));
    EXPECT_EQ(priceAndNotes().mid(0, 2), (QList<std::pair<double, QString>>{
                                             {40, QStringLiteral("Site visit")}, {60, QStringLiteral("Design work")}}));

    // Saved: the sale carries the ids, the books bill them, the tile starts again at nothing.
    editor->_method = QStringLiteral("cash");
    bool charged = false;
    [](InvoiceEditorScreen* e, bool* flag) -> QCoro::Task<void> {
        co_await e->_charge();
        *flag = true;
    }(editor.get(), &charged);
    ASSERT_TRUE(kbtest::waitUntil([&] { return charged; }));
    ASSERT_FALSE(backend->sales().isEmpty());
    EXPECT_EQ(backend->sales().last().value(QStringLiteral("billable_ids")).toArray(),
              (QJsonArray{1, 2}));
    EXPECT_EQ(backend->billedBillables(), (QSet<qint64>{1, 2}));
    EXPECT_EQ(editor->_billableCount, 0);
    const auto after = kbtest::wait(RetailApi::instance().accountingBillables(2));
    ASSERT_TRUE(after.ok());
    EXPECT_EQ(after.data()->value(QStringLiteral("billables")).toArray().size(), 2);
}

TEST_F(TimeAndCostsScreen, AFailedLoadShowsTheBooksMessageAndAddsNothing)
{
    backend->setAnswer(QStringLiteral("accounting/billables"),
                       books::Answer::json(500, QJsonObject{{"msg", "Billables are offline"}}));
    pickAvery();
    bool done = false;
    AddTimeAndCostsSheet* s = open(&done);
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->error());
    EXPECT_FALSE(s->error()->isEmpty());
    EXPECT_FALSE(s->addButton()->isEnabled());
    s->cancelButton()->click();
    ASSERT_TRUE(kbtest::waitUntil([&] { return done; }));
    EXPECT_TRUE(editor->_lines.isEmpty());
    EXPECT_TRUE(editor->_checkout->billableIds().isEmpty());
}

TEST_F(TimeAndCostsScreen, TheBooksAnswerIsReadAsTheBillablesMap)
{
    const auto listed = kbtest::wait(RetailApi::instance().accountingBillables(2));
    ASSERT_TRUE(listed.ok());
    EXPECT_EQ(listed.data()->value(QStringLiteral("billables")).toArray().size(), 4);
    const auto sent = backend->exchanges(QStringLiteral("accounting/billables"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent.first().query.contains(QStringLiteral("status=unbilled")));
    EXPECT_TRUE(sent.first().query.contains(QStringLiteral("contact_id=2")));

    // Books not yet moved over answer `migrated` false: an empty list.
    backend->setAnswer(QStringLiteral("accounting/billables"),
                       books::Answer::json(200, QJsonObject{{"success", 1},
                                                            {"data", QJsonObject{{"migrated", false}}}}));
    const auto unmigrated = kbtest::wait(RetailApi::instance().accountingBillables(2));
    ASSERT_TRUE(unmigrated.ok());
    EXPECT_EQ(unmigrated.data()->value(QStringLiteral("migrated")), QJsonValue(false));
    EXPECT_TRUE(unmigrated.data()->value(QStringLiteral("billables")).toArray().isEmpty());
}
