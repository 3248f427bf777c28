// The LAN void against the terminal stand-in: its frame, the answers it reads (an ACK first,
// split reads, VOIDED, APPROVED in the text, VOID002, BUSY, a refusal), the 30 s limit, the
// cashier's cancel and the settings it cannot use.

#include "lan_fixture.h"

#include "dialog/void_processing_dialog.h"
#include "functions/terminal_frames.h"
#include "dialog/global_pay_state.h"
#include "widgets/kit_widgets.h"

#include <QFile>
#include <QJsonDocument>

namespace {

using lanterm::VoidAnswer;
using S = VoidProcessingState;

class VoidTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(terminal.start(), 0);
        dialer = std::make_unique<lantest::LoopbackDialer>(terminal.port());
        lantest::writeTerminalSettings(lantest::kShopAddress, "8600");
    }
    void TearDown() override
    {
        // The state goes first, while the terminal and dialer still exist, and the events this
        // leaves behind are handled afterwards.
        state.reset();
        kbtest::processEvents();
    }
    void begin()
    {
        state = std::make_unique<S>(VoidInputs{"T-42", "G-5501", "CAD"});
        // Connected before start(), so that no close can be missed, however early it comes.
        QObject::connect(state.get(), &S::closed, state.get(), [this](const QVariantMap& r) { result = r; });
        state->start();
    }
    // Waits in real time and leaves the fake clock alone, so the 30 s limit cannot be what ends
    // the wait.
    bool settled() { return kbtest::waitUntil([&] { return state->status() != S::Status::Processing; }, 5s); }
    void advance(std::chrono::milliseconds ms)
    {
        kbtest::clock().advance(ms);
        kbtest::processEvents();
    }
    // The extra card data is JSON text inside the cardData map, so it is parsed again here. Before
    // a close, or without card data, this gives an empty object.
    QJsonObject extra() const
    {
        return QJsonDocument::fromJson(result.value("cardData").toMap().value("credit_extra").toString().toUtf8())
            .object();
    }

    lanterm::LanTerminal terminal;
    std::unique_ptr<lantest::LoopbackDialer> dialer;
    std::unique_ptr<S> state;
    QVariantMap result;
};

