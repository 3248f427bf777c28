// The quick-service settings: the page's form and its limits, the save into the preferences,
// the business's row and the books stand-in (with a post that fails kept for later), the sync
// that sends it first, the register's reload, and the page driven as an owner would.

#include "Local_db/local_db.h"
#include "admin/admin_embed.h"
#include "functions/data_last_synced.h"
#include "models/app_state.h"
#include "navigator.h"
#include "register_b_support.h"
#include "register_fixture.h"
#include "screens/app_settings.h"
#include "screens/qsr_settings_record.h"
#include "screens/qsr_settings_screen.h"
#include "services/beep_service.h"
#include "dialog/line_dialog_parts.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStackedWidget>

#include <gtest/gtest.h>

namespace {

using St = QsrSettingsForm::Stepper;
using Kind = qsr_settings::SaveOutcome::Kind;

// A failed query is reported without ending the test, since a function that returns a value cannot
// use the ASSERT macros. Callers check the size before reading a row where a missing one is
// possible.
DbRows rows(const QString& sql)
{
    LocalDB db;
    const DbResult<DbRows> r = kbtest::wait(db.getDataTable(sql));
    EXPECT_FALSE(r.failed) << r.error.toStdString();
    return r.value;
}

class QsrSettings : public regtest::RegisterBTest {
protected:
    void SetUp() override
    {
        RegisterBTest::SetUp();
        // The service is shared by the process, so the sound is switched on first; a test that
        // later finds it off knows that its own save did it.
        BeepService::instance().setEnabled(true);
    }

    // The navigator, the mode and the saved notice outlive a test, so they are put back here
    // before the fixture underneath is taken down.
    void TearDown() override
    {
        navigatorKey().reset();
        AppState::instance().setQsrMode(false);
        AppState::instance().clearQsrSettingsSaved();
        RegisterBTest::TearDown();
    }

    qsr_settings::SaveOutcome save(const QsrSettingsValues& v)
    {
        return kbtest::wait(qsr_settings::save(v));
    }

    // The sync reads its settings from the same endpoint, so the GET requests are filtered out and
    // the bodies stay in the order they were sent.
    QList<QByteArray> posted() const
    {
        QList<QByteArray> bodies;
        for (const books::Exchange& e : backend.exchanges("qsr-settings")) {
            if (e.method == "POST") {
                bodies << e.body;
            }
        }
        return bodies;
    }

