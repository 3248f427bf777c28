// The cloud card history: how each command reads, and the dialog over the stand-in's relay with
// its raw view.

#include "cloud_fixture.h"
#include "diagnostics/safe_run.h"
#include "dialog/global_pay_cloud_history_dialog.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Course = books::GpRelay::Course;
using Kind = GpCloudHistoryRow::Kind;

// Takes the same map route into a result as parsed JSON would. The text must be valid JSON,
// because the parse result is dereferenced at once.
GpCloudResult result(const char* json)
{
    return GpCloudResult::fromMap(*OrderedJson::parse(QString::fromUtf8(json)));
}

// Keeps only the text of each line, so the cases do not depend on anything else a line carries.
QStringList lineTexts(const GpCloudHistoryRow& row)
{
    QStringList out;
    for (const auto& l : row.lines) {
        out << l.text;
    }
    return out;
}

TEST(CloudHistoryRows, EachCommandReadsAsItsKind)
{
    struct Case {
        const char* name;
        const char* json;
        Kind kind;
        QString title;
        // Empty for utility rows, which move no money.
        QString amount;
        QStringList lines;
    };
    // Amounts are in cents. The partial sale shows what was approved plus the gratuity, 3000 + 100
    // = 31.00, and its first line sets 30.00 against the 50.00 requested. The declined reverse
    // falls back to the requested 15.00 and reads as a payment, while the refund that took money
    // is a correction and gets a minus sign. With no known outcome the status is the title, and
    // without a status it reads as in progress.
    const QList<Case> cases{
        {"declined reverse", R"({"dvc_id":"D1","action_type":"REVERSE","outcome":"DECLINED","requested_cents":1500,"error_message":"Too late"})",
         Kind::Payment, "Declined", "15.00", {"Too late"}},
        {"refund that took money", R"({"dvc_id":"D2","action_type":"REFUND","outcome":"APPROVED","took_money":true,"approved_cents":1200,"gratuity_cents":0,"invoice_no":"INV-4","auth_code":"A1","card_brand":"VISA","masked_pan":"**42"})",
         Kind::Correction, "Refunded  ·  VISA **42", "-12.00", {"Invoice INV-4  ·  A1"}},
        {"partial approval", R"({"dvc_id":"D3","action_type":"SALE","outcome":"PARTIAL","took_money":true,"requested_cents":5000,"approved_cents":3000,"balance_cents":2000,"gratuity_cents":100,"auth_code":"P7","entry_mode":"CHIP"})",
         Kind::Payment, "Partial", "31.00", {"Approved 30.00 of 50.00 — 20.00 was owed", "Auth P7  ·  CHIP"}},
        {"unknown outcome, no status", R"({"dvc_id":"D4","action_type":"SALE","outcome":"","requested_cents":700})",
         Kind::Payment, "In progress", "7.00", {}},
        {"unknown outcome with status", R"({"action_type":"SALE","status":"PROCESSING","requested_cents":700})",
         Kind::Payment, "PROCESSING", "7.00", {}},
        {"finished test, not approved", R"({"dvc_id":"D5","action_type":"PING","outcome":"ERROR","finished":true,"error_message":"No route to terminal"})",
         Kind::Utility, "Terminal test  ·  Failed", "", {"No route to terminal"}},
        {"test still waiting", R"({"dvc_id":"D6","action_type":"PING","finished":false})",
         Kind::Utility, "Terminal test  ·  Waiting", "", {}},
        {"batch close done", R"({"dvc_id":"D7","action_type":"BATCH_CLOSE","outcome":"APPROVED","finished":true,"error_message":"ignored"})",
         Kind::Utility, "Batch close  ·  OK", "", {}},
        {"unparsable time left out", R"({"dvc_id":"D8","action_type":"SALE","outcome":"APPROVED","took_money":true,"approved_cents":100,"invoice_no":"INV-1","completed_at":"yesterday"})",
         Kind::Payment, "Approved", "1.00", {"Invoice INV-1"}},
    };
    // Utility rows build their title from the command and its state: finished and approved is OK,
    // finished with another outcome is Failed, unfinished is Waiting. The approved batch close
    // also shows that an error message is dropped when the command succeeded.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GpCloudHistoryRow row = GpCloudHistoryRow::of(result(c.json));
        EXPECT_EQ(row.kind, c.kind);
        EXPECT_EQ(row.title, c.title);
        EXPECT_EQ(row.amount, c.amount);
        EXPECT_EQ(lineTexts(row), c.lines);
    }
    // A row opens its raw record only if it has a dvc_id, since the record is fetched by that id.
    EXPECT_FALSE(GpCloudHistoryRow::of(result(R"({"action_type":"SALE"})")).opensRaw);
    EXPECT_TRUE(GpCloudHistoryRow::of(result(R"({"dvc_id":"D1"})")).opensRaw);
}

