/*
 * Draws the form that records or edits a customer payment: header fields, open invoices, credit
 * notes and a footer with totals and actions. `ReceivePaymentState` holds the figures; typing and
 * clicks go into it, and `refreshFigures` copies the result back into the widgets. `buildView`
 * makes the widgets for the loading, error or form view and keeps pointers to them in `Ui`, so it
 * has to run before `refreshFigures`. Saving goes through `record`, which hands a reading of the
 * state to the posting object; this reaches the page again through the callbacks set in
 * `installHost`.
 */
#include "retail/payments/receive_payment_page.h"

#include "retail/accounting/qb_forms/qb_form_parts.h"
#include "retail/nav/retail_nav.h"
#include "retail/payments/payment_form_parts.h"
#include "retail/payments/payment_posting.h"
#include "retail/payments/receipt_edit.h"
#include "retail/services/attachment_pending.h"
#include "retail/services/books_access.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/attachment_strip.h"
#include "retail/widgets/deposit_to_field.h"
#include "retail/widgets/f9_saves_form.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_date_field.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "utils/money.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMetaObject>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QValidator>

#include <chrono>

using namespace payform;

namespace {

// The smallest figure that counts as money here. One cent (0.01) is above it, while the tiny
// remainders of floating-point sums are below and read as zero.
constexpr double kCent = 0.004;
constexpr int kNarrow = 640; // narrower pages use tighter margins and the normal button size
// Percentages, each drawn as one chip; 0 is the "None" chip. Any other value in the state appears
// on the custom chip.
const QList<double> kPresetSurcharges = {0, 2, 2.4, 3, 4, 5};

// One set of hooks is shared by all pages. It is created on first use, and until
// `setCreditOnAccountHooks` is called its functions are empty, so callers test them before
// calling.
ReceivePaymentPage::CreditOnAccountHooks& onAccountHooks()
{
    static ReceivePaymentPage::CreditOnAccountHooks hooks;
    return hooks;
}

// A missing date and an invalid one both give an em dash.
QString dateText(const std::optional<QDateTime>& d)
{
    return d && d->isValid() ? d->toString(QStringLiteral("MM/dd/yyyy")) : QStringLiteral("\u2014");
}

// The arguments are taken by value so that the coroutine owns them while the dialog is open. With
// the page gone the answer is false, which the caller reads as not confirmed.
QCoro::Task<bool> askConfirm(QPointer<QWidget> context, QString title, QString body, QString action)
{
    if (!context) {
        co_return false;
    }
    const bool ok = co_await rConfirm(context, title, body, action, false);
    co_return ok;
}

QCoro::Task<void> showFailureList(QPointer<QWidget> context, QString title, QString line,
                                  QStringList items)
{
    // Without a page there is nothing to show the list on, so the call ends quietly instead of
    // failing the run that reported it.
    if (!context) {
        co_return;
    }
    co_await rNotice(context, line + QStringLiteral("\n\n") + items.join(QLatin1Char('\n')), title);
}

// The custom-percentage dialog: closes with the percentage, or with none.
QCoro::Task<std::optional<double>> askSurchargePercent(QPointer<QWidget> context, double current)
{
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(text(QStringLiteral("Percentage"), r_kit::mutedText(), 12, 600));
    auto* row = new QHBoxLayout;
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("rp-surcharge-custom-field"));
    field->setValidator(new DigitsOnly(field));
    // A surcharge of zero leaves the field empty, so the user does not have to delete a 0 first.
    field->setText(current > 0 ? surchargePercentText(current) : QString());
    field->setProperty("kbAutofocus", true);
    row->addWidget(field, 1);
    row->addWidget(text(QStringLiteral("%"), r_kit::bodyText()));
    col->addLayout(row);
    auto* error = text(QString(), r_kit::danger(), 12);
    error->setObjectName(QStringLiteral("rp-surcharge-custom-error"));
    error->hide();
    col->addWidget(error);
    auto* note = text(QStringLiteral("Credit card surcharges in Canada are capped at ") +
                          surchargePercentText(2.4) + QStringLiteral("%."),
                      r_kit::mutedText(), 12);
    note->setWordWrap(true);
    col->addWidget(note);

    // Accepts 0 to 100, both ends included, after trimming. Empty text does not convert and gives
    // none, the same as a figure out of range; 0 is a valid answer and removes the surcharge.
    const auto valid = [field]() -> std::optional<double> {
        bool ok = false;
        const double v = field->text().trimmed().toDouble(&ok);
        if (!ok || v < 0 || v > 100) {
            return std::nullopt;
        }
        return v;
    };
    auto* apply = new KitButton(QStringLiteral("Apply"), KitButton::Variant::Filled,
                                KitButton::Tone::Primary);
    apply->setObjectName(QStringLiteral("rp-surcharge-custom-apply"));
    // A valid figure closes the dialog with that figure as its result. Otherwise the dialog stays
    // open and the hidden error line appears, so the typed text can be corrected.
    apply->setAction([apply, valid, error] {
        if (const std::optional<double> v = valid()) {
            if (auto* route = ModalRoute::of(apply)) {
                route->pop(*v);
            }
            return;
        }
        error->setText(QStringLiteral("Enter a percentage between 0 and 100"));
        error->show();
    });
    // Enter closes the dialog under the same check as Apply; with an invalid figure it does
    // nothing.
    QObject::connect(field, &QLineEdit::returnPressed, field, [field, valid] {
        if (const std::optional<double> v = valid()) {
            if (auto* route = ModalRoute::of(field)) {
                route->pop(*v);
            }
        }
    });
    RAlertDialog::Fields f;
    f.title = rAlertTitle(QStringLiteral("Card surcharge"));
    f.content = body;
    // Cancel pops an empty QVariant, which the check after the wait turns into no answer.
    f.actions = {rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                            KitButton::Tone::Primary, QVariant()),
                 apply};
    auto* dialog = new RAlertDialog(f);
    dialog->setObjectName(QStringLiteral("rp-surcharge-dialog"));
    // The dialog has not been handed to an overlay yet, so nothing else would free it on this
    // path.
    if (!context) {
        delete dialog;
        co_return std::nullopt;
    }
    const ModalOptions options;
    const QVariant v = co_await showOverlayDialog(context, dialog, options);
    // The type is tested as well as validity, so a dismissal is told apart from a chosen 0, which
    // arrives as a double and is returned.
    if (!v.isValid() || v.typeId() != QMetaType::Double) {
        co_return std::nullopt;
    }
    co_return v.toDouble();
}

} // namespace

// The widgets that outlive a redraw: the text fields keep the user's cursor and focus.
struct ReceivePaymentPage::Ui {
    QLineEdit* amount = nullptr;
    // May stay null when the labelled box has no label child, so it is tested before use.
    QLabel* amountLabel = nullptr;
    QLineEdit* reference = nullptr;
    RDateField* date = nullptr;
    DepositToField* depositTo = nullptr;
    QLabel* openBalance = nullptr;
    // The method chips, the surcharge row and the footer are plain containers whose contents
    // `refreshFigures` replaces; the container itself stays in the layout.
    QWidget* methods = nullptr;
    QWidget* fx = nullptr;
    QLineEdit* fxAmount = nullptr;
    QLineEdit* fxRate = nullptr;
    QLabel* fxNote = nullptr;
    QWidget* surcharge = nullptr;
    struct RowUi {
        QCheckBox* tick = nullptr;
        QLabel* due = nullptr;
        // Null when the customer has no open credit notes, as the CREDIT column is then left out.
        QLabel* credit = nullptr;
        QLineEdit* pay = nullptr;
    };
    // Entry i belongs to `m_state->rows[i]`, and likewise for `credits`; the grids append in state
    // order and `refreshFigures` relies on it.
    QList<RowUi> rows;
    struct CreditUi {
        QCheckBox* tick = nullptr;
        QLineEdit* apply = nullptr;
    };
    QList<CreditUi> credits;
    QLabel* creditsTitle = nullptr;
    QWidget* footer = nullptr;
    // Made once for a form and moved from one footer to the next, so a redraw does not discard the
    // button.
    AttachButton* attach = nullptr;
};

