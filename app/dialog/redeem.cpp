/*
 * Turns a count of reward points into money off the order and records it in the preference store.
 * Edits go straight from the fields into a shared form; the redeem button starts a coroutine that
 * runs the form's checks and writes, then shows the outcome and closes the dialog where that
 * settles it. Dialog and coroutine both own the form, so the writes can finish after the dialog is
 * gone, and the dialog itself is only watched through a QPointer.
 */
#include "dialog/redeem.h"

#include "diagnostics/safe_run.h"
#include "dialog/line_dialog_parts.h"
#include "functions/common_functions.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "utils/ordered_json.h"
#include "widgets/dialog_components.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Money compared to the cent, so a worth that equals the limit is not refused for a rounding
// error of the multiplication.
constexpr double kRedeemCentTolerance = 1e-9;

// Takes both arguments by value, because the coroutine's frame must keep them while it is
// suspended.
QCoro::Task<void> runRedeem(QPointer<RedeemPoint> dlg, std::shared_ptr<RedeemPointForm> form)
{
    const RedeemPointForm::Outcome outcome = co_await RedeemPointForm::redeem(form);
    // The dialog may have been destroyed during the wait; what was stored stays stored, and there
    // is nowhere left to report it.
    if (!dlg) {
        co_return;
    }
    linedlg::setBusy(dlg->redeemButton(), false);
    dlg->sync();
    if (!outcome.toast.isEmpty()) {
        CommonFunctions::toastMsg(outcome.toast, dlg.data());
    }
    // Refused and Failed leave the dialog open, so the count can be corrected or the store tried
    // again. The two closing cases differ in the value that open() hands its caller.
    switch (outcome.kind) {
    case RedeemPointForm::Outcome::Kind::Failed:
        showSnackBar(dlg.data(), RedeemPointForm::kErrorPrefix + outcome.error);
        break;
    case RedeemPointForm::Outcome::Kind::NoPoints:
        linedlg::closeDialog(dlg.data(), false);
        break;
    case RedeemPointForm::Outcome::Kind::Redeemed:
        linedlg::closeDialog(dlg.data(), true);
        break;
    case RedeemPointForm::Outcome::Kind::Refused:
        break;
    }
}

} // namespace

RedeemPointForm::RedeemPointForm(double orderTotal, double amountDue, qint64 availablePoints,
                                 double redeemAmountPerUnit)
    : m_orderTotal(orderTotal), m_amountDue(amountDue), m_available(availablePoints),
      m_perUnit(redeemAmountPerUnit)
{
}

// Static, with the form passed as a shared pointer, so the form lives until the last write has
// answered. The outcome starts as Refused, so the early returns that set no kind mean a refusal.
QCoro::Task<RedeemPointForm::Outcome> RedeemPointForm::redeem(std::shared_ptr<RedeemPointForm> self)
{
    Outcome out;
    if (self->m_busy) {
        co_return out;
    }
    if (self->m_available <= 0) {
        out.kind = Outcome::Kind::NoPoints;
        out.toast = kNoPointsText;
        co_return out;
    }
    const QString text = self->m_points.trimmed();
    if (text.isEmpty()) {
        self->m_error = QStringLiteral("Please enter points to be redeemed");
        co_return out;
    }
    // An unreadable text and a count such as 0 or -5 get the same message.
    const std::optional<qint64> points = parseIntText(text);
    if (!points || *points < 1) {
        self->m_error = QStringLiteral("Enter a whole number of points above 0.");
        co_return out;
    }
    // With 100 points available, 100 passes and 101 does not. This refusal is told by toast, so an
    // older message under the field is cleared first; unlike NoPoints above, it keeps the dialog
    // open for a smaller count.
    if (*points > self->m_available) {
        self->m_error.clear();
        out.toast = kNoPointsText;
        co_return out;
    }
    const double worth = static_cast<double>(*points) * self->m_perUnit;
    // The points may replace an earlier redemption of this order, whose worth is no longer due.
    const double replaced = order_keys::storedNumber(OrderKeys::redeemedPointsAmount).value_or(0.0);
    // With 20.00 due and 5.00 already redeemed the limit is 25.00: at 0.01 a point, 2500 points
    // pass and 2501, worth 25.01, are refused. A negative stored worth counts as 0, so it cannot
    // lower the limit.
    if (worth > self->m_amountDue + std::max(0.0, replaced) + kRedeemCentTolerance) {
        self->m_error = QStringLiteral("Points are worth more than the amount due.");
        co_return out;
    }
    self->m_error.clear();
    // Set before the first wait, so a second press is turned away by onRedeem() until all three
    // writes have answered.
    self->m_busy = true;
    PreferenceStore& prefs = platform::preferences();
    // QCoro tasks start when they are called, so all three writes are under way before the first
    // is awaited. The amount stored is the full order total; the worth of the points goes under
    // its own key and is not subtracted here.
    QCoro::Task<bool> amountWrite = prefs.setDouble(OrderKeys::amount, self->m_orderTotal);
    QCoro::Task<bool> pointsWrite = prefs.setInt(OrderKeys::redeemedPoints, *points);
    QCoro::Task<bool> worthWrite = prefs.setDouble(OrderKeys::redeemedPointsAmount, worth);
    const bool amountOk = co_await amountWrite;
    const bool pointsOk = co_await pointsWrite;
    const bool worthOk = co_await worthWrite;
    self->m_busy = false;
    // One failed write is enough to report failure. The dialog then stays open, and another press
    // writes all three keys again.
    if (!(amountOk && pointsOk && worthOk)) {
        out.kind = Outcome::Kind::Failed;
        out.error = order_keys::kStoreFailedText;
        co_return out;
    }
    out.kind = Outcome::Kind::Redeemed;
    co_return out;
}

