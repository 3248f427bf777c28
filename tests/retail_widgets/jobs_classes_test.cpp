// Jobs and classes (records, the shared loads against the books stand-in, the pickers) and the
// deposit-to account field.
#include "../retail/books_fixture.h"
#include "retail/sales/retail_class.h"
#include "retail/widgets/class_picker.h"
#include "retail/widgets/deposit_to_field.h"
#include "retail/widgets/project_picker.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QJsonDocument>
#include <QLabel>
#include <QTest>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using books::Answer;

// Malformed text yields a null document whose object() is empty, so a typo in a test's JSON turns
// up as a record without an id, not as a parse error.
QJsonObject obj(const char* json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

TEST(RetailProjectRecord, ReadsAndLabelsAsTheFormsShowIt)
{
    struct Case {
        const char* json;
        const char* label;
    };
    // A label is built as customer, colon, path or name, then a dot and the code. In the first row
    // the business name is a lone space, so it counts as blank and the contact's name is taken
    // instead, trimmed to "Avery Chen"; the code J-1 follows the separator.
    const Case cases[] = {
        // Customer, name, code and no path.
        {R"({"id":"7","name":"Kitchen refit","code":"J-1","contact_id":2,
             "supplier_business_name":" ","contact_name":" Avery Chen "})",
         "Avery Chen:Kitchen refit  ·  J-1"},
        // A path takes the place of the name; the business name wins over the contact's.
        {R"({"id":8,"name":"Upkeep","path":"Overheads:Upkeep","supplier_business_name":"Acme",
             "contact_name":"Bo"})",
         "Acme:Overheads:Upkeep"},
        // A blank path shows the name; a code of "null" is not shown.
        {R"({"id":9,"name":"Fit-out","path":"  ","code":"null"})", "Fit-out"},
        {R"({"id":10,"name":"Fit-out","code":null,"contact_name":"null"})", "Fit-out"},
    };
    for (const Case& c : cases) {
        const std::optional<RetailProject> p = RetailProject::fromJson(obj(c.json));
        ASSERT_TRUE(p) << c.json;
        // The expected text holds a middle dot outside ASCII, so it has to be decoded as UTF-8
        // before the comparison.
        EXPECT_EQ(p->label(), QString::fromUtf8(c.label)) << c.json;
    }
    // Ids arrive as numbers or as numeric strings, so "7" reads as 7. An unreadable contact_id
    // only leaves that field unset; the record itself survives, unlike one with a bad id.
    const std::optional<RetailProject> p = RetailProject::fromJson(obj(R"({"id":"7","contact_id":"x"})"));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->id, 7);
    EXPECT_FALSE(p->contactId);
    // An id has to be present, readable and above zero. Zero, a negative, a missing and a
    // non-numeric id each reject the whole record.
    for (const char* bad : {R"({"id":0})", R"({"id":"-3"})", R"({"name":"x"})", R"({"id":"abc"})"}) {
        EXPECT_FALSE(RetailProject::fromJson(obj(bad))) << bad;
    }
    EXPECT_FALSE(RetailProject::fromJson(QJsonValue(QJsonArray{1})));
}

TEST(RetailClassRecord, ReadsAndLabels)
{
    // The class code keeps its blanks: the label shows two spaces after the dot from the separator
    // and a third from " E " itself. Job labels trim the customer, so the two records should not
    // be assumed to clean their text alike.
    const std::optional<RetailClass> c =
        RetailClass::fromJson(obj(R"({"id":"12","name":"East","code":" E ","path":"Retail:East"})"));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->id, 12);
    EXPECT_EQ(c->label(), QStringLiteral("Retail:East  ·   E "));
    EXPECT_EQ(RetailClass::fromJson(obj(R"({"id":3,"name":"Shop","path":" "})"))->label(),
              QStringLiteral("Shop"));
    // QString's comparison treats null and empty as equal, so this holds for either; it only rules
    // out some filler text for an absent code.
    EXPECT_EQ(RetailClass::fromJson(obj(R"({"id":3,"name":"Shop"})"))->code, QString());
    for (const char* bad : {R"({"id":"0"})", R"({"name":"x"})"}) {
        EXPECT_FALSE(RetailClass::fromJson(obj(bad))) << bad;
    }
    EXPECT_FALSE(RetailClass::fromJson(QJsonValue(QJsonArray{})));
}

