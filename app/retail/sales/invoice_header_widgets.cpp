/*
 * Builds the parts of an invoice's header: the number column, the date and status column, and the
 * band shown while editing. Each constructor creates the child widgets once and wires their
 * signals, and apply() then pushes a complete set of values into them. User actions leave only as
 * signals; the widgets do not act on the invoice themselves, so the owner has to handle the signal
 * and call apply() again to show the outcome. Both sets of arrows use the same step signs: +1 for
 * older, -1 for newer.
 */
#include "retail/sales/invoice_header_widgets.h"

#include "retail/widgets/r_date_field.h"
#include "retail/widgets/r_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The parent owns the button. The object name identifies it among the children, which matters as
// the column and the band have arrows with the same glyphs.
QToolButton* arrowButton(const QString& glyph, const QString& tip, const QString& name,
                         QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(glyph);
    button->setToolTip(tip);
    button->setObjectName(name);
    button->setAutoRaise(true);
    return button;
}

// The size is relative to the label's own font, so a 10 point font gives an 8 point caption.
QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 0.8);
    label->setFont(f);
    return label;
}

} // namespace

// Creates both the editable box and the read-only saved number; apply() shows one or the other,
// never both.
InvoiceNumberColumn::InvoiceNumberColumn(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("InvoiceNumberColumn"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(caption(QStringLiteral("INVOICE #"), this));

    m_box = new QLineEdit(this);
    m_box->setObjectName(QStringLiteral("invoice_number"));
    m_box->setFixedWidth(120);
    m_box->setMaxLength(50);
    m_box->setPlaceholderText(QStringLiteral("On saving"));
    layout->addWidget(m_box);
    // textEdited fires for the user's typing but not for setText, so apply() can fill the box
    // without the text coming back as a typed number.
    connect(m_box, &QLineEdit::textEdited, this, &InvoiceNumberColumn::typedNumberChanged);

    m_blank = new QLabel(QStringLiteral("Blank: next number"), this);
    layout->addWidget(m_blank);

    m_saved = new QLabel(this);
    m_saved->setObjectName(QStringLiteral("saved_invoice_number"));
    m_saved->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_saved);

    auto* arrows = new QHBoxLayout;
    arrows->setSpacing(2);
    m_older = arrowButton(QStringLiteral("‹"), QStringLiteral("Previous invoice (older)"),
                          QStringLiteral("previous_invoice"), this);
    m_newer = arrowButton(QStringLiteral("›"), QStringLiteral("Next invoice (newer)"),
                          QStringLiteral("next_invoice"), this);
    connect(m_older, &QToolButton::clicked, this, [this] { emit stepRequested(+1); });
    connect(m_newer, &QToolButton::clicked, this, [this] { emit stepRequested(-1); });
    arrows->addWidget(m_older);
    arrows->addWidget(m_newer);
    arrows->addStretch(1);
    layout->addLayout(arrows);
    layout->addStretch(1);
}

// Safe to repeat with the same values: the box's text is set only when it differs and the box has
// no focus, which leaves the cursor and a half-typed number alone.
void InvoiceNumberColumn::apply(const Shown& shown)
{
    m_box->setVisible(shown.showsBox);
    m_box->setPlaceholderText(InvoiceHeaderRules::numberHint(shown.nextInvoiceNo));
    // A restored or reset document shows its own number, but typing is never overwritten.
    if (shown.showsBox && !m_box->hasFocus() && m_box->text() != shown.typedNumber) {
        m_box->setText(shown.typedNumber);
    }
    // The "next number" note needs a known number; without one the box's own hint already says "On
    // saving".
    m_blank->setVisible(shown.showsBox && shown.nextInvoiceNo.has_value());
    m_saved->setVisible(!shown.showsBox);
    QFont f = m_saved->font();
    f.setItalic(!shown.savedNumber);
    m_saved->setFont(f);
    m_saved->setText(shown.savedNumber ? *shown.savedNumber : QStringLiteral("On saving"));
    m_older->setEnabled(!shown.stepping);
    // A document that is not a saved invoice has nothing newer to step to, but can still step back
    // to an older one. Both arrows are off while a step is running.
    m_newer->setEnabled(shown.editedInvoice && !shown.stepping);
}

DocumentDateColumn::DocumentDateColumn(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DocumentDateColumn"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(6);
    // The field reports a date with a time, and only the day is passed on. The current time is
    // just a starting value until apply() sets the document's date.
    m_date = new RDateField(QDateTime::currentDateTime(), [this](const QDateTime& at) {
        emit dateCommitted(at.date());
    }, this);
    m_date->setLabel(QStringLiteral("DATE"));
    m_date->setFieldWidth(138);
    m_date->setCalendarHeading(QStringLiteral("Invoice date"));
    m_layout->addWidget(m_date);
    m_pill = new RStatusPill(QStringLiteral("Draft"), RPillKind::draft, this);
    m_layout->addWidget(m_pill, 0, Qt::AlignLeft);
    // An empty slot between the pill and the stretch, so whatever is added to it sits directly
    // under the pill.
    m_extras = new QVBoxLayout;
    m_layout->addLayout(m_extras);
    m_layout->addStretch(1);
}

// Sets the date on every call, but builds a new pill only when its label or kind has changed.
void DocumentDateColumn::apply(const QDateTime& date, bool mayChange,
                               const InvoiceHeaderRules::DocumentStatus& status)
{
    m_date->setValue(date);
    m_date->setEnabledField(mayChange);
    if (m_pill->label() != status.label || m_pill->kind() != status.kind) {
        auto* pill = new RStatusPill(status.label, status.kind, this);
        // The new pill takes over the old one's place in the layout before the old one is
        // released. deleteLater waits for the event loop, so m_pill must point to the new pill at
        // once, or the next call would use one that is about to go.
        m_layout->replaceWidget(m_pill, pill);
        m_pill->deleteLater();
        m_pill = pill;
    }
}

