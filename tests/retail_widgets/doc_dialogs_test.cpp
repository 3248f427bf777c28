// The shipping, payment terms, note and line discount dialogs, and the tax breakdown.
#include "../retail/books_fixture.h"
#include "diagnostics/safe_run.h"
#include "platform/fake_clock.h"
#include "retail/services/tax_catalog.h"
#include "retail/widgets/doc_extras_dialogs.h"
#include "retail/widgets/form_segments.h"
#include "retail/widgets/line_discount_dialog.h"
#include "retail/widgets/r_widgets.h"
#include "retail/widgets/shipping_dialog.h"
#include "retail/widgets/tax_breakdown_view.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// ---- Shipping, without a display

TEST(ShipStatusTest, LabelsAndGoneFollowTheCode)
{
    // Each row pairs a stored status code with all that is derived from it. The empty code and the
    // unknown "returned" both read as "Not shipped". Shipped and delivered count as gone, while a
    // cancelled document does not.
    struct Case {
        QString code;
        QString label;
        QString shortLabel;
        bool gone;
    };
    const Case cases[] = {
        {"", "Not shipped", "Not shipped", false},
        {"ordered", "Ordered — not picked yet", "Ordered", false},
        {"packed", "Packed — ready to go", "Packed", false},
        {"shipped", "Shipped", "Shipped", true},
        {"delivered", "Delivered", "Delivered", true},
        {"cancelled", "Cancelled", "Cancelled", false},
        {"returned", "Not shipped", "Not shipped", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShipStatus::label(c.code), c.label) << c.code.toStdString();
        EXPECT_EQ(ShipStatus::shortLabel(c.code), c.shortLabel) << c.code.toStdString();
        EXPECT_EQ(ShipStatus::isGone(c.code), c.gone) << c.code.toStdString();
    }
}

// The rates are keyed by id in a QHash, which has no order of its own, so the order of the form's
// choices has to come from the form. The fourth value marks a group, which shows up as "(group)"
// in the choice text.
QHash<qint64, TaxRateInfo> shippingRates()
{
    QHash<qint64, TaxRateInfo> rates;
    rates.insert(4, TaxRateInfo{4, QStringLiteral("hst ON"), 13, false, {}, {}});
    rates.insert(1, TaxRateInfo{1, QStringLiteral("GST"), 5, false, {}, {}});
    rates.insert(3, TaxRateInfo{3, QStringLiteral("GST + PST"), 12.125, true, {}, {}});
    return rates;
}

TEST(ShippingFormTest, ADocumentWithoutACharge)
{
    // The spaces around the carrier are there to show that submit() trims it.
    ShippingInfo info;
    info.carrier = QStringLiteral("  UPS Ground ");
    info.status = QStringLiteral("packed");
    DocShippingForm form(info, 4, 13, shippingRates());
    EXPECT_EQ(form.amountText(), "");
    EXPECT_EQ(form.taxId(), 4); // the default sales tax starts a new charge
    EXPECT_EQ(form.taxText(), "—");
    EXPECT_EQ(form.addsText(), "$0.00");
    // The form still has tax 4 at 13% chosen, but without an amount submit() drops it and gives
    // amount 0, no tax id and 0%. The status and carrier are kept, so they can be recorded without
    // a charge.
    const ShippingInfo out = form.submit();
    EXPECT_EQ(out.amount, 0);
    EXPECT_FALSE(out.taxId.has_value());
    EXPECT_EQ(out.taxPct, 0);
    EXPECT_EQ(out.status, "packed");
    EXPECT_EQ(out.carrier, "UPS Ground");
}

TEST(ShippingFormTest, FiguresFollowTheAmountAndRate)
{
    DocShippingForm form(ShippingInfo{}, 4, 13, shippingRates());
    // The letter is filtered out and leaves 25. Tax is then 13% of 25, which is 3.25, and the
    // document grows by 25 + 3.25 = 28.25.
    form.setAmountText(QStringLiteral("2a5"));
    EXPECT_EQ(form.amountText(), "25");
    EXPECT_EQ(form.shippingText(), "$25.00");
    EXPECT_EQ(form.taxText(), "$3.25");
    EXPECT_EQ(form.addsText(), "$28.25");
    const ShippingInfo taxed = form.submit();
    EXPECT_EQ(taxed.amount, 25);
    EXPECT_EQ(taxed.taxId, 4);
    EXPECT_EQ(taxed.taxPct, 13);
    // An empty amount puts the figures back to those of a form that was opened without a charge.
    form.setAmountText(QString());
    EXPECT_EQ(form.taxText(), "—");
    EXPECT_EQ(form.addsText(), "$0.00");
    // Text that does not read as a number removes the charge.
    form.setAmountText(QStringLiteral("1.2.3"));
    EXPECT_EQ(form.submit().amount, 0);
    EXPECT_FALSE(form.submit().taxId.has_value());
}

