// The time-and-costs sheet's plain rules: labels and subtitles of billables, what starts ticked,
// the footer, what is handed back and what an add says.
#include "harness.h"
#include "retail/sales/add_time_and_costs_sheet.h"
#include "retail/services/retail_fmt.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace time_and_costs;

namespace {

// The variation is a QVariant so that a test can pass a null one for a billable without a service
// item. The entry date is fixed because the subtitles are compared word for word.
QVariantMap billable(qint64 id, QVariant variation, double amount, QString description = {},
                     QString kind = QStringLiteral("expense"))
{
    QVariantMap m{{QStringLiteral("id"), id},
                  {QStringLiteral("variation_id"), variation},
                  {QStringLiteral("amount"), amount},
                  {QStringLiteral("description"), description},
                  {QStringLiteral("kind"), kind},
                  {QStringLiteral("entry_date"), QStringLiteral("2025-03-07")}};
    return m;
}

class TimeAndCostsRules : public ::testing::Test {
protected:
    // The currency symbol is static and shared, so it is set before each test; the footer text
    // depends on it.
    void SetUp() override { RetailFmt::symbol = QStringLiteral("$"); }
};

} // namespace

TEST_F(TimeAndCostsRules, LabelsFallBackByKind)
{
    // The description is trimmed before it is judged, so one of only spaces counts as missing and
    // the kind supplies the label.
    EXPECT_EQ(label(billable(1, 9, 10, QStringLiteral("  Site visit  "))), QStringLiteral("Site visit"));
    EXPECT_EQ(label(billable(1, 9, 10, QStringLiteral(" "), QStringLiteral("time"))), QStringLiteral("Time"));
    EXPECT_EQ(label(billable(1, 9, 10, {}, QStringLiteral("expense"))), QStringLiteral("Re-charged cost"));
}

TEST_F(TimeAndCostsRules, SubtitleJoinsDateHoursProjectAndTheMissingItemNote)
{
    QVariantMap timed = billable(1, 9, 60, {}, QStringLiteral("time"));
    // Hours and project are optional parts: they show here, while the billable below has neither
    // and leaves no empty separators.
    timed.insert(QStringLiteral("hours"), 1.5);
    timed.insert(QStringLiteral("project_name"), QStringLiteral("Kitchen refit"));
    EXPECT_EQ(label(timed), QStringLiteral("Time"));
    EXPECT_EQ(subtitle(timed), QStringLiteral("2025-03-07  ·  1.5 h  ·  Kitchen refit"));

    const QVariantMap noItem = billable(2, QVariant(), 20);
    EXPECT_EQ(subtitle(noItem),
              QStringLiteral("2025-03-07  ·  no service item — set one in Time & Costs first"));
}

TEST_F(TimeAndCostsRules, OnlyBillablesWithAServiceItemStartTickedAndCount)
{
    // The third has no variation, so it starts unticked and its 25 stays out of the sum: 40 + 60 =
    // 100.
    const QList<QVariantMap> list{billable(1, 9, 40), billable(2, 9, 60), billable(3, QVariant(), 25)};
    const QSet<qint64> ticked = initialSelection(list);
    EXPECT_EQ(ticked, (QSet<qint64>{1, 2}));
    EXPECT_DOUBLE_EQ(total(list, ticked), 100);
    EXPECT_EQ(summary(int(ticked.size()), total(list, ticked)), QStringLiteral("2 selected · $100.00"));

    // The picked billables follow the order of the list, not of the set, whose order is not
    // defined.
    const QList<PickedBillable> out = picked(list, ticked);
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0].id, 1);
    EXPECT_EQ(out[0].variationId, 9);
    EXPECT_DOUBLE_EQ(out[1].amount, 60);
    EXPECT_EQ(out[1].label, QStringLiteral("Re-charged cost"));
}

TEST_F(TimeAndCostsRules, BillablesAlreadyOnTheDocumentAreNotOfferedAndIdsGoOnce)
{
    QJsonArray listed;
    listed.append(QJsonObject{{"id", 5}, {"variation_id", 9}, {"amount", 10}});
    listed.append(QJsonObject{{"id", 6}, {"variation_id", 9}, {"amount", 20}});
    // An entry that is not an object is skipped and does not spoil the rest of the list.
    listed.append(QStringLiteral("not a billable"));
    const QList<QVariantMap> shown = offered(listed, {5});
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(idOf(shown.first()), 6);

    // Ids already on the document keep their place, and new ones follow once each: 6 is known and
    // the second 7 is dropped.
    EXPECT_EQ(mergedIds({5, 6}, {6, 7, 7}), (QList<qint64>{5, 6, 7}));
}

TEST_F(TimeAndCostsRules, LinePriceAddsTaxOnlyToAnExclusiveLineUnderAmountsIncludingTax)
{
    EXPECT_DOUBLE_EQ(linePrice(100, true, 5), 105);
    EXPECT_DOUBLE_EQ(linePrice(100, false, 5), 100);
    EXPECT_DOUBLE_EQ(linePrice(100, true, 0), 100);
    // The result is not rounded to cents: 33.33 × 1.13 stays 37.6629.
    EXPECT_DOUBLE_EQ(linePrice(33.33, true, 13), 37.6629);
}

TEST_F(TimeAndCostsRules, AddedToastNamesWhatIsNotOnThisTill)
{
    // When something is missing from the till, its name takes the place of the sentence about
    // saving.
    EXPECT_EQ(addedToast(1, {QStringLiteral("Site visit")}),
              QStringLiteral("1 added. Not on this till yet: Site visit"));
    EXPECT_EQ(addedToast(2, {}),
              QStringLiteral("2 line(s) added. They are marked as charged when you save."));
}