TEST(CloudHistoryRows, ShortTimeIsLocalMonthDayAndClock)
{
    // The time is built in the local zone and then written as UTC, so the expected 21:07 holds in
    // whatever zone the machine runs.
    const QString evening =
        QDateTime(QDate(2026, 7, 5), QTime(21, 7)).toUTC().toString(Qt::ISODate);
    EXPECT_EQ(GpCloudHistoryRow::shortTime(evening), "07/05 21:07");
    // Without a zone mark the text is read as local time already, and the fraction of a second is
    // dropped.
    EXPECT_EQ(GpCloudHistoryRow::shortTime(QStringLiteral("2026-07-05T21:07:00.250")), "07/05 21:07");
    // Text that cannot be read as a time gives an empty string, just as empty input does.
    EXPECT_EQ(GpCloudHistoryRow::shortTime(QStringLiteral("5 July")), "");
    EXPECT_EQ(GpCloudHistoryRow::shortTime(QString()), "");
}

// Shows the history in a real window, because these tests click on rows and check what is visible.
class CloudHistoryDialogTest : public cloudtest::CloudTest {
protected:
    void SetUp() override
    {
        cloudtest::CloudTest::SetUp();
        window.resize(1000, 760);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        OverlayLayer::attach(&window);
    }

    GlobalPayCloudHistoryDialog* openHistory()
    {
        // The dialog is started without waiting for its task, as the test has to work with it
        // while it is open.
        diagnostics::safeRun([w = &window] { return GlobalPayCloudHistoryDialog::open(w); });
        GlobalPayCloudHistoryDialog* dialog = nullptr;
        kbtest::waitUntil([&] {
            dialog = window.findChild<GlobalPayCloudHistoryDialog*>();
            // The rows come from a request, so finding the dialog is not enough: until loading
            // ends there may be nothing to click.
            return dialog != nullptr && !dialog->isLoading();
        });
        return dialog;
    }

    QPlainTextEdit* rawView()
    {
        QPlainTextEdit* box = nullptr;
        kbtest::waitUntil([&] {
            box = window.findChild<QPlainTextEdit*>(QStringLiteral("rawText"));
            // Being visible is part of the condition because the box can exist before it is shown.
            return box != nullptr && box->isVisible();
        });
        return box;
    }

    QWidget window;
};