TEST(ShippingFormTest, RecordedChargesReopenWithTwoDecimalsOrNone)
{
    // A whole amount reopens without decimals, any other with two. 0.125 is exact in binary, so it
    // is a true tie and has to round up to 0.13. Rounding ties to even would print 0.12.
    for (const auto& [amount, text] :
         {std::pair{12.0, "12"}, std::pair{12.5, "12.50"}, std::pair{0.125, "0.13"}}) {
        ShippingInfo info;
        info.amount = amount;
        info.taxId = 1;
        // The recorded tax (1) and the default (4) differ on purpose, so the check below can tell
        // which of them the form took.
        DocShippingForm form(info, 4, 13, shippingRates());
        EXPECT_EQ(form.amountText(), text);
        EXPECT_EQ(form.taxId(), 1); // the recorded rate, not the default
    }
}

TEST(ShippingFormTest, ARateMissingFromTheCatalogCountsOnlyAsTheDefault)
{
    // Id 77 is not in shippingRates(), so its percentage can come from nowhere but the default
    // passed to the form.
    ShippingInfo info;
    info.amount = 100;
    info.taxId = 77;
    // Here 77 is also the default, so the 8% handed in with it applies to the recorded charge.
    DocShippingForm asDefault(info, 77, 8, shippingRates());
    EXPECT_EQ(asDefault.pct(), 8);
    EXPECT_EQ(asDefault.shownTaxIndex(), 0); // the list shows "None — untaxed"
    // The id has to come from the form's own state and not from the shown index. Reading index 0
    // back would turn a taxed charge into an untaxed one just by opening and saving it.
    EXPECT_EQ(asDefault.submit().taxId, 77); // but the id stays chosen
    // Now the default is tax 4, whose 13% says nothing about tax 77. The form therefore counts 0%
    // and shows a dash instead of borrowing the default's rate.
    DocShippingForm other(info, 4, 13, shippingRates());
    EXPECT_EQ(other.pct(), 0);
    EXPECT_EQ(other.taxText(), "—");
}

TEST(ShippingFormTest, TaxChoicesSortByNameWithoutCase)
{
    // With no default and no recorded tax, the form starts on the untaxed choice at index 0.
    DocShippingForm form(ShippingInfo{}, std::nullopt, 0, shippingRates());
    QStringList texts;
    for (const ShippingTaxChoice& c : form.taxChoices()) {
        texts << c.text;
    }
    // The untaxed choice stays in front of the sorted names. Rates keep the decimals they need, so
    // 12.125 is not rounded to two places here.
    EXPECT_EQ(texts, QStringList({"None — untaxed", "GST — 5%", "GST + PST — 12.125%  (group)",
                                  "hst ON — 13%"}));
    EXPECT_EQ(form.shownTaxIndex(), 0);
}

TEST(ShippingFormTest, StatusScacAndDate)
{
    ShippingInfo info;
    info.status = QStringLiteral("returned");
    info.expected = QDate(987, 3, 5);
    DocShippingForm form(info, std::nullopt, 0, shippingRates());
    // The six known codes, counting the empty one, are joined by the unknown "returned" at the
    // end. That extra choice lets a document with a status the form does not know be opened and
    // saved without changing it.
    EXPECT_EQ(form.statusChoices().size(), 7);
    EXPECT_EQ(form.statusChoices().last(), "returned");
    EXPECT_EQ(form.submit().status, "returned");
    // The wire form pads the year to four digits, so 987 becomes 0987.
    EXPECT_EQ(form.submit().expectedDateWire(), "0987-03-05");
    // The note depends on the current status, so it has to appear and go as the status is changed.
    form.setStatus(QStringLiteral("shipped"));
    EXPECT_TRUE(form.showsEdiNote());
    form.setStatus(QStringLiteral("cancelled"));
    EXPECT_FALSE(form.showsEdiNote());
    // scacText() drops characters that are not letters and cuts the rest to four, but leaves the
    // case as typed. Capitals come later, from submit() or from the dialog's field.
    EXPECT_EQ(DocShippingForm::scacText(QStringLiteral("ups1x")), "upsx");
    EXPECT_EQ(DocShippingForm::scacText(QStringLiteral("abcde")), "abcd");
    // The member is set directly here and so bypasses scacText(). That is why submit() has to trim
    // and capitalize the code itself.
    form.carrierCode = QStringLiteral(" upsx ");
    EXPECT_EQ(form.submit().carrierCode, "UPSX");
    form.setExpected(QDate(2027, 3, 5));
    EXPECT_EQ(form.expectedText(), "Mar 5, 2027");
    // No date is a valid answer. It reads as "Not promised" and leaves the wire value absent, not
    // an empty string.
    form.setExpected(std::nullopt);
    EXPECT_EQ(form.expectedText(), "Not promised");
    EXPECT_FALSE(form.submit().expectedDateWire().has_value());
}