    // A missing layer, no snack bar and a hidden one all give an empty text, so a caller cannot
    // tell them apart. The texts of all its labels are joined because the message may be in any of
    // them.
    static QString snackText(QWidget* context)
    {
        OverlayLayer* layer = OverlayLayer::of(context);
        QWidget* snack = layer ? layer->snackBar() : nullptr;
        if (!snack || !snack->isVisible()) {
            return {};
        }
        QStringList texts;
        for (QLabel* l : snack->findChildren<QLabel*>()) {
            if (!l->text().isEmpty()) {
                texts << l->text();
            }
        }
        return texts.join('\n');
    }
};

TEST(QsrSettingsForm, EmptyStoreShowsTheDefaultsAndTheSteppersStopAtTheirLimits)
{
    QsrSettingsForm f;
    EXPECT_FALSE(f.canSave()); // placeholders are never saved
    f.load();
    const QsrSettingsValues& v = f.values();
    // Loading from an empty store has to give exactly the default-constructed values; the single
    // checks after it pin what those are.
    EXPECT_EQ(v, QsrSettingsValues{});
    EXPECT_EQ(v.categoryCount, 8);
    EXPECT_EQ(v.productColumns, 5);
    EXPECT_EQ(v.categoryColumns, 1);
    EXPECT_TRUE(v.productCaps && v.showSplit && v.printAll && v.showClearBtn && v.cartPositionRight &&
                v.beepSoundEnabled);
    EXPECT_FALSE(v.categoryCaps || v.showSearch || v.showDeliveryButton || v.showFoodDots ||
                 v.showProductImage || v.showModifierPopup || v.showAdjustBtn ||
                 v.showPrintToggleBtn || v.quantityFirst);
    EXPECT_TRUE(f.canSave());

    struct Case {
        St stepper;
        int steps; // signed: that many presses of plus or minus
        int expected;
    };
    // The cases share one form, so each starts where the last one stopped: 8 climbs to 20, then
    // falls to 4; 5 climbs to 10, then falls to 2. Thirty presses are more than either range
    // needs, so the surplus ones must do nothing.
    for (const Case& c : {Case{St::CategoryCount, 30, 20}, Case{St::CategoryCount, -30, 4},
                          Case{St::ProductColumns, 30, 10}, Case{St::ProductColumns, -30, 2}}) {
        for (int i = 0; i < std::abs(c.steps); ++i) {
            f.step(c.stepper, c.steps > 0 ? 1 : -1);
        }
        EXPECT_EQ(f.value(c.stepper), c.expected);
        // At the upper limit only decreasing is allowed and at the lower one only increasing, so
        // the sign of the steps gives both answers.
        EXPECT_EQ(f.canIncrease(c.stepper), c.steps < 0);
        EXPECT_EQ(f.canDecrease(c.stepper), c.steps > 0);
    }
    f.values().printAll = false;
    EXPECT_EQ(f.printAllSubtitle(), QsrSettingsForm::kPrintAllOff);
}

TEST_F(QsrSettings, AStoredCountOutsideTheRangeIsShownAndSavedUnchanged)
{
    // The steppers allow 4 to 20 categories and 2 to 10 columns, so 30 lies above the first range
    // and 0 below the second.
    kbtest::wait(kbtest::prefs().setInt("qsr_category_count", 30));
    kbtest::wait(kbtest::prefs().setInt("qsr_product_columns", 0));
    QsrSettingsForm f;
    f.load();
    EXPECT_EQ(f.value(St::CategoryCount), 30);
    EXPECT_TRUE(f.canDecrease(St::CategoryCount));
    EXPECT_FALSE(f.canIncrease(St::CategoryCount));
    EXPECT_EQ(f.value(St::ProductColumns), 0);
    EXPECT_FALSE(f.canDecrease(St::ProductColumns));
    // One press moves 0 to 1, still under the minimum of 2. A step changes the value by one and
    // does not pull it into the range.
    f.step(St::ProductColumns, 1);
    EXPECT_EQ(f.value(St::ProductColumns), 1);

    EXPECT_EQ(save(f.values()).kind, Kind::Saved);
    EXPECT_EQ(kbtest::prefs().getInt("qsr_category_count"), 30);
    ASSERT_EQ(posted().size(), 1);
    // The body holds the same out-of-range numbers, so saving does not correct them on the way to
    // the backend either.
    EXPECT_TRUE(posted().at(0).startsWith(R"({"category_count":30,"product_columns":1,)"));
}

TEST_F(QsrSettings, SaveWritesThePreferencesOneRowAndTheBodyInItsOrder)
{
    // Each value set here differs from its default, so finding it in the store proves that it was
    // written.
    QsrSettingsValues v;
    v.categoryCount = 12;
    v.categoryColumns = 2;
    v.showSearch = true;
    v.beepSoundEnabled = false;
    v.quantityFirst = true;
    EXPECT_EQ(save(v).kind, Kind::Saved);
    // The click is silenced at once.
    EXPECT_FALSE(BeepService::instance().enabled());
    EXPECT_EQ(kbtest::prefs().getBool("beep_sound_enabled"), false);
    EXPECT_EQ(kbtest::prefs().getInt("qsr_category_columns"), 2);
    EXPECT_EQ(kbtest::prefs().getBool("qsr_quantity_first"), true);

    DbRows r = rows("SELECT * FROM qsr_settings");
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r.at(0).value("business_id").toInt(), regfix::kBusiness);
    // The form has no field for these two columns. A first save gives a new row 1 and 0, and later
    // saves have to keep whatever is there.
    EXPECT_EQ(r.at(0).value("show_pay_button").toInt(), 1);
    EXPECT_EQ(r.at(0).value("is_qsr_enabled").toInt(), 0);
    // The time is stored with a space between date and time and with exactly three digits of
    // milliseconds.
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}$)")
                    .match(r.at(0).value("updated_at").toString())
                    .hasMatch())
        << r.at(0).value("updated_at").toString().toStdString();

    // What the sync set stays through the next save.
    LocalDB db;
    // Both columns are set to the opposite of what a new row gets, so a save that recreated the
    // row with its defaults would show.
    ASSERT_FALSE(kbtest::wait(db.updateTable("UPDATE qsr_settings SET show_pay_button = 0, is_qsr_enabled = 1"))
                     .failed);
    v.categoryCount = 6;
    EXPECT_EQ(save(v).kind, Kind::Saved);
    r = rows("SELECT * FROM qsr_settings");
    // The second save has to update the business's row, not add another one beside it.
    ASSERT_EQ(r.size(), 1);
    EXPECT_EQ(r.at(0).value("category_count").toInt(), 6);
    EXPECT_EQ(r.at(0).value("show_pay_button").toInt(), 0);
    EXPECT_EQ(r.at(0).value("is_qsr_enabled").toInt(), 1);

    ASSERT_EQ(posted().size(), 2);
    // The text is compared byte for byte, so the order of the keys counts and switches are written
    // as 1 or 0. is_qsr_enabled comes from the row changed above, while show_pay_button is not
    // sent at all.
    EXPECT_EQ(posted().at(1),
              R"({"category_count":6,"product_columns":5,"product_caps":1,"category_caps":0,)"
              R"("show_search":1,"show_split_button":1,"show_delivery_button":0,"category_columns":2,)"
              R"("show_food_dots":0,"show_product_image":0,"show_modifier_popup":0,)"
              R"("print_all_invoices":1,"show_clear_btn":1,"show_adjust_btn":0,)"
              R"("show_print_toggle_btn":0,"beep_sound_enabled":0,"cart_position_right":1,)"
              R"("quantity_first":1,"is_qsr_enabled":1})");
    const books::Exchange e = backend.exchanges("qsr-settings").last();
    // The token is sent as it stands, with no scheme in front of it.
    EXPECT_EQ(e.header("Authorization"), regtest::kSession.toUtf8());
    EXPECT_EQ(e.header("Accept"), QByteArray("application/json"));
    EXPECT_TRUE(kbtest::loggedContaining("[QsrSave] ── Sending payload to "));
    EXPECT_TRUE(kbtest::logged("[QsrSave] Response status: 200"));
    EXPECT_FALSE(qsr_settings::hasPending());
}

