// The card history dialog over the open batch of the card log (offscreen).

#include "card_log_fixture.h"
#include "dialog/global_pay_history_dialog.h"
#include "widgets/kit_widgets.h"

#include <QDir>
#include <QLabel>
#include <QTest>

#include <memory>

namespace {

// Texts come in the order findChildren() yields the labels, which the tests below read as the row
// order from top to bottom.
QStringList labelsNamed(QWidget* root, const char* name)
{
    QStringList out;
    for (QLabel* l : root->findChildren<QLabel*>(QString::fromLatin1(name))) {
        out.append(l->text());
    }
    return out;
}

// The dialog loads its rows after it is shown, so it is handed back only when loading has ended
// and the queued layout work has run. Counts and labels can then be read at once.
std::unique_ptr<GlobalPayHistoryDialog> loaded()
{
    auto dialog = std::make_unique<GlobalPayHistoryDialog>();
    dialog->resize(520, 700);
    dialog->show();
    EXPECT_TRUE(kbtest::waitUntil([&] { return !dialog->isLoading(); }));
    kbtest::processEvents();
    return dialog;
}

TEST(CardHistoryDialog, ShowsTenThenTenMoreUpToFifty)
{
    // The log is warmed up first because the rows below are inserted directly and need the
    // card_log table to exist.
    kbtest::wait(GlobalCardLog::warmUp());
    SqliteConnection c = cardlogfix::openFile();
    // One transaction covers all 57 inserts and is committed before the dialog opens, so the
    // dialog's read sees the whole set.
    ASSERT_TRUE(c.exec("BEGIN"));
    for (int i = 0; i < 57; ++i) {
        // The minute is padded to two digits so that timestamps also sort correctly as text. Row i
        // has amount i, which makes 56 the newest.
        c.query("INSERT INTO card_log (ts, status, transaction_type, amount) VALUES (?, 'APPROVED', "
                "'Sale', ?)",
                {QString("2026-01-15T09:%1:00.000").arg(i, 2, 10, QChar('0')), QString::number(i)},
                SqliteConnection::BlobForm::Bytes);
    }
    ASSERT_TRUE(c.exec("COMMIT"));

    auto dialog = loaded();
    // Of 57 stored rows the dialog holds 50 and shows 10, hence "40 more": the seven oldest are
    // not counted.
    EXPECT_EQ(dialog->heldCount(), 50);
    EXPECT_EQ(dialog->shownCount(), 10);
    ASSERT_NE(dialog->showMoreButton(), nullptr);
    EXPECT_EQ(dialog->showMoreButton()->labelWidget()->text(), "Show More (40 more)");
    // Newest first.
    EXPECT_EQ(labelsNamed(dialog.get(), "kb_card_history_amount").value(0), "56.00");

    // Four taps of ten rows take the list from 10 to 50. The button is looked up anew for each tap
    // and is gone after the last.
    for (int tap = 0; tap < 4; ++tap) {
        ASSERT_NE(dialog->showMoreButton(), nullptr);
        QTest::mouseClick(dialog->showMoreButton(), Qt::LeftButton);
        kbtest::processEvents();
    }
    EXPECT_EQ(dialog->shownCount(), 50);
    EXPECT_EQ(dialog->showMoreButton(), nullptr);
    EXPECT_EQ(dialog->findChildren<QWidget*>("kb_card_history_row").size(), 50);
}

TEST(CardHistoryDialog, RowTexts)
{
    kbtest::wait(kbtest::prefs().setString("currencyCode", "USD"));
    // The fourth argument sets the age, 1 being the newest here. The last one is a second amount,
    // and it is the one the row shows: 9.50, not 9.00.
    CardLogEntry voided = cardlogfix::entry("VOIDED", "Sale", "9.00", 3, "9.50");
    // With no transaction type and no card data, this row must fall back to "Transaction" and
    // "Card unknown".
    CardLogEntry approved = cardlogfix::entry("APPROVED", "", "4.00", 2);
    CardLogEntry declined = cardlogfix::entry("DECLINED", "Sale", "7.00", 1);
    declined.insert("cardType", "VISA");
    declined.insert("maskedPan", "************4242");
    for (const CardLogEntry& e : {voided, approved, declined}) {
        cardlogfix::log(e);
    }
    auto dialog = loaded();
    EXPECT_EQ(labelsNamed(dialog.get(), "kb_card_history_status"),
              QStringList({"DECLINED", "APPROVED", "VOIDED — sale reversed"}));
    EXPECT_EQ(labelsNamed(dialog.get(), "kb_card_history_amount"),
              QStringList({"USD7.00", "USD4.00", "USD9.50"}));
    const QStringList all = [&] {
        QStringList t;
        for (QLabel* l : dialog->findChildren<QLabel*>()) {
            t.append(l->text());
        }
        return t;
    }();
    EXPECT_TRUE(all.contains("VISA  ************4242"));
    EXPECT_TRUE(all.contains("Card unknown"));
    EXPECT_TRUE(all.contains("Transaction"));
    EXPECT_TRUE(labelsNamed(dialog.get(), "kb_card_history_amount").size() == 3);
    // The voided entry is the oldest, so its amount is the last label, and it must be struck
    // through.
    auto* struck = dialog->findChildren<ThemedLabel*>("kb_card_history_amount").last();
    EXPECT_TRUE(struck->textStyle().font.strikeOut());
}

TEST(CardHistoryDialog, UnreadableLogShowsNoAttempts)
{
    // A directory at the log's path cannot be opened as a database, so loading fails; the dialog
    // must still finish loading and show its empty text.
    ASSERT_TRUE(QDir().mkpath(GlobalCardLog::filePath())); // a folder where the file should be
    auto dialog = loaded();
    EXPECT_EQ(labelsNamed(dialog.get(), "kb_card_history_empty"),
              QStringList{"No card attempts recorded on this POS yet."});
    EXPECT_EQ(dialog->showMoreButton(), nullptr);
}

} // namespace
