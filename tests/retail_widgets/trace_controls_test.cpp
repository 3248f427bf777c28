// Serial capture and the batch and warranty pickers, against the books stand-in.
#include "../retail/books_fixture.h"
#include "diagnostics/safe_run.h"
#include "retail/sales/line_trace.h"
#include "retail/services/retail_trace.h"
#include "retail/widgets/line_trace_controls.h"
#include "retail/widgets/r_widgets.h"
#include "retail/widgets/serial_capture_sheet.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QCheckBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <memory>

namespace {

using books::Answer;

class SerialSheetTest : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        window.resize(900, 700);
        window.show();
        // Keyboard focus and visibility checks need a window that is really on screen, so the test
        // stops here if it never appears.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override
    {
        // Overlays are closed before the base fixture is torn down, the reverse of the order in
        // SetUp.
        OverlayLayer::of(&window)->closeAll();
        BooksTest::TearDown();
    }

    // The sheet is created directly, without the dialog around it, and belongs to the window. A
    // test may delete it earlier, as the loop over the footer cases does.
    SerialCaptureSheet* sheet(double quantity, const QStringList& serials = {})
    {
        auto* s = new SerialCaptureSheet(QStringLiteral("Phone X"), quantity, serials, &window);
        s->resize(560, 420);
        s->show();
        return s;
    }

    // Types a serial with Enter and waits for its check to end.
    static void scan(SerialCaptureSheet* s, const QString& serial)
    {
        QTest::keyClicks(s->entry(), serial);
        QTest::keyClick(s->entry(), Qt::Key_Return);
        // A serial refused on the spot never makes the sheet busy, so the wait ends at once. A
        // failed ASSERT leaves only this helper, and the calling test carries on.
        ASSERT_TRUE(kbtest::waitUntil([s] { return !s->busy(); }));
    }

    int serialRequests() const { return int(backend->exchanges(QStringLiteral("serial-availability")).size()); }

    QWidget window;
};

TEST_F(SerialSheetTest, FooterAndConfirmFollowTheRoundedQuantity)
{
    struct Case {
        double quantity;
        QStringList serials;
        QString status;
        bool done;
        QString colour;
    };
    // The cases cover too few, exactly enough and too many. A quantity of 2.5 asks for 3 serials,
    // a quantity of 0 is complete with none, and 4 serials against 3 count as not done and name
    // the excess.
    const Case cases[] = {
        {2.5, {"A", "B"}, "2 of 3 captured", false, "#6b7280"},
        {0, {}, "0 of 0 captured", true, "#0b8a5c"},
        {3, {"A", "B", "C", "D"}, "4 scanned — that is 1 more than the quantity on the line", false,
         "#c22f2f"},
    };
    for (const Case& c : cases) {
        SerialCaptureSheet* s = sheet(c.quantity, c.serials);
        // Adds the expected status to each failure message, so it is clear which case broke.
        SCOPED_TRACE(c.status.toStdString());
        EXPECT_EQ(s->statusText(), c.status);
        EXPECT_TRUE(s->statusLabel()->styleSheet().contains(c.colour));
        // The two buttons take turns: Done shows only when the count matches exactly, and
        // otherwise the Use button stands in its place, inert and labelled with the rounded
        // quantity.
        EXPECT_EQ(s->doneButton()->isVisible(), c.done);
        EXPECT_EQ(s->useButton()->isVisible(), !c.done);
        EXPECT_TRUE(s->useButton()->inert());
        EXPECT_EQ(s->useButton()->label(), "Use " + QString::number(SerialCaptureSheet::targetFor(c.quantity)));
        delete s;
    }
    // The target is rounded to the nearest whole number and a half goes up: 2.5 gives 3 and 2.49
    // gives 2.
    EXPECT_EQ(SerialCaptureSheet::targetFor(2.5), 3);
    EXPECT_EQ(SerialCaptureSheet::targetFor(2.49), 2);
}