TEST_F(QsrSettings, APostNotTakenStaysPendingAndTheSyncSendsItBeforeReading)
{
    struct Case {
        const char* name;
        books::Answer answer;
    };
    // A post counts as taken only if both the status and the body agree: a 200 whose body says
    // success is false is as much a failure as a 500.
    const QList<Case> failures{
        {"server error", books::Answer::json(500, QJsonObject{{"msg", "down"}})},
        {"refusal body", books::Answer::json(200, QJsonObject{{"success", false}, {"msg", "no"}})}};
    for (const Case& c : failures) {
        SCOPED_TRACE(c.name);
        // The mark left by the previous case is removed, so each failure has to set it itself.
        kbtest::wait(kbtest::prefs().remove(qsr_settings::kPendingKey));
        backend.setAnswer("qsr-settings", c.answer);
        QsrSettingsValues v;
        v.categoryCount = 14;
        // The outcome speaks of the sending alone: the 14 is already stored in the preferences,
        // and the record is kept for a later attempt.
        EXPECT_EQ(save(v).kind, Kind::NotSent);
        EXPECT_TRUE(qsr_settings::hasPending());
        EXPECT_EQ(kbtest::prefs().getInt("qsr_category_count"), 14);
        EXPECT_TRUE(kbtest::loggedContaining("[QsrSave] ERROR: "));
    }

    // The backend still failing: the sync reads nothing and leaves the local record alone.
    backend.clearExchanges();
    const QString token = regtest::kSession;
    DataLastSynced sync;
    // The sync reports success although its post failed, so one unsent settings record does not
    // count as an error of the sync.
    ASSERT_TRUE(kbtest::wait(sync._syncQsrSettings(token)).ok());
    // One request means the GET was skipped. Reading while a post is pending would bring back the
    // backend's older values and overwrite the 14 chosen here.
    ASSERT_EQ(backend.exchanges("qsr-settings").size(), 1);
    EXPECT_EQ(backend.exchanges("qsr-settings").at(0).method, "POST");
    EXPECT_EQ(kbtest::prefs().getInt("qsr_category_count"), 14);

    // Back up: the pending post goes first, then the GET answers what it stored.
    backend.clearAnswer("qsr-settings");
    backend.clearExchanges();
    ASSERT_TRUE(kbtest::wait(sync._syncQsrSettings(token)).ok());
    const QList<books::Exchange> sent = backend.exchanges("qsr-settings");
    // The order matters as much as the count: with the GET first, the answer would still be the
    // settings from before the save.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.at(0).method, "POST");
    EXPECT_EQ(sent.at(1).method, "GET");
    EXPECT_FALSE(qsr_settings::hasPending());
    EXPECT_EQ(kbtest::prefs().getInt("qsr_category_count"), 14);
    EXPECT_EQ(rows("SELECT category_count FROM qsr_settings").at(0).value("category_count").toInt(), 14);
}