// The order here matters. The state comes first because everything else refers to it, the edit
// steps go in before loading, the host gets its callbacks before it is moved into the posting
// object, and `start()` comes last so that the page is already listening to `changed`.
ReceivePaymentPage::ReceivePaymentPage(ReceivePaymentParams params, ReceivePaymentReads reads,
                                       QWidget* parent)
    : PaymentFormPage(parent), m_params(std::move(params)), m_ui(std::make_unique<Ui>())
{
    setObjectName(QStringLiteral("receive-payment-page"));
    m_state = new ReceivePaymentState(m_params.contactId, m_params.contactName, m_params.receipt,
                                      std::move(reads), this);
    // Installed before `start()` below, so that the first load of an edited receipt already runs
    // with these steps.
    if (m_state->editing()) {
        installReceiptEditSteps(*m_state);
    }
    ReceivePaymentHost host;
    // The page supplies dialogs, closing and the recorded callback, and `bindHostToState` connects
    // the state. Both must run before the host is moved into the posting object.
    installHost(host);
    bindHostToState(host, m_state);
    m_posting = std::make_unique<ReceivePaymentPosting>(std::move(host));

    m_f9 = new F9SavesForm(this, [this] { saveFromF9(); });

    // The lambda keeps its own copy of this flag between signals, which is why it is mutable. It
    // lets the handler notice the step from loading to loaded: the signal that ends a load finds
    // true and runs the hook, while later signals from typing find false and just redraw.
    bool wasLoading = true;
    connect(m_state, &ReceivePaymentState::changed, this, [this, wasLoading]() mutable {
        const bool justLoaded = wasLoading && !m_state->loading && !m_state->loadError;
        wasLoading = m_state->loading;
        rebuild();
        // A load that ended in an error does not count as loaded, so the hook is skipped until a
        // retry succeeds.
        if (justLoaded && onAccountHooks().load) {
            onAccountHooks().load(QPointer<ReceivePaymentPage>(this)).then([] {});
        }
    });
    rebuild();
    // The form starts on creation, so a page built off screen (tests, a window) loads too.
    m_state->start();
}

ReceivePaymentPage::~ReceivePaymentPage()
{
    // Set before the state closes, so that `isOpen()` already answers false to whatever runs
    // during `close()`.
    m_gone = true;
    m_state->close();
}

void ReceivePaymentPage::setCreditOnAccountHooks(CreditOnAccountHooks hooks)
{
    // The hooks are looked up at each use, so a change also reaches pages that are already open.
    onAccountHooks() = std::move(hooks);
}

RetailDrillPage ReceivePaymentPage::page(ReceivePaymentParams params)
{
    const QString title = QStringLiteral("Receive \u00b7 ") + params.contactName;
    // The factory holds a copy of the parameters, so the page can be built after this call has
    // returned.
    return RetailDrillPage(title,
                           [params]() -> QWidget* { return new ReceivePaymentPage(params); });
}

// The callbacks may run after a wait inside a posting run, so each captures a QPointer and copes
// with a page that has gone.
void ReceivePaymentPage::installHost(ReceivePaymentHost& host)
{
    bindHostToPage(host, this);
    const QPointer<ReceivePaymentPage> self(this);
    // A vanished page passes a null context on, and `askConfirm` then answers false instead of
    // opening a dialog.
    host.confirm = [self](QString title, QString body, QString action) {
        return askConfirm(QPointer<QWidget>(self.data()), title, body, action);
    };
    host.confirmDeposited = [self] {
        return askConfirm(QPointer<QWidget>(self.data()), QStringLiteral("Transaction deposited"),
                          QStringLiteral("This transaction has been deposited. If you change "
                                         "it, the deposit will be affected."),
                          QStringLiteral("OK"));
    };
    host.showFailures = [self](QString title, QString line, QStringList items) {
        return showFailureList(QPointer<QWidget>(self.data()), title, line, items);
    };
    host.recorded = [self] {
        // The caller's callback is optional; `ReceivablesScreen` uses it to load its list again.
        if (self && self->m_params.onRecorded) {
            self->m_params.onRecorded();
        }
    };
    host.close = [self] {
        // "Save & New" stays on the form: the recording then loads it again for the customer.
        if (!self || self->m_andNew) {
            return false;
        }
        return self->leave();
    };
}

// Either flag closes the page for good: the destructor has begun, or the state was closed. Code
// that resumes after a wait asks this before changing anything.
bool ReceivePaymentPage::isOpen() const
{
    return !m_gone && !m_state->closed();
}

// Emitting `changed` redraws the page, and the footer then shows its working label and disables
// its buttons. An unchanged value returns early, which spares a needless redraw.
void ReceivePaymentPage::setBusy(bool busy)
{
    if (m_state->busy == busy) {
        return;
    }
    m_state->busy = busy;
    emit m_state->changed();
}

QCoro::Task<bool> ReceivePaymentPage::ensureRecordRight()
{
    const bool ok = co_await askRecordRight(
        QPointer<QWidget>(this), QStringLiteral("receive_payment"), QStringLiteral("record"));
    co_return ok;
}

// F9 does what the main button does, under the same guards as `record`. It also asks whether save
// keys reach this form at present, which a click on the button does not need.
void ReceivePaymentPage::saveFromF9()
{
    if (m_state->busy || m_state->loading || m_posting->busy() || !saveKeysReachForm(this)) {
        return;
    }
    record(false).then([] {});
}

QCoro::Task<void> ReceivePaymentPage::record(bool andNew)
{
    // Tested again here because the buttons call this method directly. Without it a second click
    // before the redraw could start another recording of the same payment.
    if (m_state->busy || m_state->loading || m_posting->busy()) {
        co_return;
    }
    QPointer<ReceivePaymentPage> self(this);
    // Must be set before the run, because the host's close callback reads it while posting. An
    // edited receipt has no "Save & New", so the request is ignored there.
    m_andNew = andNew && !m_state->editing();
    // Taken once before the run starts, so the posting works from one reading of the form.
    const ReceivePaymentInput input = postingInputOf(*m_state);
    auto run = m_posting->record(input);
    co_await std::move(run);
    // The page may have been closed during the run, in which case the member no longer exists.
    // While it does, the flag is reset so that a later ordinary save can close the form.
    if (self) {
        self->m_andNew = false;
    }
}

void ReceivePaymentPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool narrow = width() < kNarrow;
    // Acts when the threshold is crossed: a width of 640 is still wide, 639 is narrow, and going
    // from 639 to 500 changes nothing.
    if (narrow != m_narrow) {
        m_narrow = narrow;
        const int side = narrow ? 6 : 16;
        m_root->setContentsMargins(side, 12, side, 12);
        // The footer's button size follows the width; it is drawn on the next turn, not inside
        // the layout pass.
        QMetaObject::invokeMethod(
            this, [this] { rebuild(); }, Qt::QueuedConnection);
    }
}

void ReceivePaymentPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Focus goes to the amount once for the life of the page, here or in `buildView`, whichever
    // first finds a loaded form. Repeating it would pull the cursor out of a field the user has
    // moved to.
    if (m_ui->amount && !m_state->loading && !m_focusedOnce) {
        m_focusedOnce = true;
        m_ui->amount->setFocus();
    }
}

