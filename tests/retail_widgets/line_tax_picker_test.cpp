// The line tax picker: its label, colour and tooltip for each state of a line, and its menu over
// the tax catalog the books stand-in serves.
#include "../retail/books_fixture.h"
#include "retail/widgets/line_tax_picker.h"
#include "retail/widgets/picker_menu_row.h"
#include "picker_menu_probe.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

TaxRateInfo taxRate(qint64 id, const char* name, double percent, bool group = false)
{
    TaxRateInfo r;
    r.id = id;
    r.name = QString::fromUtf8(name);
    r.percent = percent;
    r.isGroup = group;
    return r;
}

// Red goes with a rate the till does not know, amber with an untaxed line where a taxable rate
// exists, and grey with everything else.
const QColor kRed(0xC2, 0x2F, 0x2F);
const QColor kAmber(0xB4, 0x53, 0x09);
const QColor kGrey(0x6B, 0x74, 0x90);

TEST(LineTaxLook, StatesOfALine)
{
    const QList<TaxRateInfo> taxable{taxRate(1, "GST", 5), taxRate(2, "HST", 13)};
    // A catalog with nothing above 0 %: an untaxed line is normal there, so the same missing rate
    // gives grey and a neutral tooltip instead of amber.
    const QList<TaxRateInfo> zeroOnly{taxRate(3, "Zero rated", 0)};
    struct Case {
        const char* name;
        LineTaxInputs in;
        QList<TaxRateInfo> rates;
        QString label;
        QColor colour;
        QString tooltip;
    };
    // The inputs are rate id, name, percent and the flag for an unsynced rate. The flag outweighs
    // the name: "Old" still shows "?". Without the flag an id missing from the catalog, such as 9,
    // simply shows its percent, and id 0 is treated like no id.
    const QList<Case> cases{
        {"named synced rate", {1, "GST", 5, false}, taxable, "GST", kGrey,
         "5% \u2014 tap to change for this line only"},
        {"percent without a name", {9, "", 7.5, false}, taxable, "7.5%", kGrey,
         "7.5% \u2014 tap to change for this line only"},
        {"unsynced rate with its recorded percent", {42, "", 8, true}, taxable, "?", kRed,
         "This line names a tax rate this till has not synced yet. It is charged at 8% \u2014 "
         "the rate the document recorded \u2014 and saved unchanged. Pick a rate here, or sync "
         "first."},
        {"unsynced rate without a percent", {42, "Old", 0, true}, taxable, "?", kRed,
         "This product uses a tax rate this till has not synced yet, so it is being charged NO "
         "tax. Pick a rate here, or sync first."},
        {"no rate beside a taxable one", {std::nullopt, "", 0, false}, taxable, "\u2014", kAmber,
         "No tax rate is set on this product, so it is being sold UNTAXED. Pick the correct rate "
         "\u2014 it applies to this line only."},
        {"no rate beside only 0 %", {0, "", 0, false}, zeroOnly, "\u2014", kGrey,
         "No tax on this line \u2014 tap to change"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(line_tax::label(c.in), c.label);
        EXPECT_EQ(line_tax::colour(c.in, c.rates), c.colour);
        EXPECT_EQ(line_tax::tooltip(c.in, c.rates), c.tooltip);
    }
}

TEST(LineTaxLook, RatesSortByNameWithoutCase)
{
    QHash<qint64, TaxRateInfo> catalog;
    catalog.insert(1, taxRate(1, "exempt", 0));
    catalog.insert(2, taxRate(2, "GST", 5));
    catalog.insert(3, taxRate(3, "Exempt", 0));
    // "exempt" and "Exempt" are equal to a sort without case and a QHash has no fixed order, so
    // either may come first. Lowering the names accepts both, while a case-sensitive sort would
    // still fail by putting "GST" between them.
    QStringList names;
    for (const TaxRateInfo& r : line_tax::sortedRates(catalog)) {
        names << r.name.toLower();
    }
    EXPECT_EQ(names, (QStringList{"exempt", "exempt", "gst"}));
}

// The group flag follows from the members, so a rate with an empty list is always sent as a plain
// one.
QJsonObject catalogRate(qint64 id, const char* name, double amount, QJsonArray members = {})
{
    return QJsonObject{{"id", id},
                       {"name", QString::fromUtf8(name)},
                       {"amount", amount},
                       {"is_tax_group", members.isEmpty() ? 0 : 1},
                       {"sub_taxes", members}};
}

class LineTaxPickerTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        TaxCatalog::instance().reset();
        backend->setAnswer(
            "tax-json",
            books::Answer::json(
                200, QJsonArray{QJsonObject{
                         {"result", QJsonArray{catalogRate(1, "GST", 5), catalogRate(2, "PST", 7),
                                               catalogRate(3, "GST+PST", 12,
                                                           QJsonArray{1, 2})}}}}));
        kbtest::wait(TaxCatalog::instance().load());
        ASSERT_EQ(TaxCatalog::instance().rates().size(), 3);
        column = new QVBoxLayout(&window);
        window.resize(300, 200);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    void TearDown() override
    {
        // Dropped so that the next test does not find these three rates already loaded.
        TaxCatalog::instance().reset();
        BooksTest::TearDown();
    }

    LineTaxPicker* cell(const LineTaxInputs& in, bool withCallback = true)
    {
        // Left empty when no callback is wanted; an empty handler is what makes the cell
        // read-only.
        LineTaxPicker::OnChanged report;
        if (withCallback) {
            report = [this](std::optional<qint64> id, double pct) { picks.append({id, pct}); };
        }
        auto* p = new LineTaxPicker(in, report);
        column->addWidget(p);
        p->show();
        return p;
    }

    QWidget window;
    QVBoxLayout* column = nullptr;
    QList<std::pair<std::optional<qint64>, double>> picks;
};