TEST_F(QsrSettings, ALocalWriteThatFailsIsReportedAndNothingIsSent)
{
    LocalDB db;
    // Without its table the local write is certain to fail, while the backend stays reachable, so
    // an empty list of posts shows that saving stopped before sending.
    ASSERT_FALSE(kbtest::wait(db.updateTable("DROP TABLE qsr_settings")).failed);
    auto form = std::make_shared<QsrSettingsForm>();
    form->load();
    // begin() marks the form as saving and has to succeed before save() is called; when save()
    // ends, the mark is cleared, as checked below.
    ASSERT_TRUE(form->begin());
    EXPECT_FALSE(form->begin()); // a second save while one runs does not start
    const QsrSettingsForm::SaveEnd end = kbtest::wait(QsrSettingsForm::save(form));
    // The page stays open after a local failure, so the owner keeps the entries and can try again.
    EXPECT_FALSE(end.close);
    EXPECT_TRUE(end.message.startsWith(QsrSettingsForm::kLocalFailedPrefix)) << end.message.toStdString();
    // The message must be longer than its prefix, which means that some reason follows it.
    EXPECT_GT(end.message.size(), QsrSettingsForm::kLocalFailedPrefix.size());
    EXPECT_FALSE(form->saving());
    EXPECT_TRUE(posted().isEmpty());
}