TEST_F(SerialSheetTest, ScansAreCheckedAndDuplicatesRefusedIgnoringCase)
{
    // The three serials cover an answer with a location, a refusal without one, and a status that
    // lets the serial through.
    backend->setSerialStatus(QStringLiteral("X9"), QStringLiteral("available"),
                             QStringLiteral("Main"));
    backend->setSerialStatus(QStringLiteral("OS1"), QStringLiteral("out_of_scope"));
    backend->setSerialStatus(QStringLiteral("S1"), QStringLiteral("sold"));
    SerialCaptureSheet* s = sheet(3, {QStringLiteral("ABC123")});

    // The duplicate is found by comparing without regard to case before any request is made, and
    // the box is emptied for the next scan.
    scan(s, QStringLiteral("abc123"));
    EXPECT_EQ(s->errorText(), "abc123 is already on this list.");
    EXPECT_EQ(serialRequests(), 0);
    EXPECT_TRUE(s->entry()->text().isEmpty());

    // Spaces around the serial are trimmed before it is checked and quoted in the message. A
    // location in the answer is named, while the OS1 message simply leaves that part out.
    scan(s, QStringLiteral("  X9 "));
    EXPECT_EQ(s->errorText(), "X9 — Already in stock at Main — receive it as a return instead.");
    scan(s, QStringLiteral("OS1"));
    EXPECT_EQ(s->errorText(), "OS1 — Already in stock — receive it as a return instead.");
    // On this sheet a sold serial is accepted, since goods coming back in were sold before.
    // Accepting it also clears the previous error.
    scan(s, QStringLiteral("S1"));
    EXPECT_TRUE(s->errorText().isEmpty());
    EXPECT_EQ(s->serials(), (QStringList{"ABC123", "S1"}));
    EXPECT_EQ(s->hintText(), "1 more to scan");
    const QList<books::Exchange> asked = backend->exchanges(QStringLiteral("serial-availability"));
    // X9, OS1 and S1 were each asked once, and abc123 never was. The first query carries the
    // trimmed serial and no location.
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(QUrlQuery(asked.at(0).query).queryItemValue("serial"), "X9");
    EXPECT_FALSE(QUrlQuery(asked.at(0).query).hasQueryItem("location_id"));
}

TEST_F(SerialSheetTest, ASerialScannedTwiceWhileItsCheckHangsIsListedOnce)
{
    // The delay holds the answer back, so the steps below run while the check is still open.
    backend->setSerialStatus(QStringLiteral("H1"), QStringLiteral("unknown"), {}, 400);
    SerialCaptureSheet* s = sheet(2);
    QTest::keyClicks(s->entry(), "H1");
    QTest::keyClick(s->entry(), Qt::Key_Return);
    EXPECT_TRUE(s->busy());
    EXPECT_FALSE(s->pasteButton()->isVisible());
    // H1 is not on the list yet, but a serial being checked already counts as taken, again
    // ignoring case.
    QTest::keyClicks(s->entry(), "h1");
    QTest::keyClick(s->entry(), Qt::Key_Return);
    EXPECT_EQ(s->errorText(), "h1 is already on this list.");
    // A paste while the check runs skips it too.
    kbtest::pasteboard().setText(QStringLiteral("H1\nP2"));
    // Called directly because the paste button is hidden while a check runs.
    s->pasteMany();
    EXPECT_EQ(s->errorText(), "1 duplicate skipped.");
    ASSERT_TRUE(kbtest::waitUntil([s] { return !s->busy(); }));
    // The order is that of acceptance, not of typing: P2 was pasted in while H1 was still waiting
    // for its answer.
    EXPECT_EQ(s->serials(), (QStringList{"P2", "H1"}));
    // One request in all: neither the repeated scan nor the pasted serial sent another.
    EXPECT_EQ(serialRequests(), 1);
}

TEST_F(SerialSheetTest, ACheckThatCannotReachTheBooksKeepsTheSerialWithANote)
{
    SerialCaptureSheet* s = sheet(1);
    backend.reset();
    scan(s, QStringLiteral("N1"));
    EXPECT_EQ(s->serials(), QStringList{"N1"});
    EXPECT_EQ(s->errorText(), "N1 could not be checked — will be verified on posting.");
    EXPECT_TRUE(s->complete());
}

