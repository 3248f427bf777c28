/*
 * Holds the inputs of one card charge behind a spinner until it is known which of two payment
 * dialogs should take them. The first showEvent starts decide, which awaits the cloud setting and
 * passes the answer to openChosen; that builds one dialog in place of the spinner. m_asked keeps
 * the question from being put twice and m_choice keeps a second dialog from opening.
 * CardTerminalRouter builds the switch and puts it in a modal frame, whose title openChosen
 * corrects once the choice is made.
 */
#include "functions/card_terminal_router.h"

#include "diagnostics/safe_run.h"
#include "dialog/global_pay_cloud_dialog.h"
#include "dialog/global_pay_dialog.h"
#include "services/global_pay_cloud_service.h"
#include "widgets/app_modal.h"
#include "widgets/dialog_components.h"
#include "widgets/overlay_layer.h"

#include <QDebug>
#include <QVBoxLayout>

// Only stores the inputs and shows the spinner; the setting is not asked for until the widget is
// shown.
CardPaymentDialogSwitch::CardPaymentDialogSwitch(QString amount, QString ecrId, QString requestId,
                                                 QString ipAddress, bool isReturn, QString port,
                                                 QString symbol, QString transactionType,
                                                 CardDialogExtras extras, QWidget* parent)
    : QWidget(parent), m_amount(std::move(amount)), m_ecrId(std::move(ecrId)),
      m_requestId(std::move(requestId)), m_ipAddress(std::move(ipAddress)), m_isReturn(isReturn),
      m_port(std::move(port)), m_symbol(std::move(symbol)),
      m_transactionType(std::move(transactionType)), m_extras(extras)
{
    setObjectName(QStringLiteral("kb_card_dialog_switch"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_spinner = DialogComponents::loadingIndicator();
    m_spinner->setObjectName(QStringLiteral("kb_card_dialog_spinner"));
    m_column->addWidget(m_spinner);
}

void CardPaymentDialogSwitch::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (ModalRoute* route = ModalRoute::of(this)) {
        // A charge in progress is never dropped by a tap outside.
        route->setDismissible(false);
    }
    // Qt sends a show event each time the widget becomes visible again, so without this flag a
    // hide and show would start another decide.
    if (m_asked) {
        return;
    }
    m_asked = true;
    diagnostics::safeRun([this] { return decide(); });
}

QCoro::Task<void> CardPaymentDialogSwitch::decide()
{
    // The widget can be destroyed while the setting is awaited. The guarded pointer has to be
    // tested before m_choice, since reading a member of a destroyed widget is undefined behaviour.
    QPointer<CardPaymentDialogSwitch> self(this);
    const bool cloud = co_await GlobalPayCloudService::isEnabled();
    if (!self || m_choice != Choice::Undecided) {
        co_return;
    }
    openChosen(cloud);
}

void CardPaymentDialogSwitch::openChosen(bool cloud)
{
    // Fixed before any dialog is built, so a later decide finds the choice made and stops.
    m_choice = cloud ? Choice::Cloud : Choice::Lan;
    m_spinner->hide();
    m_column->removeWidget(m_spinner);
    // Deleted through the event loop after leaving the layout; the pointer is cleared because the
    // object is gone soon after.
    m_spinner->deleteLater();
    m_spinner = nullptr;
    QWidget* dialog = nullptr;
    QString title;
    if (cloud) {
        GlobalPayCloudInputs in;
        in.symbol = m_symbol;
        // The cloud dialog gets the amount without its sign, "-12.50" as "12.50", and learns the
        // direction from isReturn. The LAN dialog below gets the text as it came.
        in.amount = m_amount.startsWith(QLatin1Char('-')) ? m_amount.mid(1) : m_amount;
        in.requestId = m_requestId;
        in.isReturn = m_isReturn;
        in.transactionType = m_transactionType;
        in.isSplitLeg = m_extras.isSplitLeg;
        in.allowCashBalance = m_extras.allowCashBalance;
        dialog = new GlobalPayCloudStatus(in);
        title = GlobalPayCloudStatus::titleFor(m_isReturn);
    } else {
        // allowCashBalance has no counterpart here; of the extras, only the split flag reaches the
        // LAN dialog.
        GlobalPayInputs in;
        in.isReturn = m_isReturn;
        in.symbol = m_symbol;
        in.ipAddress = m_ipAddress;
        in.port = m_port;
        in.ecrId = m_ecrId;
        in.requestId = m_requestId;
        in.amount = m_amount;
        in.transactionType = m_transactionType;
        in.isSplitLeg = m_extras.isSplitLeg;
        dialog = new GlobalPaymentStatus(in);
        title = GlobalPaymentStatus::kTitle;
    }
    qInfo().noquote() << QStringLiteral("[GLOBAL_PAY] card dialog for %1: %2")
                             .arg(m_requestId, cloud ? QStringLiteral("cloud") : QStringLiteral("LAN"));
    // Finds the nearest enclosing frame, which show created with the LAN title before the choice
    // was known. Without such a frame the title is simply not applied.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* frame = qobject_cast<ResponsiveDialog*>(w)) {
            frame->setTitle(title);
            break;
        }
    }
    // A QPointer, so opened() answers null again once the dialog is destroyed.
    m_opened = dialog;
    m_column->addWidget(dialog);
    dialog->show();
}

CardPaymentDialogSwitch* CardTerminalRouter::paymentDialog(QString amount, QString ecrId,
                                                           QString requestId, QString ipAddress,
                                                           bool isReturn, QString port,
                                                           QString symbol, QString transactionType,
                                                           CardDialogExtras extras)
{
    // Created without a parent, so it belongs to the caller until it is placed in a widget,
    // normally by passing it to show.
    return new CardPaymentDialogSwitch(std::move(amount), std::move(ecrId), std::move(requestId),
                                       std::move(ipAddress), isReturn, std::move(port),
                                       std::move(symbol), std::move(transactionType), extras);
}

QCoro::Task<QVariant> CardTerminalRouter::show(QWidget* context, CardPaymentDialogSwitch* dialog)
{
    // The LAN title is provisional; openChosen replaces it when the cloud dialog is picked.
    auto* frame = new ResponsiveDialog(dialog, GlobalPaymentStatus::kTitle, 460.0, false);
    ModalOptions options;
    // Set before the modal opens, and showEvent sets the same on the route, so a switch shown in
    // another modal is covered too.
    options.dismissible = false;
    const QVariant value = co_await showOverlayDialog(context, frame, options);
    co_return value;
}