// ---- Payment terms, without a display

QJsonObject term(QJsonValue id, const QString& name, const QJsonObject& data, bool active = true)
{
    // The id is a raw JSON value so that a test can pass a number, a number in a string, or text
    // that is no id.
    return QJsonObject{{"id", id}, {"name", name}, {"is_active", active}, {"data", data}};
}

TEST(PayTermFormTest, DaysOfNamedTerms)
{
    // The rows below all count from January 10, which lies before some due days and after others.
    const QDate tenth(2027, 1, 10);
    struct Case {
        QJsonObject data;
        QDate due;
    };
    // A number in a string counts, and text that is no number reads as 0 days. On the 10th, due
    // day 5 has passed, so February 5 is next. The 15th is five days ahead: next_month_within 10
    // moves it to February, while 5 leaves it in January. Day 31 is capped at 28, and a due day of
    // 0 or none becomes the 1st.
    const Case cases[] = {
        {{{"type", "standard"}, {"net_days", 15}}, tenth.addDays(15)},
        {{{"net_days", "30"}}, tenth.addDays(30)},
        {{{"type", "standard"}, {"net_days", "x"}}, tenth},
        {{{"type", "date_driven"}, {"due_day", 5}}, QDate(2027, 2, 5)},
        {{{"type", "date_driven"}, {"due_day", 15}, {"next_month_within", 10}}, QDate(2027, 2, 15)},
        {{{"type", "date_driven"}, {"due_day", 15}, {"next_month_within", 5}}, QDate(2027, 1, 15)},
        {{{"type", "date_driven"}, {"due_day", 31}}, QDate(2027, 1, 28)},
        {{{"type", "date_driven"}, {"due_day", 0}}, QDate(2027, 2, 1)},
        {{{"type", "date_driven"}}, QDate(2027, 2, 1)},
    };
    for (const Case& c : cases) {
        // The table holds due dates because they are easier to check against a calendar. daysTo()
        // turns them into the count that daysOf() returns.
        EXPECT_EQ(PayTermForm::daysOf(term(1, "t", c.data), tenth), tenth.daysTo(c.due))
            << QJsonDocument(c.data).toJson(QJsonDocument::Compact).toStdString();
    }
    // `data` that is not a map reads as a standard term of 0 days.
    EXPECT_EQ(PayTermForm::daysOf(QJsonObject{{"data", "x"}}, tenth), 0);
}

TEST(PayTermFormTest, QuickChipsAndDuePreview)
{
    // The last day of January is used so that both a count of days and a count of months have to
    // cross the short February.
    const QDate today(2027, 1, 31);
    PayTermForm form(PayTerm{30, QStringLiteral("days"), std::nullopt, QString()}, today);
    QStringList selected;
    // No list was set, so the form offers its six quick chips. Net 30 is selected because its
    // number and unit match the term the form was opened with.
    for (const PayTermChip& c : form.chips()) {
        if (c.selected) {
            selected << c.label;
        }
    }
    EXPECT_EQ(form.chips().size(), 6);
    EXPECT_EQ(selected, QStringList{"Net 30"});
    // From January 31, 28 days reach February 28 and two more reach March 2.
    EXPECT_EQ(form.due(), "Due 03/02/2027");
    // One month on is "February 31", three days past the 28th, hence March 3. QDate::addMonths()
    // would stop at February 28, so replacing the form's sum with it would change the due dates
    // shown here.
    form.typeNumber(QStringLiteral("1"));
    form.setType(QStringLiteral("months"));
    EXPECT_EQ(form.due(), "Due 03/03/2027"); // January 31 runs on past February
    // A typed 0 with no named term behind it gives back the default PayTerm.
    form.typeNumber(QStringLiteral("0"));
    EXPECT_EQ(form.due(), "Due on receipt");
    EXPECT_EQ(form.result(), PayTerm{});
}