TEST_F(VoidTest, TheFrameMatchesItsGolden)
{
    QFile f(kbtest::testDataPath("lan_terminal/data/void.bin"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray golden = f.readAll();
    EXPECT_EQ(terminal_frames::frame(GlobalPaymentStatusState::voidRequestJson("7", "G-5501", "0", "T-42"))
                  .toStdString(),
              golden.toStdString());
    // Silence stops the exchange after the request, so only the request frame is under test.
    terminal.setVoidAnswer(VoidAnswer::Silence);
    begin();
    ASSERT_TRUE(kbtest::waitUntil([&] { return !terminal.framesOf("MSG", "Void").isEmpty(); }));
    // The raw frame the terminal records lacks the last byte of what was sent, so the golden file
    // is shortened by one byte for this comparison.
    EXPECT_EQ(terminal.framesOf("MSG", "Void").first().raw.toStdString(), golden.chopped(1).toStdString());
}

TEST_F(VoidTest, AnAckThenAResultSplitOverReadsVoidsWithTheCardData)
{
    terminal.setVoidAnswer(VoidAnswer::ApprovedText);
    terminal.style().pieceBytes = 97; // the answer arrives in several reads
    begin();
    ASSERT_TRUE(settled());
    EXPECT_EQ(state->status(), S::Status::Success);
    // Success is shown for three seconds before the close: still open at 2,999 ms, closed one
    // millisecond later.
    EXPECT_FALSE(state->hasClosed());
    advance(2999ms);
    EXPECT_FALSE(state->hasClosed());
    advance(1ms);
    ASSERT_EQ(result.value("status").toString(), "success");
    const QVariantMap card = result.value("cardData").toMap();
    EXPECT_EQ(card.value("credit_card_no").toString(), "************0010");
    EXPECT_EQ(card.value("approval_code").toString(), "A77001");
    EXPECT_EQ(card.value("credit_transaction_id").toString(), "T-42");
    // The card data keeps the ids the void was started with; payment_response_id comes from the
    // terminal's answer.
    EXPECT_EQ(card.value("response_id").toString(), "G-5501");
    EXPECT_EQ(card.value("payment_response_id").toString(), "V-T-42");
    EXPECT_EQ(card.value("credit_card_type").toString(), "Credit");
    EXPECT_EQ(extra().value("hostResponse").toString(), "APPROVED");
    EXPECT_EQ(extra().value("currency").toString(), "CAD");
    EXPECT_EQ(extra().keys().size(), 10);
}

TEST_F(VoidTest, EachAnswerEndsAsItsStatusSays)
{
    const struct {
        const char* name;
        VoidAnswer answer;
        // An empty optional makes the terminal leave out the card number, which is different from
        // sending a short one such as "0010".
        std::optional<QString> pan;
        S::Status status;
        QString error;
        QString closedWith; // after 3 s; empty: stays open
    } cases[] = {
        {"VOIDED with an empty text", VoidAnswer::Voided, QString("0010"), S::Status::Success, "", "success"},
        {"no card number at all", VoidAnswer::Voided, std::nullopt, S::Status::Success, "", "success"},
        {"VOID002 with blanks", VoidAnswer::AlreadyVoided, QString("0010"), S::Status::AlreadyVoided, "",
         "already_voided"},
        {"a refusal", VoidAnswer::Refused, QString("0010"), S::Status::Error,
         "Transaction not found! Please Try Again.", ""},
        {"BUSY", VoidAnswer::Busy, QString("0010"), S::Status::Error, S::kBusyText, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that a case which stays open is not credited with the previous case's close.
        result.clear();
        terminal.setVoidAnswer(c.answer);
        terminal.setVoidMaskedPan(c.pan);
        begin();
        ASSERT_TRUE(settled());
        EXPECT_EQ(state->status(), c.status);
        EXPECT_EQ(state->errorText(), c.error);
        // Three seconds are enough for the successful and already voided cases to close. A refusal
        // and BUSY stay open, so their status reads as an empty string.
        advance(3s);
        EXPECT_EQ(result.value("status").toString(), c.closedWith);
        if (c.answer == VoidAnswer::Voided) {
            // The void succeeded through its VOIDED result while the host text was empty, and that
            // empty text is passed on unchanged.
            EXPECT_EQ(extra().value("hostResponse").toString(), "");
            EXPECT_EQ(result.value("cardData").toMap().value("credit_card_no").toString(), c.pan.value_or(""))
                << "a short number is kept, an absent one is empty";
        }
        state.reset();
    }
}

TEST_F(VoidTest, SilenceEndsAfterThirtySecondsAndWaitsForClose)
{
    terminal.setVoidAnswer(VoidAnswer::Silence);
    begin();
    // The clock may move only after the request has gone out, or the limit would be measured from
    // the wrong moment.
    ASSERT_TRUE(kbtest::waitUntil([&] { return !terminal.framesOf("MSG", "Void").isEmpty(); }));
    advance(29'999ms);
    EXPECT_EQ(state->status(), S::Status::Processing);
    advance(1ms);
    EXPECT_EQ(state->status(), S::Status::Error);
    EXPECT_EQ(state->errorText(), S::kNoResponseText);
    // An error does not close by itself, even after another minute; closeAfterError() has to be
    // called, and it reports "error".
    advance(60s);
    EXPECT_FALSE(state->hasClosed());
    state->closeAfterError();
    EXPECT_EQ(result.value("status").toString(), "error");
}

TEST_F(VoidTest, CancelClosesWithErrorAndDropsTheConnection)
{
    terminal.setVoidAnswer(VoidAnswer::Silence);
    // The dialog starts the void itself, so begin() is not used here.
    VoidProcessingDialog dialog(VoidInputs{"T-42", "G-5501", "CAD"});
    ASSERT_TRUE(kbtest::waitUntil([&] { return !terminal.framesOf("MSG", "Void").isEmpty(); }));
    EXPECT_EQ(dialog.buttonLabels(), QStringList{"Cancel"});
    EXPECT_TRUE(dialog.shownTexts().contains("Processing void on terminal..."));
    QVariantMap closed;
    QObject::connect(dialog.state(), &S::closed, &dialog, [&](const QVariantMap& r) { closed = r; });
    dialog.button("Cancel")->click();
    // The close is checked straight after the click, with no clock time or waiting in between. The
    // socket does need real time to go away, so that is polled.
    EXPECT_EQ(closed.value("status").toString(), "error");
    EXPECT_TRUE(kbtest::waitUntil([&] { return terminal.openConnections() == 0; }));
}

TEST_F(VoidTest, UnusableSettingsFailBeforeAnyConnection)
{
    // A port that is not a number and a missing address give different texts, and both fail before
    // anything is dialled.
    const struct {
        QString ip;
        QString port;
        QString error;
    } cases[] = {
        {lantest::kShopAddress, "abcd", S::kNoConnectionText},
        {QString(), "8600", S::kNotConfiguredText},
    };
    for (const auto& c : cases) {
        lantest::writeTerminalSettings(c.ip, c.port);
        // The answer on whether the LAN path is on is kept for 30 s, so it is cleared to make each
        // case read its own settings.
        GlobalTerminalService::clearEnabledCache();
        begin();
        ASSERT_TRUE(settled());
        EXPECT_EQ(state->errorText(), c.error);
        state.reset();
    }
    // Counted after both cases, so a connection attempt reaching the terminal in either one would
    // show.
    EXPECT_EQ(terminal.connectionCount(), 0);
}

} // namespace