TEST_F(QsrSettings, TheRegisterReloadKeepsItsValuesInBounds)
{
    struct Case {
        qint64 count;
        double payScale;
        int expectedCount;
        double expectedScale;
    };
    // The count is held between 1 and 9999, so 0 gives 1 and 50000 gives 9999. The scale works
    // differently: 2.5 and 0.5 both become 1.5, a fixed fallback and not the nearest limit, while
    // 1.8 is accepted as it is.
    for (const Case& c : {Case{0, 2.5, 1, 1.5}, Case{50000, 0.5, 9999, 1.5}, Case{9, 1.8, 9, 1.8}}) {
        kbtest::wait(kbtest::prefs().setInt("qsr_category_count", c.count));
        kbtest::wait(kbtest::prefs().setDouble("pay_button_scale", c.payScale));
        kbtest::wait(controller->reloadQsrSettings());
        EXPECT_EQ(controller->state().qsrCategoryCount, c.expectedCount) << c.count;
        EXPECT_EQ(controller->state().payButtonScale, c.expectedScale) << c.payScale;
    }
    // Print-all saved on turns the register's print toggle on.
    controller->state().qsrPrintToggle = false;
    QsrSettingsValues v;
    v.printAll = true;
    save(v);
    // The save alone is not what the register reads from; its state follows the stored values only
    // after this reload.
    kbtest::wait(controller->reloadQsrSettings());
    EXPECT_TRUE(controller->state().qsrPrintToggle);
}

TEST_F(QsrSettings, TheOwnerChangesAndSavesTheSettingsFromTheRegisterSettings)
{
    QStackedWidget stack(&window);
    stack.resize(window.size());
    stack.show();
    Navigator& nav = navigatorKey();
    nav.attach(&stack);
    nav.replaceAll([] { return new QLabel("register"); });
    // Closing both settings pages has to end on this very screen, so it is remembered to compare
    // with later. The QPointer turns null should the screen be deleted.
    QPointer<QWidget> home = nav.currentScreen();
    nav.push([] { return new AppSettings; });
    auto* settings = qobject_cast<AppSettings*>(nav.currentScreen());
    ASSERT_NE(settings, nullptr);

    // Quick-service mode off: a notice and nothing opens.
    settings->qsrEntry()->click();
    ASSERT_TRUE(kbtest::waitUntil([] { return toastText().contains(AppSettings::kQsrOffText); }));
    EXPECT_EQ(nav.depth(), 2);

    AppState::instance().setQsrMode(true);
    int notices = 0;
    // Connected after the mode was switched on, so that change is not counted. The stack serves as
    // context, which ends the connection before `notices` could be used after the test.
    QObject::connect(&AppState::instance(), &AppState::changed, &stack, [&notices] { ++notices; });
    settings->qsrEntry()->click();
    ASSERT_TRUE(kbtest::waitUntil([&nav] { return nav.depth() == 3; }));
    auto* level = qobject_cast<admin_embed::AdminLevelPage*>(nav.screens().last());
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->title(), "QSR Settings");
    auto* screen = qobject_cast<QsrSettingsScreen*>(level->page());
    ASSERT_NE(screen, nullptr);

    // The page's own limits as the owner sees them.
    EXPECT_EQ(screen->stepValue(St::CategoryCount)->styledText(), "8");
    // Twelve presses lead from 8 to 20; the other eight land on a button that is disabled by then
    // and change nothing.
    for (int i = 0; i < 20; ++i) {
        screen->stepButton(St::CategoryCount, true)->click();
    }
    EXPECT_EQ(screen->stepValue(St::CategoryCount)->styledText(), "20");
    EXPECT_FALSE(screen->stepButton(St::CategoryCount, true)->isEnabled());
    // Segment 1 stands for the default of one category column. Choosing segment 2 must also
    // deselect it, and the save below stores the 2.
    EXPECT_TRUE(static_cast<linedlg::ChoiceChip*>(screen->layoutSegment(1))->isSelected());
    screen->layoutSegment(2)->click();
    EXPECT_TRUE(static_cast<linedlg::ChoiceChip*>(screen->layoutSegment(2))->isSelected());
    EXPECT_FALSE(static_cast<linedlg::ChoiceChip*>(screen->layoutSegment(1))->isSelected());
    EXPECT_EQ(screen->printAllSubtitleLabel()->styledText(), QsrSettingsForm::kPrintAllOn);
    screen->switchFor("Print All Invoices")->click();
    EXPECT_EQ(screen->printAllSubtitleLabel()->styledText(), QsrSettingsForm::kPrintAllOff);
    screen->switchFor("Button Click Sound")->click();
    EXPECT_TRUE(BeepService::instance().enabled()); // nothing stored until Save

    // A slow backend: a second press while saving does nothing.
    backend.setAnswer("qsr-settings",
                      books::Answer::json(200, QJsonObject{{"success", true}}).after(300));
    screen->saveButton()->click();
    // The saving state is set within the click itself, before any answer, so there is no gap in
    // which a second press could start another save.
    EXPECT_TRUE(screen->form().saving());
    EXPECT_FALSE(screen->saveButton()->isEnabled());
    screen->saveButton()->click();
    // The register on top again means that both the QSR page and the settings page under it have
    // closed.
    ASSERT_TRUE(kbtest::waitUntil([&nav, home] { return nav.currentScreen() == home; }));
    // The answer was delayed by 300 ms to leave room for the second press; one body shows that it
    // sent nothing.
    EXPECT_EQ(posted().size(), 1);
    EXPECT_FALSE(BeepService::instance().enabled());
    EXPECT_EQ(kbtest::prefs().getInt("qsr_category_count"), 20);
    EXPECT_EQ(kbtest::prefs().getInt("qsr_category_columns"), 2);
    EXPECT_EQ(kbtest::prefs().getBool("qsr_print_all"), false);
    // Closed with true: the register is told once and the register settings close too.
    EXPECT_EQ(notices, 1);
    EXPECT_TRUE(AppState::instance().qsrSettingsSaved());
    EXPECT_TRUE(snackText(&stack).contains(QsrSettingsForm::kSavedText)) << snackText(&stack).toStdString();
}