// ---- drawing ------------------------------------------------------------------------------------

QString ReceivePaymentPage::viewStructure() const
{
    // Names the set of widgets the current state needs. Invoices 12 and 15 with credit note 7 give
    // "form,12,15,|,7"; a typed amount leaves the text as it is, while a row added, removed or
    // moved changes it.
    if (m_state->loading) {
        return QStringLiteral("loading");
    }
    if (m_state->loadError) {
        // The message is part of the text, so a second failure with another message differs from
        // the first.
        return QStringLiteral("error:") + *m_state->loadError;
    }
    QStringList parts{QStringLiteral("form")};
    for (const OpenInvoice& row : m_state->rows) {
        parts << QString::number(row.id);
    }
    // The bar keeps the two lists apart: invoices 1 and 2 without credits must not read the same
    // as invoice 1 with credit 2.
    parts << QStringLiteral("|");
    for (const OpenCredit& c : m_state->credits) {
        parts << c.id;
    }
    return parts.join(QLatin1Char(','));
}

bool ReceivePaymentPage::showsForm() const
{
    return !m_state->loading && !m_state->loadError;
}

void ReceivePaymentPage::buildView()
{
    // Clears the stored pointers before the new view fills them, so a widget that the new view
    // lacks reads as null instead of pointing into the old view.
    resetUi(*m_ui);
    // Loading is tested before the error, so a retry shows the loading view even if the last
    // message is still stored.
    showView(m_state->loading ? loadingView() : m_state->loadError ? errorView() : formView());
    if (!m_state->loading && !m_state->loadError && m_ui->amount && !m_focusedOnce) {
        m_focusedOnce = true;
        m_ui->amount->setFocus();
    }
}

QWidget* ReceivePaymentPage::loadingView()
{
    return payform::loadingView(QStringLiteral("rp-loading"));
}

QWidget* ReceivePaymentPage::errorView()
{
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->addStretch(1);
    auto* title = text(QStringLiteral("Could not load open invoices."), r_kit::mainText(), 15, 600);
    title->setObjectName(QStringLiteral("rp-load-error"));
    col->addWidget(title, 0, Qt::AlignCenter);
    auto* detail = text(m_state->loadError.value_or(QString()), r_kit::mutedText());
    detail->setWordWrap(true);
    detail->setAlignment(Qt::AlignCenter);
    col->addWidget(detail, 0, Qt::AlignCenter);
    // Runs `load()` again on the same state, so the page and its parameters are kept.
    auto* retry = new RButton(
        QStringLiteral("Try again"), [this] { m_state->load().then([] {}); }, QString(),
        RButton::Style{true, false, false});
    keyed(retry, QStringLiteral("rp-retry"));
    col->addWidget(retry, 0, Qt::AlignCenter);
    col->addStretch(1);
    return w;
}

// Puts the header above the grids and the footer below. With credit notes the two grids share the
// spare height 3 to 2; without them the invoices take it all and a single line says there is
// nothing to apply.
QWidget* ReceivePaymentPage::formView()
{
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    col->addWidget(headerCard());
    if (m_state->credits.isEmpty()) {
        QWidget* invoices = invoicesGrid();
        invoices->setMinimumHeight(170);
        col->addWidget(invoices, 1);
        auto* none = new QWidget;
        auto* line = new QHBoxLayout(none);
        line->setContentsMargins(12, 8, 12, 8);
        line->addWidget(caption(QStringLiteral("CREDIT NOTES")));
        auto* t = text(m_params.contactName + QStringLiteral(" has no open credit notes to apply."),
                       r_kit::mutedText());
        t->setObjectName(QStringLiteral("rp-no-credits"));
        line->addWidget(t, 1);
        col->addWidget(new RCard(none, 0));
    } else {
        QWidget* invoices = invoicesGrid();
        QWidget* credits = creditsGrid();
        invoices->setMinimumHeight(170);
        credits->setMinimumHeight(130);
        col->addWidget(invoices, 3);
        col->addWidget(credits, 2);
    }
    // Left empty here; `refreshFigures` fills it, since its rows and buttons depend on the
    // figures.
    m_ui->footer = new QWidget;
    m_ui->footer->setObjectName(QStringLiteral("rp-footer"));
    col->addWidget(m_ui->footer);
    // A window too short for the whole form scrolls it instead of squeezing its parts.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("rp-form-scroll"));
    // Lets the form grow with the window, while its minimum heights still make it scroll when the
    // window is short. With the horizontal bar off, the flow layouts have to wrap their fields on
    // a narrow page.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(w);
    return scroll;
}

// Makes the fields once and connects them to the state. Most texts stay empty, because
// `refreshFigures` writes them along with each change.
QWidget* ReceivePaymentPage::headerCard()
{
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(14, 12, 14, 12);
    col->setSpacing(6);
    col->addWidget(caption(QStringLiteral("RECEIVED FROM")));
    auto* name = text(m_params.contactName, r_kit::mainText(), 20, 700);
    name->setObjectName(QStringLiteral("rp-contact-name"));
    col->addWidget(name);
    m_ui->openBalance = text(QString(), r_kit::mutedText());
    m_ui->openBalance->setObjectName(QStringLiteral("rp-open-balance"));
    col->addWidget(m_ui->openBalance);
    if (m_state->editing()) {
        // Reading through `receipt` relies on `editing()` having answered true just above.
        const QString ref =
            openrow::text(m_state->receipt->value(QStringLiteral("reference"))).trimmed();
        auto* notice =
            text(QStringLiteral("Editing payment ") + ref +
                     QStringLiteral(". Saving replaces it and its card surcharge, under the same "
                                    "number; credits and discounts ticked here are applied once "
                                    "it is saved."),
                 r_kit::amber(), 12, 600);
        notice->setObjectName(QStringLiteral("rp-edit-notice"));
        notice->setWordWrap(true);
        col->addWidget(notice);
    }

    auto* fields = new QWidget;
    auto* flow = new FlowLayout(fields, 12, 8);
    m_ui->amount = amountEdit(QStringLiteral("rp-amount"));
    evenBoxDecoration(m_ui->amount, QStringLiteral("0.00"), RetailFmt::symbol);
    // `textEdited` fires for the user's typing and not for `setText`, so writing the state back
    // into the field does not come round as another edit. The other fields of the form use it for
    // the same reason.
    connect(m_ui->amount, &QLineEdit::textEdited, this,
            [this](const QString& t) { m_state->amountTyped(t); });
    QWidget* amountBox = labelledBox(QStringLiteral("Amount received"), m_ui->amount, 200);
    m_ui->amountLabel = amountBox->findChild<QLabel*>();
    if (m_ui->amountLabel) {
        m_ui->amountLabel->setObjectName(QStringLiteral("rp-amount-label"));
    }
    flow->addWidget(amountBox);

    m_ui->date = new RDateField(m_state->date,
                                [this](const QDateTime& when) { m_state->dateChanged(when); });
    m_ui->date->setObjectName(QStringLiteral("rp-date"));
    m_ui->date->setLabel(QStringLiteral("Date"));
    // Tomorrow is the last day offered. The limit is worked out when the form is built and does
    // not move while it stays open.
    m_ui->date->setRange(QDate(2000, 1, 1), QDateTime::currentDateTime().addDays(1).date());
    flow->addWidget(m_ui->date);

    // The field starts without accounts, which may not be loaded yet; `refreshFigures` supplies
    // them and decides whether the field is shown.
    DepositToField::Inputs in;
    in.direction = MoneyDirection::received;
    in.labelAbove = true;
    in.onChanged = [this](qint64 id) { m_state->depositToPicked(id); };
    m_ui->depositTo = new DepositToField(in);
    m_ui->depositTo->setObjectName(QStringLiteral("rp-deposit-to"));
    flow->addWidget(m_ui->depositTo);

    m_ui->reference = new QLineEdit;
    m_ui->reference->setObjectName(QStringLiteral("rp-reference"));
    evenBoxDecoration(m_ui->reference);
    m_ui->reference->setText(m_state->referenceText);
    // Stored without a signal, as no other figure depends on the reference and so no redraw is
    // needed.
    connect(m_ui->reference, &QLineEdit::textEdited, this,
            [this](const QString& t) { m_state->referenceText = t; });
    flow->addWidget(
        labelledBox(QStringLiteral("Reference (cheque #, note\u2026)"), m_ui->reference, 240));
    col->addWidget(fields);

    col->addWidget(caption(QStringLiteral("RECEIVED BY")));
    m_ui->methods = new QWidget;
    col->addWidget(m_ui->methods);

    // Built for each form, even without a foreign currency, so `refreshFigures` can use its fields
    // without testing them and just hide the row.
    m_ui->fx = fxRow();
    col->addWidget(m_ui->fx);
    m_ui->surcharge = new QWidget;
    m_ui->surcharge->setObjectName(QStringLiteral("rp-surcharge-row"));
    col->addWidget(m_ui->surcharge);
    return new RCard(body, 0);
}