TEST_F(SerialSheetTest, PastingSplitsSkipsDuplicatesAndSaysHowMany)
{
    SerialCaptureSheet* s = sheet(3);
    // A clipboard holding only spaces is treated as empty.
    kbtest::pasteboard().setText(QStringLiteral("   "));
    s->pasteMany();
    EXPECT_EQ(s->errorText(), "Nothing on the clipboard to paste.");

    // Commas, semicolons and line breaks all separate serials. The text gives A1, a1, B2 and B2,
    // of which the second and fourth are duplicates.
    kbtest::pasteboard().setText(QStringLiteral("A1, a1; B2\nB2"));
    s->pasteMany();
    EXPECT_EQ(s->serials(), (QStringList{"A1", "B2"}));
    EXPECT_EQ(s->errorText(), "2 duplicates skipped.");
    QWidget* snack = OverlayLayer::of(&window)->snackBar();
    ASSERT_NE(snack, nullptr);
    bool said = false;
    // The snack bar may hold several labels, so the message is looked for in each of them.
    for (QLabel* l : snack->findChildren<QLabel*>()) {
        said = said || l->text() ==
                           "2 serials pasted — they will be verified when the receipt is posted.";
    }
    EXPECT_TRUE(said);
    // Pasted serials are not checked one by one, which is why the message puts their verification
    // off until posting.
    EXPECT_EQ(serialRequests(), 0);

    // A run of separators such as a carriage return, line feed and tab counts as one and leaves no
    // blank serials. Both new ones are kept though they exceed the quantity of 3, and the earlier
    // duplicate message is cleared.
    kbtest::pasteboard().setText(QStringLiteral("C3\r\n\tD4"));
    s->pasteMany();
    EXPECT_TRUE(s->errorText().isEmpty());
    EXPECT_EQ(s->statusText(), "4 scanned — that is 1 more than the quantity on the line");
}

TEST_F(SerialSheetTest, TypingPastingRemovingAndDoneHandBackTheList)
{
    kbtest::pasteboard().setText(QStringLiteral("P1;P2"));
    std::optional<QStringList> result;
    bool ended = false;
    // The capture runs as a coroutine while the test keeps turning the event loop. It writes to
    // result and ended by reference, so the test waits for ended before it reads the result.
    diagnostics::safeRun([&]() -> QCoro::Task<void> {
        // Named variables live in the coroutine's frame and last until captureSerials has
        // finished, even if it only refers to them.
        const QStringList given{QStringLiteral("OLD")};
        const QString name = QStringLiteral("Phone X");
        result = co_await captureSerials(&window, given, name, 3);
        ended = true;
    });
    SerialCaptureSheet* s = nullptr;
    // The keys below go to whichever widget has focus, so it is not enough for the sheet to exist:
    // its entry box must have focus first.
    ASSERT_TRUE(kbtest::waitUntil([&] {
        s = window.findChild<SerialCaptureSheet*>();
        return s && s->entry()->hasFocus();
    }));
    QTest::keyClicks(QApplication::focusWidget(), "T1");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // Also checks that focus returns to the entry box after a scan, which lets serials be scanned
    // one after another without touching the mouse.
    ASSERT_TRUE(kbtest::waitUntil([s] { return !s->busy() && s->entry()->hasFocus(); }));
    QTest::mouseClick(s->pasteButton(), Qt::LeftButton);
    // Serials passed in come first, then scanned and pasted ones. Four against a quantity of 3 is
    // too many, so Done is not offered until one is removed.
    ASSERT_EQ(s->serials(), (QStringList{"OLD", "T1", "P1", "P2"}));
    EXPECT_TRUE(s->useButton()->isVisible());
    // The remove buttons follow the order of the list, so the first one takes OLD away and leaves
    // exactly three.
    QTest::mouseClick(s->removeButtons().at(0), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([s] { return s->doneButton()->isVisible(); }));
    QTest::mouseClick(s->doneButton(), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return ended; }));
    EXPECT_EQ(result, (QStringList{"T1", "P1", "P2"}));
}

TEST_F(SerialSheetTest, CancelHandsBackNothing)
{
    // Starts out filled, so an empty result at the end can only have been put there by the
    // cancelled capture.
    std::optional<QStringList> result{QStringList{"untouched"}};
    bool ended = false;
    diagnostics::safeRun([&]() -> QCoro::Task<void> {
        const QStringList given{QStringLiteral("A")};
        const QString name = QStringLiteral("Phone");
        result = co_await captureSerials(&window, given, name, 1);
        ended = true;
    });
    SerialCaptureSheet* s = nullptr;
    ASSERT_TRUE(kbtest::waitUntil([&] { return (s = window.findChild<SerialCaptureSheet*>()); }));
    // Changes the list before cancelling, to show that edits made on the sheet are dropped and not
    // handed back.
    kbtest::pasteboard().setText(QStringLiteral("B"));
    s->pasteMany();
    QTest::mouseClick(s->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return ended; }));
    EXPECT_EQ(result, std::nullopt);
}