TEST(PayTermFormTest, NamedTermsAndTheirResult)
{
    const QDate today(2027, 1, 10);
    PayTermForm form(PayTerm{}, today);
    EXPECT_EQ(form.numberText(), "");
    EXPECT_EQ(form.due(), "Due on receipt");
    // The entry that is not a map is dropped, while the inactive one stays in the list without a
    // chip. An index for chooseTerm() is therefore not a chip position: Net 15 is 0, On receipt 1,
    // Old 2 and No id 3, but "No id" is the third chip.
    form.setTerms(QJsonArray{term(7, "Net 15", {{"net_days", 15}}), "not a map",
                             term("9", "On receipt", {{"net_days", 0}}),
                             term(8, "Old", {{"net_days", 60}}, false),
                             term("x", "No id", {{"net_days", 10}})});
    QStringList labels;
    for (const PayTermChip& c : form.chips()) {
        labels << c.label;
    }
    EXPECT_EQ(labels, QStringList({"Net 15", "On receipt", "No id"}));

    // Months are set first to show that choosing a named term puts the unit back to days.
    // Otherwise Net 15 would turn into 15 months.
    form.setType(QStringLiteral("months"));
    form.chooseTerm(0);
    EXPECT_EQ(form.numberText(), "15");
    EXPECT_EQ(form.due(), "Due 01/25/2027");
    EXPECT_EQ(form.result(), (PayTerm{15, "days", 7, "Net 15"}));
    EXPECT_TRUE(form.chips().at(0).selected);
    // Typing a number lets go of the named term: the id and name are cleared, so the result does
    // not claim to be Net 15 with 150 days.
    form.typeNumber(QStringLiteral("150"));
    EXPECT_EQ(form.result(), (PayTerm{150, "days", std::nullopt, ""}));

    form.chooseTerm(1); // a named term of no days keeps its id
    EXPECT_EQ(form.numberText(), "");
    // The id came as the string "9" and is read as a number. Unlike a typed 0, this zero belongs
    // to a named term, so its id and name are part of the result although the number field is
    // empty.
    EXPECT_EQ(form.result(), (PayTerm{0, "days", 9, "On receipt"}));
    form.chooseTerm(3); // an unreadable id sets the number but no id
    EXPECT_EQ(form.result(), (PayTerm{10, "days", std::nullopt, "No id"}));
}

// ---- Line discount, without a display

TEST(LineDiscountFormTest, FiguresWarningsAndResult)
{
    // The inputs come first, then what the form should show and give for them. An empty totalLabel
    // stands for a quantity of 1, where the line total would just repeat the unit price. An empty
    // warning means that the amount was within its limit.
    struct Case {
        QString type;
        QString typed;
        double qty;
        double price;
        QString discount;
        QString newUnit;
        std::optional<QString> totalLabel;
        QString total;
        std::optional<QString> warning;
        LineDiscount result;
    };
    // The discount is taken per unit before the quantity: 10% of 20 is 2, leaving 18, and three of
    // them make 54. An amount over its limit is not refused. It is capped, with a warning, and the
    // capped value is what submit() returns, so 150% is stored as 100. An empty amount and a 0
    // both give the default LineDiscount.
    const Case cases[] = {
        {"percentage", "10", 3, 20, "− $2.00", "$18.00", "Line total (3)", "$54.00", std::nullopt,
         {"percentage", 10}},
        {"percentage", "150", 1, 20, "− $20.00", "$0.00", std::nullopt, "$0.00",
         "Over 100% — capped at 100%.", {"percentage", 100}},
        {"fixed", "25", 1.5, 20, "− $20.00", "$0.00", "Line total (1.5)", "$0.00",
         "More than the price — capped at $20.00.", {"fixed", 20}},
        {"fixed", "", 2, 20, "—", "$20.00", "Line total (2)", "$40.00", std::nullopt, {}},
        {"percentage", "0", 2, 20, "—", "$20.00", "Line total (2)", "$40.00", std::nullopt, {}},
        {"fixed", "2.5", 1, 20, "− $2.50", "$17.50", std::nullopt, "$17.50", std::nullopt,
         {"fixed", 2.5}},
        // Nothing comes off a price at or below 0.
        {"fixed", "3", 1, -5, "—", "$0.00", std::nullopt, "$0.00",
         "More than the price — capped at $0.00.", {"fixed", 0}},
        {"fixed", "3", 1, 0, "—", "$0.00", std::nullopt, "$0.00",
         "More than the price — capped at $0.00.", {"fixed", 0}},
    };
    for (const Case& c : cases) {
        // The form opens on a discount of 1 of the same kind, so the typed text has to replace an
        // existing amount, also when it is empty.
        LineDiscountForm form(LineDiscount{c.type, 1}, c.qty, c.price);
        form.setAmountText(c.typed);
        // The kind and typed text identify the failing row in the test output.
        const std::string at = (c.type + " " + c.typed).toStdString();
        EXPECT_EQ(form.discountText(), c.discount) << at;
        EXPECT_EQ(form.newUnitText(), c.newUnit) << at;
        EXPECT_EQ(form.lineTotalLabel(), c.totalLabel) << at;
        EXPECT_EQ(form.lineTotalText(), c.total) << at;
        EXPECT_EQ(form.warning(), c.warning) << at;
        EXPECT_EQ(form.submit(), c.result) << at;
    }
}