class SharedListsTest : public retailtest::BooksTest {
protected:
    int requests(const char* path) const
    {
        return int(backend->exchanges(QString::fromLatin1(path)).size());
    }
};

TEST_F(SharedListsTest, ConcurrentProjectLoadsMakeOneRequestAndShareTheAnswer)
{
    // A QCoro task starts running when it is created, so both loads are under way before either is
    // waited for. Waiting for the first before creating the second would test the kept list
    // instead of the shared request.
    QCoro::Task<QList<RetailProject>> first = RetailProjects::load();
    QCoro::Task<QList<RetailProject>> second = RetailProjects::load();
    const QList<RetailProject> a = kbtest::wait(std::move(first));
    const QList<RetailProject> b = kbtest::wait(std::move(second));
    EXPECT_EQ(requests("accounting/projects"), 1);
    // Open jobs of every customer: the closed one stays out, nothing narrows the query.
    ASSERT_EQ(a.size(), 3);
    EXPECT_EQ(b.size(), 3);
    EXPECT_EQ(a.at(0).label(), QStringLiteral("Avery Chen:Kitchen refit  ·  J-101"));
    EXPECT_EQ(a.at(2).label(), QStringLiteral("Overheads:Store upkeep"));
    EXPECT_TRUE(backend->exchanges(QStringLiteral("accounting/projects")).at(0).query.isEmpty());
    // Kept for the process: no second request.
    EXPECT_EQ(kbtest::wait(RetailProjects::load()).size(), 3);
    EXPECT_EQ(requests("accounting/projects"), 1);
    // A saved job resets the list; the next load asks again.
    RetailProjects::cached().reset();
    kbtest::wait(RetailProjects::load());
    EXPECT_EQ(requests("accounting/projects"), 2);
}

TEST_F(SharedListsTest, AFailedLoadKeepsNothingAndTheNextOneAsksAgain)
{
    // The failing answer is set before the loads are created, because they begin at once. Both
    // callers then get an empty list from the one failed request, and neither sends a second.
    backend->setAnswer(QStringLiteral("accounting/classes"),
                       Answer::json(500, QJsonObject{{"success", 0}, {"msg", "Down"}}));
    QCoro::Task<QList<RetailClass>> first = RetailClasses::load();
    QCoro::Task<QList<RetailClass>> second = RetailClasses::load();
    EXPECT_TRUE(kbtest::wait(std::move(first)).isEmpty());
    EXPECT_TRUE(kbtest::wait(std::move(second)).isEmpty());
    EXPECT_EQ(requests("accounting/classes"), 1);
    // An unset optional means that nothing was loaded, while a set one holding an empty list means
    // the server had none. Only the first makes the next load send a request, so a failure must
    // not be stored as an empty list.
    EXPECT_FALSE(RetailClasses::cached());

    backend->clearAnswer(QStringLiteral("accounting/classes"));
    const QList<RetailClass> classes = kbtest::wait(RetailClasses::load());
    EXPECT_EQ(requests("accounting/classes"), 2);
    ASSERT_EQ(classes.size(), 3);
    EXPECT_EQ(classes.at(1).label(), QStringLiteral("Retail:East"));
    ASSERT_TRUE(RetailClasses::cached());

    // A successful answer without a list keeps an empty list.
    RetailClasses::cached().reset();
    backend->setAnswer(QStringLiteral("accounting/classes"),
                       Answer::json(200, QJsonObject{{"success", 1}, {"data", QJsonArray{}}}));
    EXPECT_TRUE(kbtest::wait(RetailClasses::load()).isEmpty());
    ASSERT_TRUE(RetailClasses::cached());
    EXPECT_TRUE(RetailClasses::cached()->isEmpty());
}