// ---------------------------------------------------------------------------------------------

RedeemPoint::RedeemPoint(std::shared_ptr<RedeemPointForm> form, QWidget* parent)
    : ResponsiveDialog(new QWidget, std::nullopt, 520.0, false, parent), m_form(std::move(form))
{
    using namespace linedlg;
    setObjectName(QStringLiteral("kb_redeem_points"));
    auto* v = new QVBoxLayout(content());
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(iconView(QStringLiteral("gift"), 28));
    head->addWidget(label(QStringLiteral("Redeem Points"), Tone::Title, 18, 700), 1);
    v->addLayout(head);
    v->addWidget(label(QStringLiteral("Use your reward points for discount"), Tone::Muted, 13));

    auto* card = new DecoratedCard;
    auto* cardRow = new QHBoxLayout;
    cardRow->setSpacing(12);
    cardRow->addWidget(iconView(QStringLiteral("star"), 32));
    auto* figures = new QVBoxLayout;
    figures->setSpacing(0);
    ThemedLabel* available = label(QString::number(m_form->availablePoints()), Tone::Accent, 28, 700);
    available->setObjectName(QStringLiteral("kb_redeem_available"));
    figures->addWidget(available);
    figures->addWidget(label(QStringLiteral("Available Points"), Tone::Muted, 12));
    cardRow->addLayout(figures, 1);
    card->column()->addLayout(cardRow);
    v->addWidget(card);

    InputFieldOptions number;
    number.keyboardType = KeyboardType::Number;
    m_pointsField = DialogComponents::inputField(QStringLiteral("Enter points amount..."),
                                                 QStringLiteral("Points to Redeem"), icon(QStringLiteral("ticket")),
                                                 number);
    m_pointsField->setObjectName(QStringLiteral("kb_redeem_points_field"));
    // Keeps the form's text current on every edit, so redeem() needs no access to the widgets.
    connect(m_pointsField->lineEdit(), &QLineEdit::textChanged, this,
            [this](const QString& t) { m_form->setPointsText(t); });
    v->addWidget(m_pointsField);
    m_errorLabel = label(QString(), Tone::Error, 12);
    m_errorLabel->setObjectName(QStringLiteral("kb_redeem_points_error"));
    m_errorLabel->hide();
    v->addWidget(m_errorLabel);

    m_couponField = DialogComponents::inputField(QStringLiteral("Enter coupon code..."),
                                                 QStringLiteral("Coupon Code (Optional)"), icon(QStringLiteral("tag")));
    m_couponField->setObjectName(QStringLiteral("kb_redeem_coupon"));
    connect(m_couponField->lineEdit(), &QLineEdit::textChanged, this,
            [this](const QString& t) { m_form->setCouponText(t); });
    v->addWidget(m_couponField);

    // Cancel closes without a value, which open() returns as an empty optional, distinct from
    // false. The last two arguments receive the buttons, and onRedeem() needs m_redeem to mark it
    // busy.
    v->addWidget(textAndRaisedButtons(QStringLiteral("Cancel"), QStringLiteral("Redeem Points"),
                                      QStringLiteral("gift"), [this] { closeDialog(this); },
                                      [this] { onRedeem(); }, &m_cancel, &m_redeem));
}

QCoro::Task<std::optional<bool>> RedeemPoint::open(QWidget* context, double orderTotal, double amountDue,
                                                   qint64 availablePoints, double redeemAmountPerUnit)
{
    auto form = std::make_shared<RedeemPointForm>(orderTotal, amountDue, availablePoints, redeemAmountPerUnit);
    std::function<QWidget*()> builder = [form] { return new RedeemPoint(form); };
    const std::optional<bool> result = co_await showResponsiveModal<bool>(context, builder, true);
    co_return result;
}

// Brings the error label in line with the form. Showing or hiding it changes the height the
// content needs, so the surrounding modal, if there is one, is laid out again.
void RedeemPoint::sync()
{
    m_errorLabel->setStyledText(m_form->pointsError());
    m_errorLabel->setVisible(!m_form->pointsError().isEmpty());
    if (ModalRoute* route = ModalRoute::of(this)) {
        route->relayout();
    }
}

void RedeemPoint::onRedeem()
{
    if (m_form->isBusy()) {
        return;
    }
    // The button stays busy until runRedeem() releases it, which it does for every outcome as long
    // as the dialog still exists.
    linedlg::setBusy(m_redeem, true);
    QPointer<RedeemPoint> self(this);
    std::shared_ptr<RedeemPointForm> form = m_form;
    diagnostics::safeRun([self, form] { return runRedeem(self, form); });
}