// On a phone a row's control moves under its texts, and back beside them on a wide window; the
// control keeps working after each move.
TEST_F(QsrSettings, OnANarrowWindowEachControlSitsUnderItsTexts)
{
    QsrSettingsScreen screen;
    // The widget counts as shown and gets its layout without a window appearing, so positions and
    // visibility can be measured.
    screen.setAttribute(Qt::WA_DontShowOnScreen);
    screen.show();
    QLabel* title = nullptr;
    for (QLabel* l : screen.findChildren<QLabel*>()) {
        if (l->text() == "Max Categories Without Scroll") {
            title = l;
        }
    }
    ASSERT_NE(title, nullptr);
    // These pointers are taken once and used at every width, so a layout that rebuilt its controls
    // instead of moving them would not pass.
    QAbstractButton* plus = screen.stepButton(St::CategoryCount, true);
    QWidget* sw = screen.switchFor("Cart on Right");
    // Both points are mapped to the screen's coordinates because control and text may have
    // different parents. The control is under the text when its top edge is at or below the text's
    // bottom edge.
    const auto under = [&screen](QWidget* control, QWidget* text) {
        return control->mapTo(&screen, QPoint(0, 0)).y() >= text->mapTo(&screen, QPoint(0, text->height())).y();
    };
    // Going narrow, wide and narrow again covers the move in both directions; the change of layout
    // is expected between 360 and 1000, with 480 as the border.
    for (const int width : {360, 1000, 360}) {
        screen.resize(width, 640);
        // The events are run twice because handling a resize can post further layout requests,
        // which the second round then settles.
        QApplication::processEvents();
        QApplication::processEvents();
        const bool narrow = width < 480;
        EXPECT_EQ(under(plus, title), narrow) << width;
        EXPECT_TRUE(plus->isVisibleTo(&screen)) << width;
        EXPECT_TRUE(sw->isVisibleTo(&screen)) << width;
        // The button's right edge has to stay within the window, or a narrow page would cut it off
        // although it counts as visible.
        EXPECT_LE(plus->mapTo(&screen, QPoint(plus->width(), 0)).x(), width) << width;
    }
    // The click comes after the last move, so going from 8 to 9 proves that the button is still
    // connected.
    plus->click();
    EXPECT_EQ(screen.stepValue(St::CategoryCount)->styledText(), "9");
}

} // namespace