TEST_F(SharedListsTest, TheQueryCarriesOnlyWhatWasAsked)
{
    // These calls go to the API directly and not through the shared lists, since those ask without
    // any narrowing. The answers are dropped; only the recorded query matters.
    kbtest::wait(api().accountingProjects(2, true));
    kbtest::wait(api().accountingClasses(true));
    const QUrlQuery projects(backend->exchanges(QStringLiteral("accounting/projects")).at(0).query);
    EXPECT_EQ(projects.queryItemValue(QStringLiteral("include_closed")), QStringLiteral("1"));
    EXPECT_EQ(projects.queryItemValue(QStringLiteral("contact_id")), QStringLiteral("2"));
    const QUrlQuery classes(backend->exchanges(QStringLiteral("accounting/classes")).at(0).query);
    EXPECT_EQ(classes.queryItemValue(QStringLiteral("include_closed")), QStringLiteral("1"));
}

// One job of customer 2, one of customer 3 and one without a customer, which is the general kind
// offered to everybody. Each literal needs a valid id, because the result of fromJson is
// dereferenced unchecked.
QList<RetailProject> demoJobs()
{
    QList<RetailProject> out;
    for (const char* json : {R"({"id":1,"name":"Refit","contact_id":2,"contact_name":"Avery"})",
                             R"({"id":2,"name":"Fit-out","contact_id":3,"contact_name":"Jordan"})",
                             R"({"id":3,"name":"Upkeep"})"}) {
        out.append(*RetailProject::fromJson(obj(json)));
    }
    return out;
}

// Reads the drop-down's rows in display order, the none entry included, so a comparison checks the
// filter, the order and the wording together.
QStringList entries(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i) {
        out << box->itemText(i);
    }
    return out;
}

TEST(RetailProjectPickerView, OffersTheCustomersJobsTheGeneralOnesAndTheChosenOne)
{
    QWidget host;
    auto* col = new QVBoxLayout(&host);
    // The outer optional tells whether the handler ran at all, the inner one carries what it
    // reported. That keeps "none was picked" apart from "nothing was reported".
    std::optional<std::optional<qint64>> told;
    RetailProjectPicker::Inputs in;
    in.contactId = 2;
    in.projects = demoJobs();
    in.projectId = 2; // a job of another customer
    in.onChanged = [&told](std::optional<qint64> id) { told = id; };
    in.noneLabel = QStringLiteral("No job — general trading");
    auto* picker = new RetailProjectPicker(in);
    col->addWidget(picker);
    host.show();
    // The key presses and the isVisible() check further down depend on a window that is really on
    // screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    // Customer 2 is set, so job 1 is offered as theirs and job 3 as a general one. Job 2 belongs
    // to customer 3 and stays only because it is the chosen one; without that the form would lose
    // its current value.
    EXPECT_EQ(entries(picker->box()),
              (QStringList{"No job — general trading", "Avery:Refit", "Jordan:Fit-out", "Upkeep"}));
    EXPECT_EQ(picker->box()->currentText(), QStringLiteral("Jordan:Fit-out"));

    // Another chosen job drops the other customer's job; picking by keyboard tells its id.
    in.projectId = std::nullopt;
    picker->setInputs(in);
    EXPECT_EQ(entries(picker->box()), (QStringList{"No job — general trading", "Avery:Refit", "Upkeep"}));
    EXPECT_EQ(picker->box()->currentIndex(), 0);
    picker->box()->setFocus();
    // On a closed drop-down the arrow key moves the choice directly: from the none entry at index
    // 0 to "Avery:Refit" at index 1, whose job id is 1. Up goes back to index 0.
    QTest::keyClick(picker->box(), Qt::Key_Down);
    ASSERT_TRUE(told);
    EXPECT_EQ(*told, std::optional<qint64>(1));
    QTest::keyClick(picker->box(), Qt::Key_Up);
    // The outer optional was checked above, so this compares the inner one: going back to the none
    // entry reports an empty id.
    EXPECT_EQ(*told, std::nullopt);

    // A chosen id not in the list shows the none entry.
    in.projectId = 99;
    picker->setInputs(in);
    EXPECT_EQ(picker->box()->currentIndex(), 0);

    // Nothing to offer: no space taken; offered again, it shows.
    in.projects.clear();
    picker->setInputs(in);
    EXPECT_TRUE(picker->isHidden());
    in.projects = demoJobs();
    picker->setInputs(in);
    // isVisible() also needs the parents to be shown, so this proves the picker is back on screen,
    // where isHidden() would only look at its own flag.
    EXPECT_TRUE(picker->isVisible());
}