TEST(RetailLotTest, ReadsExpiryAndDefaults)
{
    struct Case {
        QJsonObject raw;
        bool expired;
        bool soon;
    };
    // Thirty days still counts as soon and 31 does not. Negative days mean expired even when the
    // flag says otherwise, the text "true" does not count as the flag, and an expired batch is
    // never also reported as expiring soon.
    const Case cases[] = {
        {QJsonObject{{"days_to_expiry", 30}}, false, true},
        {QJsonObject{{"days_to_expiry", 31}}, false, false},
        {QJsonObject{{"days_to_expiry", -1}, {"is_expired", false}}, true, false},
        {QJsonObject{{"is_expired", "true"}}, false, false},
        {QJsonObject{{"is_expired", true}, {"days_to_expiry", 5}}, true, false},
        {QJsonObject{}, false, false},
    };
    for (const Case& c : cases) {
        const RetailLot lot(c.raw);
        EXPECT_EQ(lot.isExpired(), c.expired) << QJsonDocument(c.raw).toJson().toStdString();
        EXPECT_EQ(lot.expiringSoon(), c.soon) << QJsonDocument(c.raw).toJson().toStdString();
    }
    // The word null sent as text counts as missing for the lot number, even with spaces around it,
    // and for the supplier, but it is kept as it is for the location. An unreadable quantity
    // becomes 0, and an id sent as text is still read as a number.
    const RetailLot blank(QJsonObject{{"lot_number", " null "},
                                      {"qty_available", "x"},
                                      {"supplier", "null"},
                                      {"location_name", "null"},
                                      {"purchase_line_id", "7"},
                                      {"exp_date", "2027-02-03"}});
    EXPECT_EQ(blank.lotNumber(), "—");
    EXPECT_EQ(blank.qtyAvailable(), 0.0);
    EXPECT_EQ(blank.supplier(), "");
    EXPECT_EQ(blank.locationName(), "null");
    EXPECT_EQ(blank.purchaseLineId(), 7);
    EXPECT_EQ(blank.expDate(), QDate(2027, 2, 3));
    // The clear marker is a value of its own, so a batch with hardly any data must not be mistaken
    // for it.
    EXPECT_TRUE(isClearLot(clearLot()));
    EXPECT_FALSE(isClearLot(blank));
}

class LotPickerTest : public SerialSheetTest {
protected:
    // RetailTrace is one shared instance that keeps its settings, so it is reset before the new
    // answer is loaded. Without that a rule from an earlier call could still apply.
    void useExpiryRule(const char* rule)
    {
        RetailTrace::instance().reset();
        backend->setAnswer("lot-settings",
                           Answer::json(200, QJsonObject{{"data", QJsonObject{{"enable_lot_number", 1},
                                                                              {"on_product_expiry", rule}}}}));
        kbtest::wait(RetailTrace::instance().load());
    }

    // Fetches the batches through the real API call. If it fails, the expectation is recorded and
    // an empty list returned, so tests should check the size before indexing.
    QList<RetailLot> demoLots()
    {
        const RetailResult<QJsonArray> answer =
            kbtest::wait(api().lots(books::BooksBackend::kDemoYogurtVariation, 4));
        EXPECT_TRUE(answer.ok());
        QList<RetailLot> lots;
        for (const QJsonValue& v : answer.data().value_or(QJsonArray())) {
            lots << RetailLot(v.toObject());
        }
        return lots;
    }

    // Opens the picker and answers what it closed with after `act` ran on its rows.
    std::optional<RetailLot> pick(const QList<RetailLot>& lots, std::optional<qint64> current,
                                  const std::function<void(QList<LotRow*>)>& act)
    {
        std::optional<RetailLot> result;
        bool ended = false;
        diagnostics::safeRun([&]() -> QCoro::Task<void> {
            const QString name = QStringLiteral("Yogurt");
            result = co_await showLotPicker(&window, name, lots, current, 8);
            ended = true;
        });
        // The picker and its rows must have been built before the callback can look for them.
        kbtest::processEvents();
        act(window.findChildren<LotRow*>());
        kbtest::processEvents();
        // The callback may leave the picker open, for example after clicking a blocked row.
        // Closing all overlays then ends the coroutine, which must happen before this function
        // returns because it writes to local variables. The result in that case is empty.
        if (!ended) {
            OverlayLayer::of(&window)->closeAll();
            EXPECT_TRUE(kbtest::waitUntil([&] { return ended; }));
        }
        return result;
    }