QWidget* ReceivePaymentPage::fxRow()
{
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 4, 0, 0);
    auto* fields = new QWidget;
    auto* flow = new FlowLayout(fields, 12, 8);
    // Read once for the prefix and the label; `refreshFigures` updates the figures and the note
    // but not these two.
    const QString code = m_state->fxCurrency();
    m_ui->fxAmount = amountEdit(QStringLiteral("rp-fx-amount"));
    evenBoxDecoration(m_ui->fxAmount, QStringLiteral("0.00"), code + QStringLiteral(" "));
    // Sends the field's focus changes to `eventFilter`, which the line edit's own signals would
    // not report in both directions.
    m_ui->fxAmount->installEventFilter(this);
    connect(m_ui->fxAmount, &QLineEdit::textEdited, this,
            [this](const QString& t) { m_state->foreignAmountTyped(t); });
    flow->addWidget(labelledBox(QStringLiteral("Amount in ") + code, m_ui->fxAmount, 200));
    m_ui->fxRate = amountEdit(QStringLiteral("rp-fx-rate"));
    evenBoxDecoration(m_ui->fxRate);
    connect(m_ui->fxRate, &QLineEdit::textEdited, this,
            [this](const QString& t) { m_state->rateTyped(t); });
    flow->addWidget(labelledBox(QStringLiteral("Exchange rate"), m_ui->fxRate, 160));
    col->addWidget(fields);
    m_ui->fxNote = text(QString(), r_kit::mutedText(), 12);
    m_ui->fxNote->setObjectName(QStringLiteral("rp-fx-note"));
    m_ui->fxNote->setWordWrap(true);
    col->addWidget(m_ui->fxNote);
    return w;
}