TEST_F(CloudHistoryDialogTest, ARowOpensItsRawRecordWhichCanBeCopied)
{
    // The ping is added first so that the sale is the newer of the two and lands in row 0, the one
    // clicked below.
    relay().addFinished(QStringLiteral("PING"), 0, Course::Approved);
    const QString sale =
        relay().addFinished(QStringLiteral("SALE"), 2550, Course::Approved, QStringLiteral("INV-9"));
    GlobalPayCloudHistoryDialog* dialog = openHistory();
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->rowWidgets().size(), 2);
    EXPECT_EQ(dialog->rows()[0].dvcId, sale); // newest first, as the relay orders them

    QTest::mouseClick(dialog->rowWidgets()[0], Qt::LeftButton);
    QPlainTextEdit* box = rawView();
    ASSERT_TRUE(box);
    const QString text = box->toPlainText();
    // These checks fix the layout of the raw text as well as its content. Top-level keys are
    // indented by two spaces, and the amount by four because it sits one level deeper.
    EXPECT_TRUE(text.startsWith(QStringLiteral("{\n  \""))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n  \"dvc_id\": \"") + sale + "\",\n")) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n    \"approved_cents\": 2550"))) << text.toStdString();

    auto* copy = window.findChild<KitButton*>(QStringLiteral("copy"));
    ASSERT_TRUE(copy);
    QTest::mouseClick(copy, Qt::LeftButton);
    // The copied text must equal the box's content exactly, indentation included.
    EXPECT_EQ(kbtest::pasteboard().text(), text);
    QWidget* snack = OverlayLayer::of(&window)->snackBar();
    ASSERT_TRUE(snack);
    auto* snackLabel = snack->findChild<QLabel*>(QStringLiteral("kb_snack_text"));
    ASSERT_TRUE(snackLabel);
    EXPECT_EQ(snackLabel->text(), "Raw response copied.");

    // Closing may delete the box or only hide it. The guarded pointer turns null on deletion, so
    // the wait below accepts either.
    QPointer<QPlainTextEdit> shown(box);
    QTest::mouseClick(window.findChild<KitButton*>(QStringLiteral("close")), Qt::LeftButton);
    EXPECT_TRUE(kbtest::waitUntil([&] { return !shown || !shown->isVisible(); }));
    EXPECT_TRUE(dialog->isVisible()); // back on the history
}

TEST_F(CloudHistoryDialogTest, AFailedRawReadSaysSoAndARowWithoutAnIdIgnoresTaps)
{
    backend->script(
        QStringLiteral("gp-uci/commands"),
        {books::Answer::json(200, QJsonObject{{"success", 1},
                                              {"data", QJsonArray{QJsonObject{{"dvc_id", "DVC-77"}, {"action_type", "SALE"}},
                                                                  QJsonObject{{"action_type", "SALE"}}}}})});
    backend->script(QStringLiteral("gp-uci/raw/DVC-77"),
                    {books::Answer::json(500, QJsonObject{{"success", 0}})});
    GlobalPayCloudHistoryDialog* dialog = openHistory();
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->rowWidgets().size(), 2);

    const int routes = OverlayLayer::of(&window)->routes().size();
    QTest::mouseClick(dialog->rowWidgets()[1], Qt::LeftButton);
    // Events are processed before the count is checked, so that a view opened by the tap would
    // have had its chance to appear.
    kbtest::processEvents();
    EXPECT_EQ(OverlayLayer::of(&window)->routes().size(), routes);

    QTest::mouseClick(dialog->rowWidgets()[0], Qt::LeftButton);
    QPlainTextEdit* box = rawView();
    ASSERT_TRUE(box);
    // The failure is written into the raw box itself, so the view still opens and names the record
    // it could not load.
    EXPECT_EQ(box->toPlainText(), "Could not load the raw response for DVC-77.");
    // One tap makes one request, and the failed read is not repeated.
    EXPECT_EQ(relayCalls(QStringLiteral("raw/DVC-77")).size(), 1);
}

// A gateway error with an HTML body must still end the loading state, or openHistory() would wait
// in vain. The user then sees the same text as for an empty history.
TEST_F(CloudHistoryDialogTest, AFailedListReadsAsNoTransactions)
{
    backend->script(QStringLiteral("gp-uci/commands"),
                    {books::Answer::text(502, "<html></html>", "text/html")});
    GlobalPayCloudHistoryDialog* dialog = openHistory();
    ASSERT_TRUE(dialog);
    auto* empty = dialog->findChild<QLabel*>(QStringLiteral("empty"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), "No card transactions yet.");
}

} // namespace