    // Texts of the open dialog's labels and buttons.
    QStringList shownTexts() const
    {
        // Searches the whole window, not just the dialog, and needs two passes because RButton
        // gives its text through label().
        QStringList out;
        for (QLabel* l : window.findChildren<QLabel*>()) {
            out << l->text();
        }
        for (RButton* b : window.findChildren<RButton*>()) {
            out << b->label();
        }
        return out;
    }
};

TEST_F(LotPickerTest, LotsAskForTheVariationAndLocation)
{
    const QList<RetailLot> lots = demoLots();
    ASSERT_EQ(lots.size(), 3);
    EXPECT_TRUE(lots.at(0).isExpired());
    EXPECT_EQ(lots.at(1).daysToExpiry(), 10);
    // With no location the parameter is left out of the query, and asking for expired batches adds
    // include_expired=1.
    kbtest::wait(api().lots(12, std::nullopt, true));
    const QList<books::Exchange> asked = backend->exchanges(QStringLiteral("lots"));
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked.at(0).query, "variation_id=7301&location_id=4");
    EXPECT_EQ(asked.at(1).query, "variation_id=12&include_expired=1");
    // A variation without batches is a successful answer with an empty array, not an error.
    EXPECT_TRUE(kbtest::wait(api().lots(99)).data()->isEmpty());
}

TEST_F(LotPickerTest, RowsCarryLabelsAndStopSellingBlocksExpiredBatches)
{
    useExpiryRule("stop_selling");
    const QList<RetailLot> lots = demoLots();
    // The click on the blocked row has no effect, so the picker is still open when the callback
    // ends, and closing it gives no batch.
    const auto result = pick(lots, std::nullopt, [](QList<LotRow*> rows) {
        ASSERT_EQ(rows.size(), 3);
        EXPECT_EQ(rows.at(0)->pills(), QStringList{"EXPIRED"}); // no FEFO on an expired first row
        EXPECT_EQ(rows.at(1)->pills(), QStringList{"10d left"});
        EXPECT_TRUE(rows.at(2)->pills().isEmpty());
        EXPECT_TRUE(rows.at(0)->blocked());
        ASSERT_NE(rows.at(0)->graphicsEffect(), nullptr);
        EXPECT_EQ(rows.at(0)->availableText(), "6 avail");
        EXPECT_EQ(rows.at(0)->availableColor(), QColor(0xB4, 0x53, 0x09));
        EXPECT_EQ(rows.at(1)->availableColor(), QColor(0x0B, 0x8A, 0x5C));
        // Only the end of the subtitle is compared, which leaves its beginning free.
        EXPECT_TRUE(rows.at(1)->subtitle().endsWith(" · Main · Valley Dairy · PO-0419"));
        QTest::mouseClick(rows.at(0), Qt::LeftButton);
    });
    EXPECT_EQ(result, std::nullopt);

    // The same batches under the other rule: the expired row is no longer blocked, and clicking it
    // hands that batch back.
    useExpiryRule("keep_selling");
    const auto picked = pick(lots, std::nullopt, [](QList<LotRow*> rows) {
        EXPECT_FALSE(rows.at(0)->blocked());
        QTest::mouseClick(rows.at(0), Qt::LeftButton);
    });
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->purchaseLineId(), 9101);
}

TEST_F(LotPickerTest, ClearBatchOnlyWhenTheLineHasOne)
{
    // Forty days is beyond the 30-day limit, so the first row carries the FEFO label alone, with
    // no countdown beside it.
    const QList<RetailLot> lots{RetailLot({{"purchase_line_id", 5}, {"days_to_expiry", 40}})};
    pick(lots, std::nullopt, [this](QList<LotRow*> rows) {
        EXPECT_EQ(rows.at(0)->pills(), QStringList{"FEFO"});
        EXPECT_FALSE(rows.at(0)->selected());
        EXPECT_FALSE(shownTexts().contains("Clear batch"));
        EXPECT_TRUE(shownTexts().contains("Oldest expiry first (FEFO). Selling 8 unit(s)."));
    });
    // The current batch is matched by its purchase line id, 5. That marks the row as selected and
    // brings up the button to clear it.
    const auto cleared = pick(lots, 5, [this](QList<LotRow*> rows) {
        EXPECT_TRUE(rows.at(0)->selected());
        for (RButton* b : window.findChildren<RButton*>()) {
            if (b->label() == "Clear batch") {
                QTest::mouseClick(b, Qt::LeftButton);
            }
        }
    });
    ASSERT_TRUE(cleared);
    // Clearing returns a special marker instead of an empty result, so the caller can tell
    // removing the batch from closing the picker.
    EXPECT_TRUE(isClearLot(*cleared));

    pick({}, std::nullopt, [this](QList<LotRow*> rows) {
        EXPECT_TRUE(rows.isEmpty());
        EXPECT_TRUE(shownTexts().contains("No batches with stock at this location."));
    });
}