TEST(LineDiscountFormTest, OpeningAndSwitchingKind)
{
    // No discount opens as a percentage with an empty field, not with a 0 that would have to be
    // deleted first.
    LineDiscountForm fresh(LineDiscount::none(), 1, 20);
    EXPECT_EQ(fresh.type(), "percentage");
    EXPECT_EQ(fresh.amountText(), "");
    EXPECT_EQ(fresh.fieldLabel(), "Discount %");
    LineDiscountForm form(LineDiscount{"percentage", 7.5}, 1, 40);
    EXPECT_EQ(form.amountText(), "7.50");
    form.setAmountText(QStringLiteral("10"));
    EXPECT_EQ(form.discountText(), "− $4.00");
    // Switching the kind keeps the typed number and changes its meaning: 10 was 10% of 40, so
    // 4.00, and is now 10.00 off.
    form.setType(QStringLiteral("fixed"));
    EXPECT_EQ(form.fieldLabel(), "Discount amount");
    EXPECT_EQ(form.discountText(), "− $10.00");
}

// ---- Tax breakdown

TEST(TaxBreakdownTest, RowsWhenTheyAddUpElseOneTaxLine)
{
    // The amounts add up to exactly 12, the total that the first case below agrees with and the
    // second misses by a cent.
    const QList<TaxBreakdownRow> two{{"GST", 5, 100, 5}, {"PST", 7, 100, 7}};
    using L = TaxBreakdownLine;
    struct Case {
        QList<TaxBreakdownRow> rows;
        double tax;
        QList<L> lines;
    };
    // Rows are shown when their amounts add up to the document's tax. At 12.01 against 12.00 they
    // are given up for one plain "Tax" line without a base, so the screen cannot show parts that
    // contradict the total. A single row needs no total line. Whole rates have no decimals, others
    // have two, as in 6.50%. No rows at all still give a "Tax" line of $0.00.
    const Case cases[] = {
        {two, 12.00,
         {L{"GST 5%", "$5.00", 100, false}, L{"PST 7%", "$7.00", 100, false},
          L{"Total tax", "$12.00", std::nullopt, true}}},
        {two, 12.01, {L{"Tax", "$12.01", std::nullopt, false}}},
        {{{"HST", 13, 50, 6.5}}, 6.5, {L{"HST 13%", "$6.50", 50, false}}},
        {{{"Tax", 6.5, 200, 13}}, 13, {L{"Tax 6.50%", "$13.00", 200, false}}},
        {{}, 0, {L{"Tax", "$0.00", std::nullopt, false}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TaxBreakdownView::linesFor(c.rows, c.tax), c.lines) << c.tax;
    }
    // The widget must build the same lines. The total has an object name of its own and no base,
    // so two "taxBase" labels are expected and not three.
    TaxBreakdownView view(two, 12);
    EXPECT_EQ(view.findChildren<QWidget*>(QStringLiteral("taxRow")).size(), 2);
    EXPECT_EQ(view.findChildren<QWidget*>(QStringLiteral("taxTotalRow")).size(), 1);
    QStringList bases;
    for (QLabel* l : view.findChildren<QLabel*>(QStringLiteral("taxBase"))) {
        bases << l->text();
    }
    EXPECT_EQ(bases, QStringList({"on $100.00", "on $100.00"}));
}

// ---- The dialogs, driven by keyboard and mouse against the books stand-in

class DocDialogTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        window.resize(1000, 900);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        OverlayLayer::of(&window)->closeAll();
        kbtest::processEvents();
        BooksTest::TearDown();
    }

    // Waits for a visible widget of type W under the window, by object name if one is given,
    // because dialogs appear asynchronously. A timeout records a failure but does not end the
    // test, and the result may then be null, so callers check it before use.
    template <typename W>
    W* opened(const char* name = nullptr)
    {
        W* found = nullptr;
        EXPECT_TRUE(kbtest::waitUntil([&] {
            found = name ? window.findChild<W*>(QString::fromLatin1(name)) : window.findChild<W*>();
            return found != nullptr && found->isVisible();
        }));
        return found;
    }

    // Waits for the closed dialogs to go.
    template <typename W>
    bool gone()
    {
        // A closed dialog stays a child of the window until its deleteLater has run. findChild()
        // could return it in place of a new one, so a test that opens the same kind of dialog
        // again has to wait here first.
        return kbtest::waitUntil([this] {
            kbtest::processEvents(); // runs the routes' deleteLater
            return window.findChild<W*>() == nullptr;
        });
    }

    // Presses the first "docOk" button under the window, so one dialog should be open at a time. A
    // failed ASSERT returns from this helper and not from the test that called it.
    void pressOk()
    {
        auto* ok = window.findChild<QAbstractButton*>(QStringLiteral("docOk"));
        ASSERT_NE(ok, nullptr);
        QTest::mouseClick(ok, Qt::LeftButton);
    }

    QWidget window;
};