TEST_F(LineTaxPickerTest, PickNoTaxByKeyboardFromTheCell)
{
    LineTaxPicker* p = cell({1, "GST", 5, false});
    ASSERT_TRUE(p->hasMenu());
    QTest::mouseClick(p, Qt::LeftButton);
    QMenu* menu = pickertest::openedMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(pickertest::entriesOf(menu), (QStringList{"GST", "GST+PST", "PST", "-", "No tax"}));
    EXPECT_EQ(pickertest::partOf(menu, "GST+PST", "picker-after"), "group");
    EXPECT_EQ(pickertest::partOf(menu, "PST", "picker-right"), "7%");
    EXPECT_EQ(pickertest::partOf(menu, "GST", "picker-mark"), kPickerRadioOn);
    EXPECT_EQ(pickertest::partOf(menu, "No tax", "picker-mark"), kPickerRadioOff);
    // Up from the top wraps to the last entry.
    QTest::keyClick(menu, Qt::Key_Up);
    // Return triggers the highlighted entry, "No tax", which reports no id together with 0 %.
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_EQ(picks.size(), 1);
    EXPECT_EQ(picks.first().first, std::nullopt);
    EXPECT_EQ(picks.first().second, 0.0);

    // The host rebuilds the cell with no tax: the menu marks "No tax"; a rate reports its
    // percent from the catalog.
    LineTaxPicker* again = cell({std::nullopt, "", 0, false});
    EXPECT_EQ(again->labelWidget()->text(), "\u2014");
    std::unique_ptr<QMenu> second(again->buildMenu(nullptr));
    EXPECT_EQ(pickertest::partOf(second.get(), "No tax", "picker-mark"), kPickerRadioOn);
    EXPECT_EQ(pickertest::partOf(second.get(), "GST", "picker-mark"), kPickerRadioOff);
    // Index 1 is GST+PST. The pick reports id 3 and the group's own 12 %, although the cell was
    // built with a percent of 0.
    second->actions().at(1)->trigger();
    ASSERT_EQ(picks.size(), 2);
    EXPECT_EQ(picks.last().first, 3);
    EXPECT_EQ(picks.last().second, 12.0);
}

TEST_F(LineTaxPickerTest, ReadOnlyWhenDisabledWithoutCallbackOrCatalog)
{
    // The fifth input switches the cell off; the next line leaves it on but passes no callback.
    // Either one alone removes the menu.
    EXPECT_FALSE(cell({1, "GST", 5, false, false})->hasMenu());
    EXPECT_FALSE(cell({1, "GST", 5, false}, false)->hasMenu());
    TaxCatalog::instance().reset();
    // The catalog is empty now, so there is nothing to offer, but the label still works because it
    // comes from the line's own percent.
    LineTaxPicker* bare = cell({9, "", 6.5, false});
    EXPECT_FALSE(bare->hasMenu());
    EXPECT_EQ(bare->labelWidget()->text(), "6.5%");
    QTest::mouseClick(bare, Qt::LeftButton);
    // Pending events are handled first, so that a menu opened with a delay would be caught by the
    // check below.
    kbtest::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

} // namespace