TEST_F(LotPickerTest, WarrantyPickerShowsCoverEndsAndKeepsOnePlan)
{
    RetailTrace::instance().reset();
    // The plans mix the forms the server may send: an id as number and as text, a description
    // holding the word null, which is dropped, and one with spaces, which is trimmed.
    backend->setAnswer(
        "warranties",
        Answer::json(200, QJsonObject{{"data",
                                       QJsonArray{QJsonObject{{"id", 1},
                                                              {"name", "Monthly"},
                                                              {"duration", 1},
                                                              {"duration_type", "months"},
                                                              {"description", "null"}},
                                                  QJsonObject{{"id", "2"},
                                                              {"name", "Two years"},
                                                              {"duration", 2},
                                                              {"duration_type", "years"},
                                                              {"description", " Parts "}}}}}));
    kbtest::wait(RetailTrace::instance().load());
    // Two ids are given but a line takes only one plan, so only id 2, the first of them, is
    // ticked. The fixed start date makes the end dates predictable.
    QWidget* dialog = buildWarrantyPicker(QStringLiteral("Phone"), {2, 1},
                                          QDateTime(QDate(2027, 1, 31), QTime(15, 0)));
    dialog->setParent(&window);
    QStringList subtitles;
    for (QLabel* l : dialog->findChildren<QLabel*>("warrantySubtitle")) {
        subtitles << l->text();
    }
    // One month after January 31 would be February 31. February 2027 has 28 days, so the three
    // left over run on to March 3 instead of being cut back to the end of February.
    EXPECT_EQ(subtitles, (QStringList{"covered until Mar 3, 2027",
                                      "covered until Jan 31, 2029 · Parts"}));
    const QList<QCheckBox*> ticks = dialog->findChildren<QCheckBox*>("warrantyTick");
    ASSERT_EQ(ticks.size(), 2);
    EXPECT_EQ(ticks.at(0)->text(), "Monthly · 1 months");
    EXPECT_FALSE(ticks.at(0)->isChecked());
    EXPECT_TRUE(ticks.at(1)->isChecked());
    // Removed before the real picker opens, otherwise the search for ticks below would find those
    // of both dialogs.
    delete dialog;

    // A line takes one plan: ticking one unticks the other, and "Apply" hands back the one
    // ticked.
    std::optional<QList<qint64>> result;
    bool ended = false;
    diagnostics::safeRun([&]() -> QCoro::Task<void> {
        const QList<qint64> given{2};
        const QString name = QStringLiteral("Phone");
        result = co_await showWarrantyPicker(&window, name, given);
        ended = true;
    });
    kbtest::processEvents();
    const QList<QCheckBox*> shown = window.findChildren<QCheckBox*>("warrantyTick");
    ASSERT_EQ(shown.size(), 2);
    // Plan 2 starts ticked, so this click unticks it and leaves none. Ticking plan 1 and then plan
    // 2 again shows the switch from one to the other.
    shown.at(1)->click();
    shown.at(0)->click();
    EXPECT_TRUE(shown.at(0)->isChecked());
    shown.at(1)->click();
    EXPECT_FALSE(shown.at(0)->isChecked());
    EXPECT_TRUE(shown.at(1)->isChecked());
    for (RButton* b : window.findChildren<RButton*>()) {
        if (b->label() == "Apply") {
            QTest::mouseClick(b, Qt::LeftButton);
        }
    }
    ASSERT_TRUE(kbtest::waitUntil([&] { return ended; }));
    EXPECT_EQ(result, (QList<qint64>{2}));
}

} // namespace