TEST_F(DocDialogTest, ShippingTypedByKeyboard)
{
    std::optional<ShippingInfo> result;
    // An empty result means either a cancelled dialog or one that is still open. This flag is set
    // after the await and tells the two apart.
    bool ended = false;
    ShippingInfo info;
    info.status = QStringLiteral("returned");
    // The coroutine runs until it has to wait for the dialog. Control then comes back here, and
    // the test can type into the dialog while the call is still pending.
    diagnostics::safeRun([&]() -> QCoro::Task<void> {
        // Arguments are named locals of the coroutine, so they live in its frame for as long as
        // the dialog is awaited.
        const std::optional<qint64> noTax;
        result = co_await showShippingDialog(&window, info, noTax, 0);
        ended = true;
    });
    ShippingDialog* dialog = opened<ShippingDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->statusField()->currentText(), "returned");
    EXPECT_FALSE(dialog->ediNote()->isVisible());
    QTest::keyClicks(dialog->amountField(), QStringLiteral("25"));
    // Down from "None — untaxed" through GST, the group, to HST ON (13 %).
    dialog->taxField()->setFocus();
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(dialog->taxField(), Qt::Key_Down);
    }
    EXPECT_EQ(dialog->taxField()->currentText(), "HST ON — 13%");
    auto* taxFigure = dialog->findChild<QLabel*>(QStringLiteral("shippingTaxFigure"));
    auto* adds = dialog->findChild<QLabel*>(QStringLiteral("shippingAddsFigure"));
    EXPECT_EQ(taxFigure->text(), "$3.25");
    EXPECT_EQ(adds->text(), "$28.25");
    // The field filters while typing: the digit is dropped and the letters appear as capitals,
    // which scacText() on its own does not do.
    QTest::keyClicks(dialog->scacField(), QStringLiteral("ups1x"));
    EXPECT_EQ(dialog->scacField()->text(), "UPSX");
    dialog->statusField()->setFocus();
    // The list stands on "returned", its last entry. Home goes to "Not shipped", and three steps
    // down pass ordered and packed to reach shipped.
    QTest::keyClick(dialog->statusField(), Qt::Key_Home);
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(dialog->statusField(), Qt::Key_Down);
    }
    EXPECT_EQ(dialog->statusField()->currentText(), "Shipped");
    EXPECT_TRUE(dialog->ediNote()->isVisible());
    pressOk();
    ASSERT_TRUE(kbtest::waitUntil([&] { return ended; }));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->amount, 25);
    EXPECT_EQ(result->taxId, 4);
    EXPECT_EQ(result->taxPct, 13);
    EXPECT_EQ(result->carrierCode, "UPSX");
    EXPECT_EQ(result->status, "shipped");
}

TEST_F(DocDialogTest, ShippingCancelledOrClosedScreenGivesNothing)
{
    // The result starts out filled, so finding it empty proves that the cancelled dialog assigned
    // it.
    std::optional<ShippingInfo> result = ShippingInfo{};
    bool ended = false;
    diagnostics::safeRun([&]() -> QCoro::Task<void> {
        const ShippingInfo none;
        result = co_await showShippingDialog(&window, none, 4, 13);
        ended = true;
    });
    ASSERT_NE(opened<ShippingDialog>(), nullptr);
    // The Cancel button is found by its text. Some buttons may have no label widget, hence the
    // check before reading it.
    for (auto* b : window.findChildren<KitButton*>()) {
        if (b->labelWidget() && b->labelWidget()->text() == QLatin1String("Cancel")) {
            QTest::mouseClick(b, Qt::LeftButton);
        }
    }
    ASSERT_TRUE(kbtest::waitUntil([&] { return ended; }));
    EXPECT_FALSE(result.has_value());
    // The last check of this test expects no ShippingDialog at all, so this one has to be gone
    // before the second part starts.
    ASSERT_TRUE(gone<ShippingDialog>());

    // A screen gone while the catalog loaded shows nothing.
    backend->setAnswer(QStringLiteral("tax-json"), books::Answer::json(200, QJsonArray{}).after(300));
    // Without the reset, rates loaded by the first dialog could be reused and the slow answer
    // would not matter. Now the call has to wait for the 300 ms answer.
    TaxCatalog::instance().reset();
    auto* screen = new QWidget(&window);
    ended = false;
    result = ShippingInfo{};
    diagnostics::safeRun([&]() -> QCoro::Task<void> {
        const ShippingInfo none;
        result = co_await showShippingDialog(screen, none, 4, 13);
        ended = true;
    });
    // The call is still waiting for the rates when its parent goes. Once they arrive it has to
    // notice this and return an empty result, without building a dialog on a deleted widget.
    delete screen;
    ASSERT_TRUE(kbtest::waitUntil([&] { return ended; }));
    EXPECT_FALSE(result.has_value());
    EXPECT_EQ(window.findChild<ShippingDialog*>(), nullptr);
}

