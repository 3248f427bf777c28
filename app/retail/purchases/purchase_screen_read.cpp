// Reading a vendor's invoice into the bill: the read button of the entry card, the progress,
// the name of the file read and the three banners of the outcome.
#include "diagnostics/safe_run.h"
#include "retail/purchases/purchase_doc_read.h"
#include "retail/purchases/purchase_editor_screen.h"
#include "widgets/kit_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using Guard = QPointer<PurchaseEditorScreen>;

// Callbacks below outlive the call that created them, so they ask this before touching the screen:
// the pointer must still be set and _gone() must be false.
bool alive(const Guard& self)
{
    return self && !self->_gone();
}

// A banner of the read: a coloured box with the text, no close control.
QWidget* banner(const QString& key, const QString& text, const QString& fg, const QString& bg)
{
    auto* label = new QLabel(text);
    label->setObjectName(key);
    label->setWordWrap(true);
    // Plain text keeps a message holding something like <b> from being taken as markup; it is
    // shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; "
                                        "padding: 8px 10px; }")
                             .arg(fg, bg));
    return label;
}

} // namespace

// The label and the enabled state are taken from the state once, when the button is built; nothing
// here updates them later, so a change of _reading or _busy shows only on a newly built button.
QWidget* PurchaseEditorScreen::_readInvoiceButton()
{
    const Guard self(this);
    auto* button = new QPushButton(s->_reading ? QStringLiteral("Reading…")
                                               : QStringLiteral("Read the vendor's invoice"));
    button->setObjectName(QStringLiteral("pe-read-invoice"));
    // Blocked during a read, so a second one can't be started from here, and also while the editor
    // is busy with something else.
    button->setEnabled(!s->_reading && !s->_busy);
    QObject::connect(button, &QPushButton::clicked, button, [self] {
        if (alive(self)) {
            diagnostics::safeRun([self] { return self->_readInvoice(); });
        }
    });
    return button;
}

// Returns a box even when there is nothing to report, in which case it is empty. Progress and file
// name exclude each other, while the banners are tested one by one and can appear together, below
// either of them.
QWidget* PurchaseEditorScreen::_readStatus()
{
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    if (s->_reading) {
        auto* bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("pe-read-progress"));
        // An equal minimum and maximum make Qt show a moving busy bar, since no percentage is
        // known.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(3);
        col->addWidget(bar);
    } else if (!s->_readFrom.isEmpty()) {
        auto* from = new QLabel;
        from->setObjectName(QStringLiteral("pe-read-from"));
        const QString text = QStringLiteral("📄 Read from ") + s->_readFrom;
        // The prefix counts towards the 420 pixels, so a long name is cut at its end; the tooltip
        // keeps it whole.
        from->setText(from->fontMetrics().elidedText(text, Qt::ElideRight, 420));
        from->setToolTip(s->_readFrom);
        col->addWidget(from);
    }
    if (s->_readProblem) {
        col->addWidget(banner(QStringLiteral("pe-read-problem"), *s->_readProblem,
                              QStringLiteral("#9B1C1C"), QStringLiteral("#FDECEC")));
    }
    if (s->_readSummary) {
        col->addWidget(banner(QStringLiteral("pe-read-summary"), *s->_readSummary,
                              QStringLiteral("#1E3A8A"), QStringLiteral("#EAF1FD")));
    }
    if (!s->_unmatched.isEmpty()) {
        col->addWidget(
            banner(QStringLiteral("pe-read-unmatched"),
                   purchase_editor_screen::unmatchedBanner(s->_unmatched, s->_unmatchedToExpenses),
                   QStringLiteral("#92400E"), QStringLiteral("#FEF3C7")));
    }
    return box;
}

// Gives the state two callbacks that lead back to this screen. The state keeps them after this
// call, so they hold a guarded pointer and do nothing once the screen is gone. Calling this again
// simply replaces them.
void PurchaseEditorScreen::_hookReadSupplier()
{
    const Guard self(this);
    s->_chooseSupplier = [self](const QVariantMap& contact) {
        if (alive(self)) {
            self->_setSupplier(contact);
        }
    };
    s->_loadSupplierDetailHook = [self](const QString& id) {
        if (alive(self)) {
            // The detail load is a coroutine and the hook returns nothing to await, so it is
            // started through safeRun.
            diagnostics::safeRun([self, id] { return self->_loadSupplierDetail(id); });
        }
    };
}

// The hooks are set before the state's read starts, so a supplier chosen during the read reaches
// this screen.
QCoro::Task<void> PurchaseEditorScreen::_readInvoice()
{
    _hookReadSupplier();
    QWidget* const host = this;
    co_await s->_readInvoice(host);
}