// Lays the band out from left to right: the reference, the marketplace order above the pay line,
// the arrows, then the actions.
InvoiceEditBand::InvoiceEditBand(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("InvoiceEditBand"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(12, 8, 12, 8);
    m_row->setSpacing(10);

    auto* tile = new QLabel(QStringLiteral("✎"), this);
    m_row->addWidget(tile);
    auto* what = new QVBoxLayout;
    what->setSpacing(2);
    what->addWidget(caption(QStringLiteral("EDITING"), this));
    m_ref = new QLabel(this);
    QFont big = m_ref->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.4);
    m_ref->setFont(big);
    what->addWidget(m_ref);
    m_row->addLayout(what);

    auto* middle = new QVBoxLayout;
    middle->setSpacing(2);
    auto* market = new QHBoxLayout;
    m_market = new QLabel(QStringLiteral("Amazon order "), this);
    m_marketId = new QLabel(this);
    m_marketId->setTextInteractionFlags(Qt::TextSelectableByMouse);
    market->addWidget(m_market);
    market->addWidget(m_marketId);
    market->addStretch(1);
    middle->addLayout(market);
    m_pay = new QLabel(this);
    m_pay->setWordWrap(true);
    middle->addWidget(m_pay);
    // Only this middle part stretches, so it takes the spare width and keeps the buttons at the
    // right edge. The pay line above wraps when that width is too small.
    m_row->addLayout(middle, 1);

    m_older = arrowButton(QStringLiteral("‹"),
                          QStringLiteral("Previous (older) invoice — unsaved changes here are "
                                         "discarded"),
                          QStringLiteral("band_previous_invoice"), this);
    m_newer = arrowButton(QStringLiteral("›"),
                          QStringLiteral("Next (newer) invoice — unsaved changes here are "
                                         "discarded"),
                          QStringLiteral("band_next_invoice"), this);
    connect(m_older, &QToolButton::clicked, this, [this] { emit stepRequested(+1); });
    connect(m_newer, &QToolButton::clicked, this, [this] { emit stepRequested(-1); });
    m_row->addWidget(m_older);
    m_row->addWidget(m_newer);

    m_duplicate = new RButton(QStringLiteral("Duplicate"), QStringLiteral("⧉"), this);
    m_duplicate->setToolTip(QStringLiteral(
        "A new invoice with the same customer and lines — changes made here are saved first"));
    connect(m_duplicate, &QPushButton::clicked, this, &InvoiceEditBand::duplicateRequested);
    m_memorize = new RButton(QStringLiteral("Memorize"), QStringLiteral("★"), this);
    connect(m_memorize, &QPushButton::clicked, this, &InvoiceEditBand::memorizeRequested);
    m_delete = new RButton(QStringLiteral("Delete"), QStringLiteral("🗑"),
                           RButton::Style{false, true, false}, this);
    connect(m_delete, &QPushButton::clicked, this, &InvoiceEditBand::deleteRequested);
    m_back = new RButton(QStringLiteral("Go Back"), QStringLiteral("arrow_back"), this);
    connect(m_back, &QPushButton::clicked, this, &InvoiceEditBand::backRequested);
    m_row->addWidget(m_duplicate);
    m_row->addWidget(m_memorize);
    m_row->addWidget(m_delete);
    m_row->addWidget(m_back);
}

// Places the button just left of Duplicate, or leaves the place empty for null. Inserting it into
// the row makes the band its parent. A replaced button is only taken out of the layout: it is
// neither hidden nor deleted here, and that is left to the caller.
void InvoiceEditBand::setAttachButton(QWidget* button)
{
    // Passing the same button again keeps its position and avoids a needless relayout.
    if (m_attach == button) {
        return;
    }
    if (m_attach) {
        m_row->removeWidget(m_attach);
    }
    m_attach = button;
    if (button) {
        m_row->insertWidget(m_row->indexOf(m_duplicate), button);
    }
}

void InvoiceEditBand::apply(const Shown& shown)
{
    m_ref->setText(shown.ref);
    // The caption and the order id appear and vanish together, so the caption never stands without
    // a number.
    m_market->setVisible(shown.marketplaceOrder.has_value());
    m_marketId->setVisible(shown.marketplaceOrder.has_value());
    m_marketId->setText(shown.marketplaceOrder.value_or(QString()));
    m_pay->setText(shown.payLine);
    m_older->setEnabled(!shown.stepping);
    m_newer->setEnabled(!shown.stepping);
    // Saving blocks all three actions. Memorize and Delete also need an integer id, while
    // Duplicate depends on its own flag instead. A running step disables only the arrows.
    m_duplicate->setEnabled(shown.canDuplicate && !shown.saving);
    m_memorize->setEnabled(!shown.saving && shown.integerId);
    m_delete->setEnabled(!shown.saving && shown.integerId);
    if (m_back->label() != shown.backLabel) {
        auto* back = new RButton(shown.backLabel, QStringLiteral("arrow_back"), this);
        // The click connection belonged to the old button, so the replacement needs its own or Go
        // Back would do nothing after a label change.
        connect(back, &QPushButton::clicked, this, &InvoiceEditBand::backRequested);
        m_row->replaceWidget(m_back, back);
        // Deferred deletion keeps the old button alive until control returns to the event loop, so
        // an apply() reached from its own click does not destroy it while it is still emitting.
        m_back->deleteLater();
        m_back = back;
    }
}