TEST_F(DocDialogTest, TermsFromTheBooksList)
{
    // Due dates count from today, so the clock is fixed to make the expected dates hold on any
    // day.
    kbtest::clock().setWallTime(QDateTime(QDate(2027, 1, 10), QTime(9, 0)));
    std::optional<PayTerm> result;
    bool ended = false;
    diagnostics::safeRun([&]() -> QCoro::Task<void> {
        const PayTerm empty;
        result = co_await showPayTermDialog(&window, empty);
        ended = true;
    });
    PayTermDialog* dialog = opened<PayTermDialog>();
    ASSERT_NE(dialog, nullptr);
    QList<RFilterChip*> chips;
    // Waiting for any chip would not do, since quick chips can be shown before the list arrives.
    // The first name tells that the list is in. The pointers are fetched anew on each pass, so
    // none from an earlier set is used below.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        chips = dialog->findChildren<RFilterChip*>(QStringLiteral("termChip"));
        return !chips.isEmpty() && chips.first()->accessibleName() == QLatin1String("Net 15");
    }));
    QStringList names;
    for (RFilterChip* c : chips) {
        names << c->accessibleName();
    }
    EXPECT_EQ(names, QStringList({"Net 15", "Net 30", "15th of next month"}));
    // Opening the dialog makes one request and does not ask for inactive terms.
    const QList<books::Exchange> asked = backend->exchanges(QStringLiteral("qb-lists/terms"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().query, "");

    QTest::mouseClick(chips.at(2), Qt::LeftButton);
    kbtest::processEvents();
    EXPECT_EQ(dialog->numberField()->text(), "36"); // January 10 to February 15
    EXPECT_EQ(dialog->dueLabel()->text(), "Due 02/15/2027");
    // The second button switches to months and keeps the number: 36 months after January 10, 2027
    // is January 10, 2030.
    QTest::mouseClick(dialog->typeChoice()->buttons().at(1), Qt::LeftButton);
    EXPECT_EQ(dialog->dueLabel()->text(), "Due 01/10/2030");
    // Two Backspaces remove the "36" that the chip filled in. After the edit the result is no
    // longer the named term, so it has neither id nor name. Return accepts the dialog just as the
    // OK button does.
    QTest::keyClick(dialog->numberField(), Qt::Key_Backspace);
    QTest::keyClick(dialog->numberField(), Qt::Key_Backspace);
    QTest::keyClicks(dialog->numberField(), QStringLiteral("2"));
    QTest::keyClick(dialog->numberField(), Qt::Key_Return);
    ASSERT_TRUE(kbtest::waitUntil([&] { return ended; }));
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, (PayTerm{2, "months", std::nullopt, ""}));
}

TEST_F(DocDialogTest, TermsWithoutAListOfferQuickChips)
{
    // The list fails to load. The dialog must stay usable with its quick chips and the term it was
    // opened with.
    backend->setAnswer(QStringLiteral("qb-lists/terms"),
                       books::Answer::json(500, QJsonObject{{"msg", "down"}}));
    std::optional<PayTerm> result;
    bool ended = false;
    diagnostics::safeRun([&]() -> QCoro::Task<void> {
        const PayTerm net30{30, "days", std::nullopt, ""};
        result = co_await showPayTermDialog(&window, net30);
        ended = true;
    });
    PayTermDialog* dialog = opened<PayTermDialog>();
    ASSERT_NE(dialog, nullptr);
    // The dialog looks the same before and after a failed load, so the request itself is awaited,
    // and pending events then run before the chips are read.
    ASSERT_TRUE(kbtest::waitUntil(
        [&] { return !backend->exchanges(QStringLiteral("qb-lists/terms")).isEmpty(); }));
    kbtest::processEvents();
    QStringList selected;
    const QList<RFilterChip*> chips = dialog->findChildren<RFilterChip*>(QStringLiteral("termChip"));
    for (RFilterChip* c : chips) {
        if (c->isSelected()) {
            selected << c->accessibleName();
        }
    }
    EXPECT_EQ(chips.size(), 6);
    EXPECT_EQ(selected, QStringList{"Net 30"});
    pressOk();
    ASSERT_TRUE(kbtest::waitUntil([&] { return ended; }));
    EXPECT_EQ(result, (PayTerm{30, "days", std::nullopt, ""}));
}