// Tells the state while the user is in the foreign amount, so that it can tell typing from a
// figure it works out itself. On leaving, the text is brought in line with the state and the page
// redrawn. The event is passed on to the base class in every case, so the field still handles its
// own focus.
bool ReceivePaymentPage::eventFilter(QObject* watched, QEvent* event)
{
    if (m_ui && watched == m_ui->fxAmount) {
        if (event->type() == QEvent::FocusIn) {
            m_state->foreignAmountFocused = true;
        } else if (event->type() == QEvent::FocusOut) {
            m_state->foreignAmountFocused = false;
            m_state->syncFxAmount();
            rebuild();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Made anew at each refresh, so the percentage and the tick captured by the chips are those on
// screen. No pointers to its parts are kept in `Ui`, because they would not outlive the next
// refresh.
QWidget* ReceivePaymentPage::surchargeRow()
{
    auto* w = new QWidget;
    auto* col = new QVBoxLayout(w);
    col->setContentsMargins(0, 4, 0, 0);
    col->setSpacing(6);
    auto* line = new QWidget;
    auto* flow = new FlowLayout(line, 6, 6);
    flow->addWidget(caption(QStringLiteral("CARD SURCHARGE")));
    const double pct = m_state->surchargePct;
    const bool included = m_state->surchargeIncluded;
    bool preset = false;
    for (double p : kPresetSurcharges) {
        // The comparison allows for rounding in a stored double. A percentage of 2.4 selects its
        // chip and sets `preset`; 2.75 matches none of the chips and falls to the custom one.
        const bool selected = std::abs(pct - p) < 1e-9;
        preset = preset || selected;
        const QString label =
            p == 0 ? QStringLiteral("None") : surchargePercentText(p) + QStringLiteral("%");
        RChoiceButton::Fields f;
        f.selected = selected;
        f.amber = true;
        // A preset changes the percentage and passes the tick on as it was, since `setSurcharge`
        // takes both together.
        f.onTap = [this, p, included] { m_state->setSurcharge(p, included); };
        auto* chip = new RChoiceButton(label, f);
        chip->setObjectName(QStringLiteral("rp-surcharge-") + surchargePercentText(p));
        chip->setAccessibleName(label);
        chip->setProperty("selected", selected);
        flow->addWidget(chip);
    }
    // The custom chip shows the percentage itself when it is in use, for example "2.75%", and the
    // word "Custom…" when a preset or none is chosen.
    const bool custom = pct > 0 && !preset;
    RChoiceButton::Fields f;
    f.selected = custom;
    f.amber = true;
    f.onTap = [this] { customSurcharge().then([] {}); };
    auto* chip = new RChoiceButton(custom ? surchargePercentText(pct) + QStringLiteral("%")
                                          : QStringLiteral("Custom\u2026"),
                                   f);
    chip->setObjectName(QStringLiteral("rp-surcharge-custom"));
    chip->setAccessibleName(custom ? surchargePercentText(pct) + QStringLiteral("%")
                                   : QStringLiteral("Custom\u2026"));
    chip->setProperty("selected", custom);
    flow->addWidget(chip);
    const double s = m_state->surcharge();
    const double amount = m_state->amount();
    // Once there is a surcharge the note gives the figures: an amount of 100.00 with 2.40 on top
    // reads 102.40 in all. Without one it explains the charge in general terms.
    const QString said =
        s > kCent ? RetailFmt::money(s) + QStringLiteral(" on the card as well \u2014 ") +
                        RetailFmt::money(amount + s) + QStringLiteral(" in all, ") +
                        m_state->surchargeRecordedAs() + QStringLiteral(".")
                  : QStringLiteral("Charged on the card with this payment and ") +
                        m_state->surchargeRecordedAs() + QStringLiteral(".");
    auto* note = text(said, r_kit::mutedText(), 12);
    note->setObjectName(QStringLiteral("rp-surcharge-note"));
    note->setWordWrap(true);
    col->addWidget(line);
    col->addWidget(note);

    auto* tick = new QCheckBox(QStringLiteral("Amount includes surcharge"));
    tick->setObjectName(QStringLiteral("rp-surcharge-included"));
    tick->setChecked(included);
    // `clicked` comes from the user and not from `setChecked` above, so drawing the row does not
    // set the surcharge again. The percentage is read at the moment of the click.
    connect(tick, &QCheckBox::clicked, this,
            [this](bool on) { m_state->setSurcharge(m_state->surchargePct, on); });
    col->addWidget(tick);
    // When the typed amount includes the surcharge, it differs from the payment itself, so this
    // line shows how the charge divides. Payment 100.00 and surcharge 2.40 add up to 102.40.
    if (m_state->inclusive()) {
        auto* split =
            text(QStringLiteral("Payment ") + RetailFmt::money(amount) +
                     QStringLiteral(" + surcharge ") + RetailFmt::money(s) + QStringLiteral(" = ") +
                     RetailFmt::money(amount + s) + QStringLiteral(" charged to the card."),
                 r_kit::mainText(), 13, 700);
        split->setObjectName(QStringLiteral("rp-surcharge-split"));
        split->setWordWrap(true);
        col->addWidget(split);
    }
    return w;
}

QCoro::Task<void> ReceivePaymentPage::customSurcharge()
{
    QPointer<ReceivePaymentPage> self(this);
    auto asking = askSurchargePercent(QPointer<QWidget>(this), m_state->surchargePct);
    const std::optional<double> pct = co_await std::move(asking);
    // The page can be closed while the dialog is up, and a cancelled dialog gives no percentage;
    // in both cases the surcharge stays as it was.
    if (!self || !self->isOpen() || !pct) {
        co_return;
    }
    // The percentage goes through the same cent rounding as an amount, so long decimals are not
    // carried into the surcharge.
    self->m_state->setSurcharge(money::roundCents(*pct), self->m_state->surchargeIncluded);
}

// Draws one grid line per open invoice. The handlers address invoices by their index, so the grid
// fits just the list it was built from; `viewStructure` includes the ids so that another list can
// be told apart.
QWidget* ReceivePaymentPage::invoicesGrid()
{
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(12, 10, 12, 10);
    auto* titleLine = new QWidget;
    auto* title = new FlowLayout(titleLine, 8, 6);
    title->addWidget(caption(QStringLiteral("OPEN INVOICES")));
    auto* autoApply = new RButton(
        QStringLiteral("Auto apply"),
        [this] {
            m_state->autoApply();
            rebuild();
        },
        QString(), RButton::Style{false, false, false});
    keyed(autoApply, QStringLiteral("rp-auto-apply"));
    auto* clear = new RButton(
        QStringLiteral("Clear"), [this] { m_state->clearRows(); }, QString(),
        RButton::Style{false, false, false});
    keyed(clear, QStringLiteral("rp-clear"));
    title->addWidget(autoApply);
    title->addWidget(clear);
    col->addWidget(titleLine);

    // Returns before any entry is added to `m_ui->rows`, so the loop in `refreshFigures` has
    // nothing to do.
    if (m_state->rows.isEmpty()) {
        auto* none =
            text(m_params.contactName +
                     QStringLiteral(" has no open invoices. The amount received is left as their "
                                    "credit, to apply to an invoice later or refund."),
                 r_kit::mutedText());
        none->setObjectName(QStringLiteral("rp-no-invoices"));
        none->setWordWrap(true);
        none->setAlignment(Qt::AlignCenter);
        col->addStretch(1);
        col->addWidget(none);
        col->addStretch(1);
        return new RCard(body, 0);
    }

    // Decides between six and seven columns. The headings and the cells below must agree on it, or
    // the payment fields would stand under CREDIT.
    const bool withCredit = !m_state->credits.isEmpty();
    auto* table = new QWidget;
    auto* grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    QStringList heads{QString(), QStringLiteral("DATE"), QStringLiteral("INVOICE"),
                      QStringLiteral("ORIG. AMT"), QStringLiteral("AMT. DUE")};
    if (withCredit) {
        heads << QStringLiteral("CREDIT");
    }
    heads << QStringLiteral("PAYMENT");
    for (int c = 0; c < heads.size(); ++c) {
        auto* h = caption(heads[c]);
        // Columns from 3 on hold money, so their headings are aligned right like the figures.
        grid->addWidget(h, 0, c, c >= 3 ? Qt::AlignRight : Qt::AlignLeft);
    }
    grid->setColumnStretch(2, 1);
    for (int i = 0; i < m_state->rows.size(); ++i) {
        const OpenInvoice& row = m_state->rows[i];
        const QString id = QString::number(row.id);
        Ui::RowUi ui;
        ui.tick = new QCheckBox;
        ui.tick->setObjectName(QStringLiteral("rp-tick-") + id);
        // The click changes the state, and `refreshFigures` then sets the box from
        // `row.selected()`, so the state decides whether it is ticked.
        connect(ui.tick, &QCheckBox::clicked, this, [this, i] { m_state->toggleRow(i); });
        grid->addWidget(ui.tick, i + 1, 0);
        grid->addWidget(text(dateText(row.date), r_kit::bodyText(), 13, 600), i + 1, 1);
        auto* labelBox = new QWidget;
        auto* labelCol = new QVBoxLayout(labelBox);
        labelCol->setContentsMargins(0, 0, 0, 0);
        labelCol->setSpacing(0);
        auto* label = text(row.label, r_kit::mainText(), 13, 600);
        label->setMinimumWidth(40);
        // The label ignores its preferred width, so a long invoice name is cut instead of widening
        // the form; the tooltip keeps the full text.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setToolTip(row.label);
        labelCol->addWidget(label);
        if (row.fx) {
            labelCol->addWidget(text(row.fx->currency + QStringLiteral(" ") +
                                         money::wire(row.fx->foreignDue) + QStringLiteral(" due"),
                                     r_kit::mutedText(), 11));
        }
        grid->addWidget(labelBox, i + 1, 2);
        grid->addWidget(text(RetailFmt::money(row.total), r_kit::bodyText()), i + 1, 3,
                        Qt::AlignRight);
        // Stays empty until `refreshFigures`, because the amount due is asked of the row again at
        // each refresh.
        ui.due = text(QString(), r_kit::bodyText());
        grid->addWidget(ui.due, i + 1, 4, Qt::AlignRight);
        // The column after AMT. DUE: the payment field takes 5, or 6 when the credit label has
        // used 5.
        int c = 5;
        if (withCredit) {
            ui.credit = text(QString(), r_kit::bodyText(), 13, 600);
            grid->addWidget(ui.credit, i + 1, c++, Qt::AlignRight);
        }
        ui.pay = amountEdit(QStringLiteral("rp-pay-") + id);
        ui.pay->setAlignment(Qt::AlignRight);
        ui.pay->setPlaceholderText(QStringLiteral("0.00"));
        ui.pay->setFixedWidth(110);
        ui.pay->setText(row.field);
        connect(ui.pay, &QLineEdit::textEdited, this,
                [this, i](const QString& t) { m_state->rowAmountTyped(i, t); });
        grid->addWidget(ui.pay, i + 1, c, Qt::AlignRight);
        m_ui->rows.append(ui);
    }
    // An empty row after the last one takes the spare height and keeps the invoices at the top.
    // With three invoices, row 0 is the heading, 1 to 3 are the invoices and row 4 stretches.
    grid->setRowStretch(static_cast<int>(m_state->rows.size()) + 1, 1);
    col->addWidget(gridScroll(table), 1);
    return new RCard(body, 0);
}

// Called from `formView` when there are credit notes, so `creditsTitle` and the credit fields do
// not exist otherwise. Index i means the same credit note here as in the state.
QWidget* ReceivePaymentPage::creditsGrid()
{
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(12, 10, 12, 10);
    auto* titleLine = new QWidget;
    auto* title = new FlowLayout(titleLine, 8, 6);
    title->addWidget(caption(QStringLiteral("CREDIT NOTES")));
    m_ui->creditsTitle = text(QString(), r_kit::mutedText(), 12);
    m_ui->creditsTitle->setObjectName(QStringLiteral("rp-credits-title"));
    title->addWidget(m_ui->creditsTitle);
    auto* all = new RButton(
        QStringLiteral("Apply all"), [this] { m_state->applyAllCredits(); }, QString(),
        RButton::Style{false, false, false});
    keyed(all, QStringLiteral("rp-credits-all"));
    auto* clear = new RButton(
        QStringLiteral("Clear"), [this] { m_state->clearCredits(); }, QString(),
        RButton::Style{false, false, false});
    keyed(clear, QStringLiteral("rp-credits-clear"));
    title->addWidget(all);
    title->addWidget(clear);
    col->addWidget(titleLine);

    auto* table = new QWidget;
    auto* grid = new QGridLayout(table);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    const QStringList heads{QString(), QStringLiteral("DATE"), QStringLiteral("CREDIT NOTE"),
                            QStringLiteral("UNUSED"), QStringLiteral("APPLY")};
    for (int c = 0; c < heads.size(); ++c) {
        grid->addWidget(caption(heads[c]), 0, c, c >= 3 ? Qt::AlignRight : Qt::AlignLeft);
    }
    grid->setColumnStretch(2, 1);
    for (int i = 0; i < m_state->credits.size(); ++i) {
        const OpenCredit& credit = m_state->credits[i];
        Ui::CreditUi ui;
        ui.tick = new QCheckBox;
        ui.tick->setObjectName(QStringLiteral("rp-credit-tick-") + credit.id);
        connect(ui.tick, &QCheckBox::clicked, this, [this, i] {
            // The state may refuse the tick and answer with a notice. The box has already changed
            // itself on the click, so the rebuild sets it back to what the state holds.
            if (const std::optional<QString> notice = m_state->toggleCredit(i)) {
                toast(*notice, true);
                rebuild();
            }
        });
        grid->addWidget(ui.tick, i + 1, 0);
        grid->addWidget(text(dateText(credit.date), r_kit::bodyText(), 13, 600), i + 1, 1);
        grid->addWidget(text(QStringLiteral("\u21a9 ") + credit.label, r_kit::mainText(), 13, 600),
                        i + 1, 2);
        grid->addWidget(text(RetailFmt::money(credit.remaining), r_kit::bodyText()), i + 1, 3,
                        Qt::AlignRight);
        ui.apply = amountEdit(QStringLiteral("rp-credit-") + credit.id);
        ui.apply->setAlignment(Qt::AlignRight);
        ui.apply->setPlaceholderText(QStringLiteral("0.00"));
        ui.apply->setFixedWidth(110);
        ui.apply->setText(credit.field);
        connect(ui.apply, &QLineEdit::textEdited, this,
                [this, i](const QString& t) { m_state->creditAmountTyped(i, t); });
        grid->addWidget(ui.apply, i + 1, 4, Qt::AlignRight);
        m_ui->credits.append(ui);
    }
    grid->setRowStretch(static_cast<int>(m_state->credits.size()) + 1, 1);
    col->addWidget(gridScroll(table), 1);
    return new RCard(body, 0);
}

// Copies the state into the widgets that stay, and remakes the method chips, the surcharge row and
// the footer. It needs a form built by `formView`, since most pointers are used without a test.
// Running it again with the same state gives the same picture.
void ReceivePaymentPage::refreshFigures()
{
    ReceivePaymentState& s = *m_state;
    m_ui->openBalance->setText(QStringLiteral("open balance ") + RetailFmt::money(s.totalDue()));
    if (m_ui->amountLabel) {
        m_ui->amountLabel->setText(s.inclusive()
                                       ? QStringLiteral("Charged to card (incl. surcharge)")
                                       : QStringLiteral("Amount received"));
    }
    setTextKeepingTyping(m_ui->amount, s.amountText);
    // While the user is in the reference field its text is left alone; the state already has it
    // from the typing handler.
    if (!m_ui->reference->hasFocus()) {
        setTextKeepingTyping(m_ui->reference, s.referenceText);
    }
    m_ui->date->setValue(s.date);

    // The accounts may not have arrived yet, so their presence is tested first; until then the
    // field stays hidden.
    const bool depositShown = s.accounts && s.accounts->showsField(MoneyDirection::received);
    if (depositShown) {
        DepositToField::Inputs in;
        in.accounts = s.accounts->depositTo;
        in.direction = MoneyDirection::received;
        in.labelAbove = true;
        in.value = s.depositTo;
        // The inputs are replaced as a whole, so the handler has to be given again along with the
        // accounts.
        in.onChanged = [this](qint64 id) { m_state->depositToPicked(id); };
        m_ui->depositTo->setInputs(in);
    }
    m_ui->depositTo->setVisible(depositShown);

    // Method chips.
    auto* chips = new QWidget;
    auto* flow = new FlowLayout(chips, 6, 6);
    for (const PayMethod& m : s.methods) {
        RChoiceButton::Fields f;
        f.selected = m.key == s.method;
        // Copies the key, because `m` refers to an entry of the state's list and the chip can
        // outlive this loop.
        f.onTap = [this, key = m.key] { m_state->methodPicked(key); };
        auto* chip = new RChoiceButton(m.label, f);
        chip->setObjectName(QStringLiteral("rp-method-") + m.key);
        chip->setAccessibleName(m.label);
        chip->setProperty("selected", f.selected);
        flow->addWidget(chip);
    }
    fill(m_ui->methods, chips);

    const QString code = s.fxCurrency();
    // An edited receipt does not offer the foreign fields, even for a customer with a currency.
    const bool fxShown = !code.isEmpty() && !s.editing();
    m_ui->fx->setVisible(fxShown);
    if (fxShown) {
        // A focused field is skipped in this row, so that a half-typed figure or rate is not
        // rewritten under the cursor.
        if (!m_ui->fxAmount->hasFocus()) {
            setTextKeepingTyping(m_ui->fxAmount, s.foreignAmountText);
        }
        if (!m_ui->fxRate->hasFocus()) {
            setTextKeepingTyping(m_ui->fxRate, s.rateText);
        }
        // Adds the foreign amounts due; invoices without one are skipped, since their
        // home-currency figure cannot be added to it. Foreign dues of 50 and 25 next to a home
        // invoice give 75.
        double open = 0;
        for (const OpenInvoice& row : s.rows) {
            if (row.fx) {
                open += row.fx->foreignDue;
            }
        }
        m_ui->fxNote->setText(RetailFmt::symbol.trimmed() + QStringLiteral(" per 1 ") + code +
                              QStringLiteral(" \u00b7 ") + code + QStringLiteral(" ") +
                              money::wire(open) +
                              QStringLiteral(" open. A rate other than the invoice's books the "
                                             "exchange gain or loss."));
    }

    m_ui->surcharge->setVisible(s.surchargeOffered());
    // The row is built when it is offered; otherwise the hidden container keeps its last contents
    // until it is needed again.
    if (s.surchargeOffered()) {
        fill(m_ui->surcharge, surchargeRow());
    }

    // Bounded by both lists, so neither is read past its end if the widgets and the state differ
    // in length for a moment.
    for (int i = 0; i < m_ui->rows.size() && i < s.rows.size(); ++i) {
        const OpenInvoice& row = s.rows[i];
        Ui::RowUi& ui = m_ui->rows[i];
        ui.tick->setChecked(row.selected());
        ui.due->setText(RetailFmt::money(row.due()));
        if (ui.credit) {
            // A credit below the threshold reads as a dash, so a leftover from rounding does not
            // show as minus 0.00.
            const bool credited = row.creditApplied > kCent;
            ui.credit->setText(credited
                                   ? QStringLiteral("\u2212") + RetailFmt::money(row.creditApplied)
                                   : QStringLiteral("\u2014"));
            // A style sheet replaces the one before it entirely, so size and weight are repeated
            // here along with the colour.
            ui.credit->setStyleSheet(
                QStringLiteral("color:%1;font-size:13px;font-weight:600;")
                    .arg((credited ? r_kit::success() : r_kit::mutedText()).name()));
        }
        setTextKeepingTyping(ui.pay, row.field);
        paintFigure(ui.pay, row.selected(), primary());
    }
    for (int i = 0; i < m_ui->credits.size() && i < s.credits.size(); ++i) {
        const OpenCredit& credit = s.credits[i];
        Ui::CreditUi& ui = m_ui->credits[i];
        const bool ticked = credit.applied > kCent;
        ui.tick->setChecked(ticked);
        setTextKeepingTyping(ui.apply, credit.field);
        paintFigure(ui.apply, ticked, r_kit::success());
    }
    // Null when there are no credit notes, as `creditsGrid` was then not called.
    if (m_ui->creditsTitle) {
        m_ui->creditsTitle->setText(RetailFmt::money(s.creditAvailable()) +
                                    QStringLiteral(" unused \u00b7 applying ") +
                                    RetailFmt::money(s.creditApplied()));
    }
    // `footer()` has finished before `fill` starts, so the attach button has already moved to the
    // new footer when the old one is replaced.
    fill(m_ui->footer, footer());
}

// Builds the totals, the action buttons and the panels that apply to the current figures:
// underpayment, early-payment discounts, credit on account and overpayment. The sums are read once
// at the top so that labels and totals agree. As the whole footer is made anew, a handler that
// changes the state directly calls `rebuild()` to show its effect.
QWidget* ReceivePaymentPage::footer()
{
    ReceivePaymentState& s = *m_state;
    const double amount = s.amount();
    const double applied = s.applied();
    const double unapplied = s.unapplied();
    const double surcharge = s.surcharge();
    const double creditApplied = s.creditApplied();
    const bool withCredits = !s.credits.isEmpty();
    const bool overpaid = unapplied > kCent;
    // The margin keeps rounding from raising a warning. With 100 received, 120 applied is above
    // 100.004 and counts as over-applied, while 100.001 does not.
    const bool overApplied = applied > amount + kCent;

    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(14, 10, 14, 10);
    col->setSpacing(8);

    auto* top = new QWidget;
    auto* topFlow = new FlowLayout(top, 24, 8);
    auto* totals = new QWidget;
    auto* grid = new QGridLayout(totals);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(2);
    int line = 0;
    // Adds a label and a figure on the next grid line. It advances `line` by reference, so the
    // order of the calls is the order on screen and a skipped total leaves no gap. The amber
    // colour needs both the warning and a figure above the threshold.
    const auto totalRow = [&](const QString& key, const QString& label, double figure,
                              bool strong = false, bool warn = false) {
        auto* l = text(label, r_kit::bodyText(), 12, strong ? 700 : 500, true);
        l->setObjectName(QStringLiteral("rp-total-") + key + QStringLiteral("-label"));
        const QColor colour = warn && figure > kCent ? r_kit::amber() : r_kit::mainText();
        auto* f = text(RetailFmt::money(figure), colour, strong ? 15 : 13, strong ? 800 : 600);
        f->setObjectName(QStringLiteral("rp-total-") + key);
        grid->addWidget(l, line, 0);
        grid->addWidget(f, line, 1, Qt::AlignRight);
        ++line;
    };
    totalRow(QStringLiteral("selected-due"), QStringLiteral("Due on selected invoices"),
             s.selectedDue());
    if (withCredits) {
        totalRow(QStringLiteral("credit-applied"), QStringLiteral("Credit notes applied"),
                 creditApplied);
    }
    totalRow(QStringLiteral("amount"), QStringLiteral("Amount received"), amount);
    // The surcharge and the sum charged to the card appear together; without a surcharge the sum
    // would repeat the amount received.
    if (surcharge > kCent) {
        totalRow(QStringLiteral("surcharge"), QStringLiteral("Card surcharge"), surcharge);
        totalRow(QStringLiteral("charged"), QStringLiteral("Charged to the card"),
                 amount + surcharge);
    }
    totalRow(QStringLiteral("applied"),
             withCredits ? QStringLiteral("Applied (money)") : QStringLiteral("Applied"), applied,
             true);
    const QString balanceLabel = overpaid      ? QStringLiteral("Overpayment (left as credit)")
                                 : overApplied ? QStringLiteral("Over-applied")
                                               : QStringLiteral("Unapplied");
    // The figure is shown without its sign, because the label already says whether the money is
    // left over or over-applied.
    totalRow(QStringLiteral("balance"), balanceLabel, std::abs(unapplied), false,
             overpaid || overApplied);
    topFlow->addWidget(totals);

    auto* actions = new QWidget;
    auto* row = new FlowLayout(actions, 8, 8);
    // Attachments and "Save & New" belong to a new payment; `record` ignores the second for an
    // edited receipt too.
    if (!s.editing()) {
        if (!m_ui->attach) {
            m_ui->attach = new AttachButton(QStringLiteral("payment"), 0,
                                            QStringLiteral("Payment from ") + m_params.contactName,
                                            s.attachments());
            m_ui->attach->setObjectName(QStringLiteral("rp-attach"));
        }
        row->addWidget(m_ui->attach);
        // Qt hides a widget that moves to another parent, so the reused button has to be shown
        // again.
        m_ui->attach->show();
        auto* saveNew = new RButton(
            QStringLiteral("Save & New"),
            s.busy ? std::function<void()>() : [this] { record(true).then([] {}); }, QString(),
            RButton::Style{false, false, false});
        keyed(saveNew, QStringLiteral("rp-save-new"));
        saveNew->setEnabled(!s.busy);
        row->addWidget(saveNew);
    }
    QString label;
    if (s.busy) {
        label = s.editing() ? QStringLiteral("Saving\u2026") : QStringLiteral("Recording\u2026");
    } else {
        // The label leads with the money applied to invoices and lists the rest apart. With 80.00
        // applied, 15.00 of credit notes and 20.00 left over it reads "Record", 80.00, "+ 15.00
        // credit note", "+ 20.00 as credit", each amount in the shop's money format.
        QStringList parts{(s.editing() ? QStringLiteral("Save") : QStringLiteral("Record")) +
                          QStringLiteral(" ") + RetailFmt::money(applied)};
        if (creditApplied > kCent) {
            parts << QStringLiteral("+ ") + RetailFmt::money(creditApplied) +
                         QStringLiteral(" credit note");
        }
        if (overpaid) {
            parts << QStringLiteral("+ ") + RetailFmt::money(unapplied) +
                         QStringLiteral(" as credit");
        }
        if (surcharge > kCent) {
            parts << QStringLiteral("+ ") + RetailFmt::money(surcharge) +
                         QStringLiteral(" surcharge");
        }
        label = parts.join(QLatin1Char(' '));
    }
    RButton::Options opts;
    opts.icon = QStringLiteral("check_circle");
    opts.primary = true;
    opts.big = width() >= kNarrow; // the large type does not fit a narrow window
    auto* main = new RButton(
        label, s.busy ? std::function<void()>() : [this] { record(false).then([] {}); }, opts);
    keyed(main, QStringLiteral("rp-record"));
    // A long label may be cut on a narrow window rather than push the form wider.
    main->setMinimumWidth(160);
    main->setToolTip(label);
    main->setEnabled(!s.busy);
    row->addWidget(main);
    topFlow->addWidget(actions);
    col->addWidget(top);

    const double underpaid = s.underpaid();
    // The two chips below are one choice held in `writeOff`: exactly one is selected, and the
    // account list appears for a write-off.
    if (underpaid > kCent) {
        auto* under = new QWidget;
        auto* flow = new FlowLayout(under, 8, 6);
        auto* t = text(QStringLiteral("UNDERPAYMENT ") + RetailFmt::money(underpaid) +
                           QStringLiteral(". When you finish:"),
                       r_kit::amber(), 12, 700);
        t->setObjectName(QStringLiteral("rp-underpaid"));
        flow->addWidget(t);
        RChoiceButton::Fields leave;
        leave.selected = !s.writeOff;
        // `writeOff` is a plain field that sends no signal, so the handler has to ask for the
        // redraw.
        leave.onTap = [this] {
            m_state->writeOff = false;
            rebuild();
        };
        auto* leaveChip = new RChoiceButton(QStringLiteral("Leave this as an underpayment"), leave);
        leaveChip->setObjectName(QStringLiteral("rp-underpaid-leave"));
        flow->addWidget(leaveChip);
        RChoiceButton::Fields off;
        off.selected = s.writeOff;
        off.onTap = [this] {
            m_state->writeOff = true;
            // The accounts are fetched the first time they are needed and kept after that. The
            // rebuild does not wait for them, so the list may be empty at first.
            if (m_state->writeOffAccounts.isEmpty()) {
                m_state->loadWriteOffAccounts().then([] {});
            }
            rebuild();
        };
        auto* offChip = new RChoiceButton(QStringLiteral("Write off the extra amount"), off);
        offChip->setObjectName(QStringLiteral("rp-underpaid-write-off"));
        flow->addWidget(offChip);
        if (s.writeOff) {
            auto* box = new QWidget;
            auto* boxRow = new QHBoxLayout(box);
            boxRow->setContentsMargins(0, 0, 0, 0);
            boxRow->addWidget(text(QStringLiteral("Write off to"), r_kit::bodyText(), 12));
            QComboBox* combo = accountList(
                QStringLiteral("rp-write-off-account"), s.writeOffAccounts, s.writeOffAccount,
                [this](std::optional<qint64> id) { m_state->writeOffAccount = id; });
            boxRow->addWidget(combo);
            flow->addWidget(box);
        }
        col->addWidget(under);
    }

    // Holds positions in `rows` and not ids, since the handlers below change the row itself.
    QList<int> eligible;
    for (int i = 0; i < s.rows.size(); ++i) {
        if (s.discountEligible(s.rows[i].id)) {
            eligible.append(i);
        }
    }
    if (!eligible.isEmpty()) {
        auto* panelBody = new QWidget;
        auto* panel = new QVBoxLayout(panelBody);
        panel->setContentsMargins(10, 8, 10, 8);
        auto* head = new QHBoxLayout;
        head->addWidget(caption(QStringLiteral("EARLY-PAYMENT DISCOUNTS")));
        head->addStretch(1);
        head->addWidget(text(QStringLiteral("Discount account"), r_kit::bodyText(), 12));
        // Offers the same accounts as the write-off but stores its choice apart, so the two can be
        // booked to different accounts.
        QComboBox* combo = accountList(
            QStringLiteral("rp-discount-account"), s.writeOffAccounts, s.discountAccount,
            [this](std::optional<qint64> id) { m_state->discountAccount = id; });
        head->addWidget(combo);
        panel->addLayout(head);
        for (int i : eligible) {
            const OpenInvoice& r = s.rows[i];
            // The terms are keyed by invoice id, whereas the loop runs over positions, hence the
            // lookup through `r.id`.
            const QJsonObject entry = s.termsDiscounts.value(r.id);
            const double suggested = openrow::number(entry.value(QStringLiteral("suggested")));
            auto* tick =
                new QCheckBox(QStringLiteral("Take ") + RetailFmt::money(suggested) +
                              QStringLiteral(" off ") + r.label + QStringLiteral(" \u2014 ") +
                              openrow::text(entry.value(QStringLiteral("terms"))) +
                              QStringLiteral(", if paid by ") +
                              openrow::text(entry.value(QStringLiteral("discount_until"))));
            tick->setObjectName(QStringLiteral("rp-discount-") + QString::number(r.id));
            tick->setChecked(r.discount > 0);
            tick->setEnabled(!s.busy);
            connect(tick, &QCheckBox::clicked, this, [this, i, suggested](bool on) {
                // The list can be loaded again between drawing and the click; a position past its
                // end is ignored.
                if (i >= m_state->rows.size()) {
                    return;
                }
                // Ticking stores the suggested discount rounded to cents and clearing stores 0,
                // which is also what the tick is drawn from.
                m_state->rows[i].discount = on ? money::roundCents(suggested) : 0;
                // A discount changes what the invoices still need. While the amount follows the
                // sum due, the payment is spread again; otherwise the user's own figures are left
                // alone.
                if (m_state->amountFollowsDue) {
                    m_state->autoApply();
                }
                rebuild();
            });
            panel->addWidget(tick);
        }
        panelBody->setStyleSheet(QStringLiteral("background:#F3F6FC;border-radius:8px;"));
        col->addWidget(panelBody);
    }

    if (s.creditOnAccount > kCent) {
        auto* onAccount = new QWidget;
        auto* lineRow = new QHBoxLayout(onAccount);
        lineRow->setContentsMargins(0, 0, 0, 0);
        auto* t = text(m_params.contactName + QStringLiteral(" has ") +
                           RetailFmt::money(s.creditOnAccount) + QStringLiteral(" on account."),
                       r_kit::bodyText());
        t->setObjectName(QStringLiteral("rp-on-account"));
        lineRow->addWidget(t);
        // Needs a refund hook as well as an idle form. Without either the button is drawn but
        // disabled, and its action is empty.
        const bool canRefund = !s.busy && bool(onAccountHooks().refund);
        auto* refund =
            new RButton(QStringLiteral("Refund it\u2026"),
                        canRefund ? std::function<void()>([this] {
                            onAccountHooks().refund(QPointer<ReceivePaymentPage>(this)).then([] {});
                        })
                                  : std::function<void()>(),
                        QString(), RButton::Style{false, false, false});
        keyed(refund, QStringLiteral("rp-refund-on-account"));
        refund->setEnabled(canRefund);
        lineRow->addWidget(refund);
        lineRow->addStretch(1);
        col->addWidget(onAccount);
    }

    if (overpaid) {
        auto* note = text(QStringLiteral("Overpayment: ") + RetailFmt::money(unapplied) +
                              QStringLiteral(" is left as a credit for ") + m_params.contactName +
                              QStringLiteral(", to apply to a later invoice or refund."),
                          r_kit::amber(), 12);
        note->setObjectName(QStringLiteral("rp-overpaid-note"));
        note->setWordWrap(true);
        col->addWidget(note);
    }
    return new RCard(body, 0);
}

// The way in for other screens. Passing no receipt starts a new payment, as `ReceivablesScreen`
// does; passing one opens it for editing. `onRecorded` may be empty, and `nav` is handed on to the
// navigation that opens the page.
void openReceivePayment(QWidget* from, const QString& contactId, const QString& contactName,
                        std::optional<QJsonObject> receipt, std::function<void()> onRecorded,
                        RetailNavState* nav)
{
    ReceivePaymentParams params;
    params.contactId = contactId;
    params.contactName = contactName;
    params.receipt = std::move(receipt);
    params.onRecorded = std::move(onRecorded);
    openFormPage(from, ReceivePaymentPage::page(params), nav);
}
