// The consolidated day: the UTC day the screen opens on, the stand-in's two stores counted into
// UTC days, and the screen's card, table, banners, cache and day picker.
#include "../retail/books_fixture.h"
#include "retail/accounting/accounting_page.h"
#include "retail/accounting/accounting_shared.h"
#include "retail/accounting/consolidated_day_screen.h"
#include "retail/services/list_cache.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_date_field.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/overlay_layer.h"

#include <QCalendarWidget>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTimeZone>
#include <QUrlQuery>

#include <gtest/gtest.h>

using books::Answer;

namespace {

// The path is compared whole with the path of each recorded exchange, and the date is read from
// the query apart from it, so this constant must hold no query.
const QString kPath = QStringLiteral("accounting/consolidated-day");

// Makes an answer with one store for each value given. The values stay raw JSON so that a count
// can be a number, text or null: stores({3, 4}) gives two stores with 3 and 4 documents. The other
// fields are fixed, as the count cases check none of them.
QJsonObject stores(std::initializer_list<QJsonValue> documents)
{
    QJsonArray list;
    for (const QJsonValue& d : documents) {
        list.append(
            QJsonObject{{"name", "Store"}, {"timezone", "UTC"}, {"documents", d}, {"total", 1}});
    }
    return QJsonObject{{"applies", true}, {"covered", true}, {"by_location", list}};
}

TEST(ConsolidatedDayRules, TheScreenOpensOnTheUtcDayBeforeNow)
{
    // Each moment is turned into UTC first and one day is taken off after that. In the Toronto
    // case, going back from the local date would give 8 March. The last case steps back over
    // midnight and the year end together, from 1 January 2025 to 31 December 2024.
    struct Case {
        QDateTime now;
        QDate day;
    } cases[] = {
        {QDateTime(QDate(2025, 3, 10), QTime(2, 0), QTimeZone::utc()), QDate(2025, 3, 9)},
        // 21:00 in Toronto on 9 March is already 01:00 on the 10th in UTC.
        {QDateTime(QDate(2025, 3, 9), QTime(21, 0), QTimeZone("America/Toronto")),
         QDate(2025, 3, 9)},
        {QDateTime(QDate(2025, 1, 1), QTime(0, 0), QTimeZone::utc()), QDate(2024, 12, 31)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(consolidatedOpeningDay(c.now), c.day)
            << c.now.toString(Qt::ISODate).toStdString();
    }
    EXPECT_EQ(consolidatedDayKey(QDate(2025, 3, 9)), "2025-03-09");
    // The year is padded to four digits, so 987 becomes 0987 and each of these keys is ten
    // characters long.
    EXPECT_EQ(consolidatedDayKey(QDate(987, 1, 2)), "0987-01-02");
    // The signature is the day key behind a fixed prefix. The cache is asked with it, so two days
    // can't share one cached copy.
    EXPECT_EQ(consolidatedDaySignature(QDate(2025, 3, 9)), "consolidated|2025-03-09");
}

TEST(ConsolidatedDayRules, TheCardCountsDocumentsAndStores)
{
    // A store is counted for each object in the list, even when its document count can't be read:
    // "2", "2.9", "many" and null add 2 + 2 + 0 + 0 = 4 documents over 4 stores. Entries that are
    // not objects, such as 1 and "x", add neither a document nor a store, and a by_location that
    // is missing or not a list counts as empty.
    struct Case {
        QJsonObject data;
        const char* counts;
    } cases[] = {
        {stores({3, 4}), "7 documents · 2 stores"},
        {stores({1}), "1 document · 1 store"},
        // Counts sent as text read as whole numbers; what is not a number counts 0.
        {stores({"2", "2.9", "many", QJsonValue()}), "4 documents · 4 stores"},
        {QJsonObject{{"applies", true}}, "0 documents · 0 stores"},
        {QJsonObject{{"by_location", "none"}}, "0 documents · 0 stores"},
        {QJsonObject{{"by_location", QJsonArray{1, "x", QJsonObject{{"documents", 5}}}}},
         "5 documents · 1 store"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(consolidatedDayCounts(c.data), QString::fromUtf8(c.counts));
    }
}

class ConsolidatedDay : public retailtest::BooksTest {
protected:
    void SetUp() override
    {
        BooksTest::SetUp();
        // The restore is waited for here, so it can't still be running when a screen first looks
        // in the cache.
        kbtest::wait(ListCache::restore());
        // At 02:00 UTC on the 10th it is still the evening of the 9th in Toronto and Vancouver. A
        // screen that worked from either store's local date would therefore open on the 8th, not
        // the 9th.
        kbtest::clock().setWallTime(QDateTime(QDate(2025, 3, 10), QTime(2, 0), QTimeZone::utc()));
    }

    void TearDown() override
    {
        // Closes what a test left open over the window and lets the pending events run while the
        // base fixture is still up. Its own teardown has to come last.
        OverlayLayer::of(&window)->closeAll();
        kbtest::processEvents();
        BooksTest::TearDown();
    }

    // Vancouver and Toronto on the day their clocks went forward (9 March 2025, 02:00 local):
    // Vancouver is UTC-8 on the 8th and UTC-7 from the 9th, Toronto UTC-4 from the 9th. 3
    // documents of Vancouver and 4 of Toronto fall inside 9 March UTC.
    void twoStores()
    {
        const QString van = QStringLiteral("America/Vancouver");
        const QString tor = QStringLiteral("America/Toronto");
        const QDate d8(2025, 3, 8);
        const QDate d9(2025, 3, 9);
        // Amounts go in as cents. The documents outside the day are 100000 each, so a single one
        // counted by mistake changes the total by 1000.00. Those inside add up to 1000 + 2000 +
        // 3000 = 60.00 for Vancouver and 400 + 500 + 600 + 700 = 22.00 for Toronto.
        backend->addStoreDocument("Granville Street", van, {d8, QTime(15, 59)},
                                  100000); // 8th 23:59 UTC
        backend->addStoreDocument("Granville Street", van, {d8, QTime(16, 0)},
                                  1000); // 9th 00:00 UTC
        backend->addStoreDocument("Granville Street", van, {d9, QTime(12, 0)}, 2000);
        // This one depends on the clock change: 16:59 at UTC-7 is 23:59 on the 9th, but with the
        // offset of the day before, UTC-8, it would be 00:59 on the 10th and drop out.
        backend->addStoreDocument("Granville Street", van, {d9, QTime(16, 59)},
                                  3000); // 9th 23:59 UTC
        backend->addStoreDocument("Granville Street", van, {d9, QTime(17, 0)}, 100000); // 10th UTC
        backend->addStoreDocument("Queen Street West", tor, {d9, QTime(8, 0)}, 400);
        backend->addStoreDocument("Queen Street West", tor, {d9, QTime(9, 0)}, 500);
        backend->addStoreDocument("Queen Street West", tor, {d9, QTime(13, 0)}, 600);
        // The same check for Toronto: 19:59 at UTC-4 is 23:59 UTC, while the winter offset of
        // UTC-5 would push it into the 10th.
        backend->addStoreDocument("Queen Street West", tor, {d9, QTime(19, 59)},
                                  700); // 9th 23:59 UTC
        backend->addStoreDocument("Queen Street West", tor, {d9, QTime(20, 0)}, 100000); // 10th UTC
    }

    // Lists the date of each read of this path in the order they were sent, repeats included. The
    // size therefore tells whether a new read went out, and the last entry tells for which day.
    QStringList daysAsked() const
    {
        QStringList days;
        for (const books::Exchange& e : backend->exchanges()) {
            if (e.path == kPath) {
                days << QUrlQuery(e.query).queryItemValue(QStringLiteral("date"));
            }
        }
        return days;
    }

    static bool shows(const QWidget* w, const QString& text)
    {
        for (const QLabel* label : w->findChildren<QLabel*>()) {
            if (label->isVisibleTo(w) && label->text() == text) {
                return true;
            }
        }
        return false;
    }

    // An empty result means either that no such label is shown or that its text is empty. The
    // banner checks compare with "" and accept both.
    static QString labelText(const QWidget* w, const char* name)
    {
        const QLabel* label = shownChild<QLabel>(w, name);
        return label ? label->text() : QString();
    }

    // The first read of a screen with nothing cached has ended.
    static bool loaded(const ConsolidatedDayScreen& screen)
    {
        // Loading also ends when the read fails, so true does not mean that figures arrived. False
        // means the wait ran out.
        return kbtest::waitUntil([&] { return !screen._loading; });
    }

    // A shown child of that name (a rebuilt frame's old parts may linger hidden a moment).
    template <typename T> static T* shownChild(const QWidget* w, const char* name)
    {
        for (T* child : w->findChildren<T*>(QString::fromLatin1(name))) {
            // Visibility is taken relative to w, because most of these tests never show the
            // window, and isVisible() would then be false for every child.
            if (child->isVisibleTo(w)) {
                return child;
            }
        }
        return nullptr;
    }

    // The row and column must exist, so callers check the number of rows first.
    static QString cell(const RDataTable* table, int row, int column)
    {
        return table->options().rows.at(row).cells.at(column).text;
    }

    // Screens made on the stack are destroyed before this member and leave it by themselves. One
    // made with new is deleted by it as its parent.
    QWidget window;
};

TEST_F(ConsolidatedDay, TheStandInCountsEachDocumentIntoTheUtcDayItFellIn)
{
    twoStores();
    const auto r = kbtest::wait(api().consolidatedDay(QStringLiteral("2025-03-09")));
    // This has to stop the test on failure, since the next line dereferences the data.
    ASSERT_TRUE(r.ok()) << r.msg().value_or("").toStdString();
    const QJsonObject day = *r.data();
    EXPECT_EQ(day["applies"], QJsonValue(true));
    EXPECT_EQ(day["covered"], QJsonValue(true));
    EXPECT_DOUBLE_EQ(asNum(day["total"]), 82.00);
    const QJsonArray by = day["by_location"].toArray();
    ASSERT_EQ(by.size(), 2);
    // The first store is compared as a whole object, so an extra or missing field fails as well as
    // a wrong figure.
    EXPECT_EQ(by[0].toObject(), (QJsonObject{{"name", "Granville Street"},
                                             {"timezone", "America/Vancouver"},
                                             {"documents", 3},
                                             {"total", 60.0}}));
    EXPECT_EQ(by[1]["documents"].toInt(), 4);
    EXPECT_DOUBLE_EQ(by[1]["total"].toDouble(), 22.0);

    // A day nothing fell in lists no store; a gap is not vouched for; a bad date is refused.
    EXPECT_TRUE(kbtest::wait(api().consolidatedDay("2025-01-01"))
                    .data()
                    ->value("by_location")
                    .toArray()
                    .isEmpty());
    backend->setConsolidatedDayGap(QStringLiteral("Queen Street West has not sent its day yet."));
    const QJsonObject gap = *kbtest::wait(api().consolidatedDay("2025-03-09")).data();
    EXPECT_EQ(gap["covered"], QJsonValue(false));
    EXPECT_EQ(gap["note"].toString(), "Queen Street West has not sent its day yet.");
    const auto bad = kbtest::wait(api().consolidatedDay("09/03/2025"));
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(bad.status(), 422);
}

TEST_F(ConsolidatedDay, OneClockDoesNotApply)
{
    // Two stores in one time zone, with documents at 17:00 and 18:00 UTC on the day asked for. The
    // shared clock is what turns applies off, not a lack of stores or documents.
    backend->addStoreDocument("Granville Street", "America/Vancouver", {{2025, 3, 9}, {10, 0}},
                              500);
    backend->addStoreDocument("Main Street", "America/Vancouver", {{2025, 3, 9}, {11, 0}}, 500);
    const QJsonObject day = *kbtest::wait(api().consolidatedDay("2025-03-09")).data();
    EXPECT_EQ(day["applies"], QJsonValue(false));
}

TEST_F(ConsolidatedDay, TheScreenOpensOnYesterdayInUtcAndShowsTheCompanyAndItsStores)
{
    twoStores();
    ConsolidatedDayScreen screen(&window);
    // The day is settled in the constructor, before any answer has come back.
    EXPECT_EQ(screen._iso(), "2025-03-09");
    ASSERT_TRUE(loaded(screen));
    EXPECT_EQ(daysAsked(), QStringList{"2025-03-09"});
    EXPECT_EQ(screen.frame()->titleLabel()->text(), "Consolidated Day");
    EXPECT_EQ(screen.frame()->subtitleLabel()->text(), "Every store, one clock · 2025-03-09 UTC");
    auto* dayButton = qobject_cast<RButton*>(screen.dayButton());
    ASSERT_NE(dayButton, nullptr);
    EXPECT_EQ(dayButton->label(), "2025-03-09");
    EXPECT_EQ(labelText(&screen, "consolidatedDayCounts"), "7 documents · 2 stores");
    EXPECT_EQ(labelText(&screen, "consolidatedDayTotal"), RetailFmt::money(82));
    // With applies and covered both true, neither banner may show.
    EXPECT_EQ(labelText(&screen, "consolidatedDayInfoText"), "");
    EXPECT_EQ(labelText(&screen, "consolidatedDayWarningText"), "");

    auto* table = shownChild<RDataTable>(&screen, "consolidatedDayTable");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->options().rows.size(), 2);
    EXPECT_EQ(cell(table, 0, 0), "Granville Street");
    EXPECT_TRUE(table->options().rows[0].cells[0].strong);
    EXPECT_EQ(cell(table, 0, 1), "America/Vancouver");
    EXPECT_EQ(cell(table, 0, 2), "3");
    EXPECT_EQ(cell(table, 0, 3), RetailFmt::money(60));
    EXPECT_EQ(cell(table, 1, 2), "4");
    // The empty text is set for the chosen day even when the table has rows.
    EXPECT_EQ(table->options().emptyText,
              "Nothing was rung anywhere in the company on 2025-03-09 UTC.");
}

TEST_F(ConsolidatedDay, TheBannersFollowAppliesCoveredAndTheNote)
{
    const QString sameClock = QStringLiteral(
        "Every location in this business keeps the same clock, so the consolidated day is simply "
        "the sum of the daily reports you already run.");
    const QJsonArray oneStore{
        QJsonObject{{"name", "Granville Street"}, {"documents", 2}, {"total", 10}}};
    // Only a JSON true counts as applying: a missing value and the text "true" both lead to the
    // explanation, where a note from the answer takes the place of the standard sentence. The
    // warning needs covered to be false and a note that is not empty, so "Late." is shown in the
    // fourth case and left out in the fifth.
    struct Case {
        QJsonObject data;
        QString info;    // empty: no information banner (and the card shows)
        QString warning; // empty: no warning
    } cases[] = {
        // Whatever else the answer holds, no clock difference shows only the explanation.
        {QJsonObject{{"by_location", oneStore}, {"total", 10}}, sameClock, {}},
        {QJsonObject{{"applies", "true"}, {"note", "One store only."}}, "One store only.", {}},
        {QJsonObject{
             {"applies", true}, {"covered", false}, {"note", ""}, {"by_location", oneStore}},
         {},
         {}},
        {QJsonObject{
             {"applies", true}, {"covered", false}, {"note", "Late."}, {"by_location", oneStore}},
         {},
         "Late."},
        {QJsonObject{
             {"applies", true}, {"covered", true}, {"note", "Late."}, {"by_location", oneStore}},
         {},
         {}},
    };
    // One screen goes through all the cases, so a banner left over from the case before would fail
    // the next one.
    ConsolidatedDayScreen screen(&window);
    for (const Case& c : cases) {
        backend->setAnswer(kPath, Answer::json(200, QJsonObject{{"success", 1}, {"data", c.data}}));
        kbtest::wait(screen._load());
        const QString what =
            QString::fromUtf8(QJsonDocument(c.data).toJson(QJsonDocument::Compact));
        EXPECT_EQ(labelText(&screen, "consolidatedDayInfoText"), c.info) << what.toStdString();
        EXPECT_EQ(labelText(&screen, "consolidatedDayWarningText"), c.warning)
            << what.toStdString();
        const bool card = shownChild<QWidget>(&screen, "consolidatedDayCard") != nullptr;
        // The card and the table come and go with the explanation: both are shown when it is
        // absent and neither when it is present.
        EXPECT_EQ(card, c.info.isEmpty()) << what.toStdString();
        const bool table = shownChild<RDataTable>(&screen, "consolidatedDayTable") != nullptr;
        EXPECT_EQ(table, c.info.isEmpty()) << what.toStdString();
    }
}

TEST_F(ConsolidatedDay, AFailedReadShowsTheErrorWithNothingCachedAndMarksACachedCopyStale)
{
    // Set before the screen is built, because building it starts the first read.
    backend->setAnswer(kPath, Answer::json(500, QJsonObject{{"success", false}}));
    ConsolidatedDayScreen screen(&window);
    ASSERT_TRUE(loaded(screen));
    ASSERT_NE(screen.frame()->errorPanel(), nullptr);
    EXPECT_EQ(screen.frame()->errorHeading()->text(), "Could not load Consolidated Day.");
    EXPECT_FALSE(screen._error.value_or("").isEmpty());

    // The same day read once, then a failed refresh: the figures stay under the stale banner.
    backend->clearAnswer(kPath);
    twoStores();
    kbtest::wait(screen._load());
    EXPECT_EQ(labelText(&screen, "consolidatedDayCounts"), "7 documents · 2 stores");
    EXPECT_EQ(screen.frame()->staleBanner(), nullptr);
    backend->setAnswer(kPath, Answer::json(500, QJsonObject{{"success", false}}));
    kbtest::wait(screen._load());
    // Once there is a copy to show, a failed read must not replace it with the error panel.
    EXPECT_EQ(screen.frame()->errorPanel(), nullptr);
    EXPECT_NE(screen.frame()->staleBanner(), nullptr);
    EXPECT_EQ(labelText(&screen, "consolidatedDayCounts"), "7 documents · 2 stores");

    // Opened again, the day paints from the cache at once, with no spinner.
    ConsolidatedDayScreen again(&window);
    // Checked straight after construction with no events run in between, so the figures can only
    // have come from the cache.
    EXPECT_FALSE(again._loading);
    EXPECT_EQ(labelText(&again, "consolidatedDayCounts"), "7 documents · 2 stores");
}

TEST_F(ConsolidatedDay, AnOlderDaysLateAnswerNeverReplacesTheDayNowShown)
{
    ConsolidatedDayScreen screen(&window);
    // The opening read has to end first. Otherwise it could take one of the two answers scripted
    // below.
    ASSERT_TRUE(loaded(screen));
    const auto answer = [](double total) {
        return Answer::json(200, QJsonObject{{"success", 1},
                                             {"data", QJsonObject{{"applies", true},
                                                                  {"covered", true},
                                                                  {"total", total}}}});
    };
    // Answers are handed out in the order of the requests: 1 March gets 111 after 300 ms and 2
    // March gets 222 at once, so the older day's answer arrives last.
    backend->script(kPath, {answer(111).after(300), answer(222)});
    screen.setDay(QDate(2025, 3, 1));
    // The request for 1 March must be on record before the day changes again, or the answers could
    // go to the wrong days.
    ASSERT_TRUE(kbtest::waitUntil([&] { return daysAsked().size() == 2; }));
    screen.setDay(QDate(2025, 3, 2));
    ASSERT_TRUE(kbtest::waitUntil([&] { return daysAsked().size() == 3; }));
    ASSERT_TRUE(loaded(screen));
    EXPECT_EQ(labelText(&screen, "consolidatedDayTotal"), RetailFmt::money(222));
    // Let the older answer land: it is neither shown nor cached.
    QElapsedTimer waited;
    waited.start();
    // Runs events for just over 500 ms, longer than the 300 ms delay. Without this the checks
    // below would pass simply because the late answer had not come yet.
    kbtest::waitUntil([&] { return waited.elapsed() > 500; });
    EXPECT_EQ(screen._iso(), "2025-03-02");
    EXPECT_EQ(labelText(&screen, "consolidatedDayTotal"), RetailFmt::money(222));
    EXPECT_FALSE(
        ListCache::getMap("acct_consolidated", consolidatedDaySignature(QDate(2025, 3, 1))));
}

TEST_F(ConsolidatedDay, TheDayPickerOffersUtcDaysFrom2020ToTodayAndAChosenDayLoads)
{
    window.resize(900, 700);
    auto* screen = new ConsolidatedDayScreen(&window);
    screen->resize(900, 700);
    window.show();
    ASSERT_TRUE(loaded(*screen));
    const auto open = [&]() -> RDatePickerDialog* {
        QTest::mouseClick(screen->dayButton(), Qt::LeftButton);
        RDatePickerDialog* found = nullptr;
        // The dialog is looked for under the window, not the screen, and may take a few events to
        // appear. A null result means it never did.
        kbtest::waitUntil(
            [&] { return (found = window.findChild<RDatePickerDialog*>()) != nullptr; });
        return found;
    };

    RDatePickerDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("rdate-picker-heading"))->text(),
              "Pick a UTC day");
    EXPECT_EQ(dialog->calendar()->minimumDate(), QDate(2020, 1, 1));
    // The last day offered is today in UTC, the 10th, one day after the day the screen opens on.
    EXPECT_EQ(dialog->calendar()->maximumDate(), QDate(2025, 3, 10));
    EXPECT_EQ(dialog->calendar()->selectedDate(), QDate(2025, 3, 9));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("rdate-picker-cancel")),
                      Qt::LeftButton);
    // Lets the cancelled dialog go before the next open(), which searches by type and could
    // otherwise find the old one.
    kbtest::processEvents();
    EXPECT_EQ(screen->_iso(), "2025-03-09");
    // Cancelling keeps the day and sends no second read.
    EXPECT_EQ(daysAsked().size(), 1);

    dialog = open();
    ASSERT_NE(dialog, nullptr);
    dialog->calendar()->setSelectedDate(QDate(2024, 11, 3));
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("rdate-picker-ok")),
                      Qt::LeftButton);
    ASSERT_TRUE(kbtest::waitUntil([&] { return daysAsked().size() == 2; }));
    EXPECT_EQ(daysAsked().last(), "2024-11-03");
    EXPECT_EQ(screen->frame()->subtitleLabel()->text(), "Every store, one clock · 2024-11-03 UTC");
}

} // namespace