TEST_F(DocDialogTest, ListKindsOtherThanPlainNamesSendNothing)
{
    // A kind with a path in it fails in the client. The single exchange counted below belongs to
    // the second call.
    const RetailResult<QJsonArray> bad = kbtest::wait(api().qbList(QStringLiteral("../terms")));
    EXPECT_FALSE(bad.ok());
    const RetailResult<QJsonArray> all = kbtest::wait(api().qbList(QStringLiteral("terms"), true));
    ASSERT_TRUE(all.ok());
    // Inactive terms are included here, which gives four where the dialog offered three.
    EXPECT_EQ(all.data()->size(), 4);
    const QList<books::Exchange> asked = backend->exchanges(QStringLiteral("qb-lists/terms"));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().query, "include_inactive=1");
}

TEST_F(DocDialogTest, SaleNoteTakesAtMost500Characters)
{
    // Three dialogs are opened in turn, and each gets a result and an end flag of its own.
    struct Run {
        std::optional<QString> result;
        bool ended = false;
    };
    // The note is copied, because the caller's temporary is gone long before the dialog ends. The
    // Run is held by reference and has to outlive the dialog.
    const auto open = [&](Run& run, const QString& note) {
        diagnostics::safeRun([&run, note, this]() -> QCoro::Task<void> {
            run.result = co_await showSaleNoteDialog(&window, note);
            run.ended = true;
        });
        return opened<SaleNoteDialog>();
    };
    Run typed;
    // Two spaces and 496 letters make 498, so "b" and "c" still fit and "d" is refused at 500. The
    // limit counts the text as typed, while the result is trimmed: 496 + 2 = 498 characters come
    // back.
    SaleNoteDialog* dialog = open(typed, QStringLiteral("  ") + QString(496, QLatin1Char('a')));
    ASSERT_NE(dialog, nullptr);
    QTest::keyClicks(dialog->editor(), QStringLiteral("bcd"));
    EXPECT_EQ(dialog->editor()->toPlainText().size(), 500);
    EXPECT_EQ(dialog->counter()->text(), "500/500");
    EXPECT_FALSE(dialog->editor()->toPlainText().contains(QLatin1Char('d')));
    pressOk();
    ASSERT_TRUE(kbtest::waitUntil([&] { return typed.ended; }));
    EXPECT_EQ(typed.result, QString(496, QLatin1Char('a')) + QStringLiteral("bc"));
    ASSERT_TRUE(gone<SaleNoteDialog>());

    Run cleared;
    dialog = open(cleared, QStringLiteral("Leave at the back door"));
    ASSERT_NE(dialog, nullptr);
    dialog->editor()->selectAll();
    QTest::keyClick(dialog->editor(), Qt::Key_Delete);
    pressOk();
    ASSERT_TRUE(kbtest::waitUntil([&] { return cleared.ended; }));
    // An emptied note is an answer, present but empty, and so can clear a saved note. Cancelling,
    // as below, gives no value at all.
    EXPECT_EQ(cleared.result, QString(""));
    ASSERT_TRUE(gone<SaleNoteDialog>());

    Run cancelled;
    ASSERT_NE(open(cancelled, QStringLiteral("note")), nullptr);
    // Closing the overlay from outside has to end the await as a cancel does, or the caller would
    // wait forever.
    OverlayLayer::of(&window)->closeAll();
    ASSERT_TRUE(kbtest::waitUntil([&] { return cancelled.ended; }));
    EXPECT_FALSE(cancelled.result.has_value());
}

TEST_F(DocDialogTest, DiscountAsAnAmountTypedAndEntered)
{
    std::optional<LineDiscount> result;
    bool ended = false;
    diagnostics::safeRun([&]() -> QCoro::Task<void> {
        const LineDiscount none = LineDiscount::none();
        const QString name = QStringLiteral("Walnut table");
        result = co_await showLineDiscountDialog(&window, none, name, 3, 20);
        ended = true;
    });
    LineDiscountDialog* dialog = opened<LineDiscountDialog>();
    ASSERT_NE(dialog, nullptr);
    // The second button chooses a fixed amount. The dialog was opened without a discount and so
    // started on the percentage.
    QTest::mouseClick(dialog->kindChoice()->buttons().at(1), Qt::LeftButton);
    EXPECT_EQ(dialog->kindChoice()->value(), "fixed");
    QTest::keyClicks(dialog->valueField(), QStringLiteral("25"));
    EXPECT_TRUE(dialog->warningLabel()->isVisible());
    EXPECT_TRUE(dialog->warningLabel()->text().contains("More than the price — capped at $20.00."));
    // Backspace turns 25 into 2, which is within the price: 20 - 2 = 18, times 3 is 54.
    QTest::keyClick(dialog->valueField(), Qt::Key_Backspace);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("discountLineTotal"))->text(), "$54.00");
    QTest::keyClick(dialog->valueField(), Qt::Key_Return);
    ASSERT_TRUE(kbtest::waitUntil([&] { return ended; }));
    EXPECT_EQ(result, (LineDiscount{"fixed", 2}));
}

} // namespace