TEST(RetailClassPickerView, ShowsLabelsAndTheChosenClass)
{
    QWidget host;
    auto* col = new QVBoxLayout(&host);
    RetailClassPicker::Inputs in;
    // The second class has a path and no code, the first a code and no path, so the list below
    // covers both forms of the label.
    in.classes = {*RetailClass::fromJson(obj(R"({"id":1,"name":"Retail","code":"RT"})")),
                  *RetailClass::fromJson(obj(R"({"id":2,"name":"East","path":"Retail:East"})"))};
    in.classId = 2;
    in.noneLabel = QStringLiteral("Follow the invoice");
    auto* picker = new RetailClassPicker(in);
    col->addWidget(picker);
    host.show();
    EXPECT_EQ(entries(picker->box()), (QStringList{"Follow the invoice", "Retail  ·  RT", "Retail:East"}));
    EXPECT_EQ(picker->box()->currentText(), QStringLiteral("Retail:East"));
    // No change handler: read-only.
    EXPECT_FALSE(picker->box()->isEnabled());
    in.classes.clear();
    picker->setInputs(in);
    EXPECT_TRUE(picker->isHidden());
}

TEST(DepositToFieldView, LabelValueAndRebuildFollowTheForm)
{
    QWidget host;
    auto* col = new QVBoxLayout(&host);
    // A list and not a single value, so that a repeated or unexpected report shows up in the
    // comparison as well.
    QList<qint64> told;
    DepositToField::Inputs in;
    in.accounts = {{10, QStringLiteral("Chequing"), QStringLiteral("bank")},
                   {11, QStringLiteral("Cash drawer"), QString()}};
    in.value = 99; // not among the accounts
    in.onChanged = [&told](qint64 id) { told << id; };
    auto* field = new DepositToField(in);
    col->addWidget(field);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

    EXPECT_EQ(field->caption()->text(), QStringLiteral("Deposit To"));
    EXPECT_EQ(field->box()->currentIndex(), -1);
    // The identity joins the label and the selected account. The value 99 matches no account, so
    // it counts as null here and the box has no current row.
    EXPECT_EQ(field->identity(), QStringLiteral("deposit-to-Deposit To-null"));
    field->box()->setFocus();
    // With no current row the index is -1, so one step down lands on index 0, account 10.
    QTest::keyClick(field->box(), Qt::Key_Down);
    EXPECT_EQ(told, (QList<qint64>{10}));

    // The remembered account arrives from the form: shown at once, in a new drop-down.
    const QComboBox* before = field->box();
    // The user's last pick was account 10, but the value the form hands in decides what is shown.
    in.value = 11;
    field->setInputs(in);
    EXPECT_NE(field->box(), before);
    EXPECT_EQ(field->box()->currentText(), QStringLiteral("Cash drawer"));

    // Money paid: the label turns.
    in.direction = MoneyDirection::paid;
    field->setInputs(in);
    EXPECT_EQ(field->caption()->text(), QStringLiteral("Payment Account"));
    EXPECT_EQ(field->identity(), QStringLiteral("deposit-to-Payment Account-11"));

    // Disabled: the choice shows, a key changes nothing.
    in.enabled = false;
    in.labelAbove = true;
    field->setInputs(in);
    EXPECT_EQ(field->box()->currentText(), QStringLiteral("Cash drawer"));
    EXPECT_FALSE(field->box()->isEnabled());
    QTest::keyClick(field->box(), Qt::Key_Up);
    // Still the single report from the key press above: none of the setInputs() calls told the
    // form about a change, which could otherwise send it round in circles.
    EXPECT_EQ(told, (QList<qint64>{10}));
}

} // namespace