namespace {

class TraceStripTest : public SerialSheetTest {
protected:
    void settings(int lotNumbers, int expiry, const QJsonArray& plans)
    {
        // Both answers are replaced between the reset and the load, so the strip built next sees
        // only the new settings and plans.
        RetailTrace::instance().reset();
        backend->setAnswer("lot-settings",
                           Answer::json(200, QJsonObject{{"data",
                                                          QJsonObject{{"enable_lot_number", lotNumbers},
                                                                      {"enable_product_expiry", expiry}}}}));
        backend->setAnswer("warranties", Answer::json(200, QJsonObject{{"data", plans}}));
        kbtest::wait(RetailTrace::instance().load());
    }
};

TEST_F(TraceStripTest, ChipsFollowTheSettingsAndTheLine)
{
    const QJsonArray plans{QJsonObject{{"id", 1}, {"name", "Care"}},
                           QJsonObject{{"id", "2"}, {"name", "Screen"}}};
    settings(0, 0, {});
    LineTrace trace;
    // With no feature switched on and nothing on the line, the strip has no chips and takes up no
    // height, so callers can add it without leaving a gap.
    LineTraceStrip none(trace, {}, {});
    EXPECT_EQ(none.batchChip(), nullptr);
    EXPECT_EQ(none.warrantyChip(), nullptr);
    EXPECT_EQ(none.height(), 0);

    settings(0, 0, plans);
    LineTraceStrip warrantyOnly(trace, {}, {});
    EXPECT_EQ(warrantyOnly.batchChip(), nullptr);
    ASSERT_NE(warrantyOnly.warrantyChip(), nullptr);
    EXPECT_EQ(warrantyOnly.warrantyChip()->fullText(), "Warranty");
    EXPECT_EQ(warrantyOnly.warrantyChip()->tone(), TraceChip::Tone::idle);

    // Lot numbers stay off here: expiry tracking alone is enough to bring up the batch chip.
    settings(0, 1, plans);
    struct Case {
        bool expired;
        TraceChip::Tone tone;
        QString tooltip;
    };
    for (const Case& c : {Case{false, TraceChip::Tone::good, "Batch picked for this line — tap to change"},
                          Case{true, TraceChip::Tone::bad, "This batch is PAST its expiry date"}}) {
        LineTrace picked;
        picked.lotLineId = 9102;
        picked.lotNumber = QStringLiteral("Y-0419");
        picked.expiry = QDate(2027, 3, 5);
        picked.expired = c.expired;
        // The names appear in the order of the line's ids, not of the plans, which is why Screen
        // comes before Care.
        picked.warrantyIds = {2, 7, 1};
        int batchTaps = 0;
        int warrantyTaps = 0;
        // The counters are declared before the strip, so the references held by its callbacks stay
        // valid for as long as the strip exists.
        LineTraceStrip strip(picked, [&] { ++batchTaps; }, [&] { ++warrantyTaps; });
        ASSERT_NE(strip.batchChip(), nullptr);
        EXPECT_EQ(strip.batchChip()->fullText(), "Batch Y-0419 · exp Mar 5, 2027");
        EXPECT_EQ(strip.batchChip()->tone(), c.tone);
        EXPECT_EQ(strip.batchChip()->toolTip(), c.tooltip);
        EXPECT_EQ(strip.warrantyChip()->fullText(), "Screen + Care"); // id 7 has no plan
        EXPECT_EQ(strip.warrantyChip()->tone(), TraceChip::Tone::good);
        strip.batchChip()->click();
        strip.warrantyChip()->click();
        EXPECT_EQ(batchTaps, 1);
        EXPECT_EQ(warrantyTaps, 1);
    }
}

TEST(LineTraceTest, DerivedValues)
{
    LineTrace t;
    EXPECT_TRUE(t.isEmpty());
    // Commas and line breaks both separate serials, and parts that are blank after trimming are
    // not counted. That leaves A1, B2 and C3.
    t.serialText = QStringLiteral(" A1,\n , B2\nC3 ");
    EXPECT_EQ(t.serialCount(), 3);
    EXPECT_FALSE(t.isEmpty());
    // On a line the rule differs from the capture sheet: a sold serial is rejected here although
    // the sheet accepts it.
    for (const char* status : {"sold", "unknown", "out_of_scope"}) {
        t.serialStatus = QString::fromLatin1(status);
        EXPECT_TRUE(t.serialRejected()) << status;
    }
    // A check that has not started, is still running or could not reach the server is no refusal,
    // so these leave the line as it is.
    for (const char* status : {"", "checking", "available", "offline"}) {
        t.serialStatus = QString::fromLatin1(status);
        EXPECT_FALSE(t.serialRejected()) << status;
    }
}

} // namespace
