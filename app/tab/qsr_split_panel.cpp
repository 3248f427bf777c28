/*
 * Shows the split state of the register and turns taps into calls on qsr_split_pay. The
 * constructor builds the fixed parts once, and refresh then fills in everything that depends on
 * the state. The panel keeps no amounts of its own: a tap changes the register state, and the new
 * values appear when refresh is next called. Leg chips and tender buttons are the only parts
 * rebuilt, each guarded by a signature text so that an unchanged row keeps its widgets.
 */
#include "tab/qsr_split_panel.h"

#include "diagnostics/safe_run.h"
#include "tab/qsr_pay_area.h"
#include "tab/qsr_split.h"
#include "tab/qsr_split_pay.h"
#include "tab/register_controller.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Orange marks a remaining amount still to be paid and green a settled one. Green also serves the
// cash chips.
const char* kOrange = "#EF6C00";
const char* kGreen = "#2E7D32";
const char* kBlue = "#1565C0";
const char* kPurple = "#6A1B9A";
const char* kTeal = "#00897B";

QString chipColour(const QString& method)
{
    const QString m = method.toLower();
    if (m == QLatin1String("cash")) {
        return QString::fromLatin1(kGreen);
    }
    if (m == QLatin1String("debit")) {
        return QString::fromLatin1(kBlue);
    }
    if (m == QLatin1String("credit")) {
        return QString::fromLatin1(kPurple);
    }
    // Tenders of the business's own, and an empty method, fall through to this colour.
    return QString::fromLatin1(kTeal);
}

// The method with its first letter in upper case, the rest in lower case.
QString methodWord(const QString& method)
{
    if (method.isEmpty()) {
        return method;
    }
    return method.left(1).toUpper() + method.mid(1).toLower();
}

} // namespace

QsrSplitPanel::QsrSplitPanel(std::shared_ptr<RegisterController> controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(std::move(controller))
{
    setObjectName(QStringLiteral("qsrSplitPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);

    auto* title = new QHBoxLayout;
    auto* heading = new QLabel(QStringLiteral("⑂  SPLIT PAYMENT"), this);
    heading->setStyleSheet(QStringLiteral("font-weight: 700;"));
    title->addWidget(heading, 1);
    m_cancel = new QPushButton(QStringLiteral("✕ Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("qsrSplitCancel"));
    title->addWidget(m_cancel);
    layout->addLayout(title);
    // Cancel stays clickable even when it is drawn grey; cancelSplit decides and shows the
    // refusal.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        qsr_split_pay::cancelSplit(m_controller, QPointer<QWidget>(this));
    });

    auto* amounts = new QHBoxLayout;
    auto* remainingColumn = new QVBoxLayout;
    remainingColumn->addWidget(new QLabel(QStringLiteral("Remaining"), this));
    m_remaining = new QLabel(this);
    m_remaining->setObjectName(QStringLiteral("qsrSplitRemaining"));
    remainingColumn->addWidget(m_remaining);
    amounts->addLayout(remainingColumn);
    m_entryBox = new QWidget(this);
    m_entryBox->setObjectName(QStringLiteral("qsrSplitEntryBox"));
    auto* entryLayout = new QHBoxLayout(m_entryBox);
    entryLayout->setContentsMargins(8, 4, 8, 4);
    m_entry = new QLabel(m_entryBox);
    m_entry->setObjectName(QStringLiteral("qsrSplitEntry"));
    m_entry->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    entryLayout->addWidget(m_entry, 1);
    amounts->addWidget(m_entryBox, 1);
    layout->addLayout(amounts);

    m_strip = new QScrollArea(this);
    m_strip->setWidgetResizable(true);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setFrameShape(QFrame::NoFrame);
    m_strip->setFixedHeight(44);
    m_chipRow = new QWidget(m_strip);
    m_chipLayout = new QHBoxLayout(m_chipRow);
    m_chipLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch stays last and pushes the chips to the left. rebuildChips inserts each chip by
    // its index, which keeps them in front of it.
    m_chipLayout->addStretch();
    m_strip->setWidget(m_chipRow);
    layout->addWidget(m_strip);

    auto* grid = new QGridLayout;
    grid->setSpacing(4);
    const QStringList keys{QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9"),
                           QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"),
                           QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                           QStringLiteral("."), QStringLiteral("0"), QStringLiteral("⌫")};
    for (int i = 0; i < keys.size(); ++i) {
        auto* key = new QPushButton(keys.at(i), this);
        key->setMinimumHeight(36);
        if (keys.at(i) == QStringLiteral("⌫")) {
            key->setStyleSheet(QStringLiteral("QPushButton { color: #B71C1C; font-weight: 700; }"));
        }
        // Each button captures its own copy of the text, because the list of keys is gone when the
        // constructor returns.
        const QString text = keys.at(i);
        connect(key, &QPushButton::clicked, this,
                [this, text] { qsr_split_pay::pressKey(m_controller, text); });
        // Three keys to a row: index 10, the "0", lands in row 3, column 1.
        grid->addWidget(key, i / 3, i % 3);
        m_keys.append(key);
    }
    layout->addLayout(grid);

    m_tenderRow = new QWidget(this);
    m_tenderLayout = new QHBoxLayout(m_tenderRow);
    m_tenderLayout->setContentsMargins(0, 0, 0, 0);
    m_tenderLayout->setSpacing(4);
    layout->addWidget(m_tenderRow);
    m_busy = new QProgressBar(this);
    // A range of 0 to 0 makes Qt show a moving busy bar instead of a percentage, as the length of
    // a card payment is not known.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedHeight(8);
    layout->addWidget(m_busy);

    // Fills the empty labels and builds the tender row, so the panel is complete before it is
    // first shown. It reads the controller, which therefore must not be null.
    refresh();
}

// Finds a key by the text on it, or gives null when no key carries that text.
QPushButton* QsrSplitPanel::key(const QString& text) const
{
    for (QPushButton* b : m_keys) {
        if (b->text() == text) {
            return b;
        }
    }
    return nullptr;
}

// Labels are compared exactly, case included. The pointer lasts only until the tender row is next
// rebuilt.
QsrCompactPayBtn* QsrSplitPanel::tenderButton(const QString& label) const
{
    for (QsrCompactPayBtn* b : m_tenders) {
        if (b->label() == label) {
            return b;
        }
    }
    return nullptr;
}

void QsrSplitPanel::refresh()
{
    const RegisterState& s = m_controller->state();
    const bool hasLegs = !s.qsrSplitLines.isEmpty();
    // Grey tells the cashier that Cancel will be refused, since cancelSplit refuses as soon as one
    // leg exists.
    m_cancel->setStyleSheet(hasLegs ? QStringLiteral("QPushButton { color: #9E9E9E; }")
                                    : QStringLiteral("QPushButton { font-weight: 700; }"));
    // Uses the same half-cent test that starts the finalization, so the colour turns green exactly
    // when the split counts as paid.
    const bool open = !qsr_split::nothingRemaining(s.qsrSplitRemaining);
    m_remaining->setText(s.currencySymbol + QString::number(s.qsrSplitRemaining, 'f', 2));
    m_remaining->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700; color: %1;")
                                   .arg(QLatin1String(open ? kOrange : kGreen)));
    const bool typed = !s.qsrSplitEntry.isEmpty();
    // A typed "12" shows as "12|" with a text cursor. With nothing typed the remaining amount
    // stands there in grey, which is also the amount the next tender will take.
    m_entry->setText(s.currencySymbol + QStringLiteral("  ") +
                     (typed ? s.qsrSplitEntry + QStringLiteral("|")
                            : QString::number(s.qsrSplitRemaining, 'f', 2)));
    m_entry->setStyleSheet(
        QStringLiteral("color: %1;").arg(typed ? QStringLiteral("black") : QStringLiteral("#9E9E9E")));
    // The object name in the selector limits the border to the box; a plain rule would also reach
    // the label inside it.
    m_entryBox->setStyleSheet(QStringLiteral("#qsrSplitEntryBox { border: 2px solid %1; border-radius: 6px; }")
                                  .arg(typed ? QStringLiteral("#1565C0") : QStringLiteral("#BDBDBD")));
    m_strip->setVisible(hasLegs);
    rebuildChips();
    m_busy->setVisible(s.qsrPayBusy);
    // The tender row gives way to the busy bar while a payment runs, so no second tender can be
    // tapped from here. The keypad stays visible.
    m_tenderRow->setVisible(!s.qsrPayBusy);
    rebuildTenders();
}

void QsrSplitPanel::rebuildChips()
{
    const RegisterState& s = m_controller->state();
    QStringList texts;
    for (const QVariant& v : s.qsrSplitLines) {
        const QVariantMap leg = v.toMap();
        // A cash leg of 15.00 reads "✓ Cash $15.00 ✕" when the currency symbol is "$".
        texts.append(QStringLiteral("✓ %1 %2%3 ✕")
                         .arg(methodWord(leg.value(QStringLiteral("method")).toString()),
                              s.currencySymbol, leg.value(QStringLiteral("amount")).toString()));
    }
    const QString signature = texts.join(QLatin1Char('\n'));
    // The texts show all that a chip displays, so equal texts need no new widgets. Removing one of
    // two identical legs still changes the joined text, because the count is lower.
    if (signature == m_chipsSignature && m_chips.size() == texts.size()) {
        return;
    }
    m_chipsSignature = signature;
    qDeleteAll(m_chips);
    m_chips.clear();
    for (int i = 0; i < texts.size(); ++i) {
        const QString method = s.qsrSplitLines.at(i).toMap().value(QStringLiteral("method")).toString();
        auto* chip = new QPushButton(texts.at(i), m_chipRow);
        chip->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 14px; "
                                           "padding: 4px 10px; }")
                                .arg(chipColour(method)));
        // The chip knows its leg only by position. This holds because a changed leg list changes
        // the signature, and the chips are then made again with new indexes.
        connect(chip, &QPushButton::clicked, this, [this, i] {
            qsr_split_pay::undoSplitLine(m_controller, QPointer<QWidget>(this), i);
        });
        m_chipLayout->insertWidget(i, chip);
        m_chips.append(chip);
    }
}

void QsrSplitPanel::rebuildTenders()
{
    const RegisterState& s = m_controller->state();
    const QList<qsr_pay::Item> items = qsr_pay::tenders(s);
    const QString signature = qsr_pay::labels(items).join(QLatin1Char('\n'));
    // The row is compared by its labels alone. An empty row is not taken as unchanged, so it is
    // tried again on each refresh.
    if (signature == m_tendersSignature && !m_tenders.isEmpty()) {
        return;
    }
    m_tendersSignature = signature;
    qDeleteAll(m_tenders);
    m_tenders.clear();
    for (const qsr_pay::Item& item : items) {
        std::function<void()> tap;
        const auto c = m_controller;
        // The taps may still be running after the panel is destroyed, so they hold a guarded
        // pointer that turns null, and a shared controller that stays alive.
        QPointer<QWidget> where(this);
        const QString label = item.label;
        switch (item.kind) {
        case qsr_pay::Kind::Cash:
            tap = [c, where] {
                // The lambda is no coroutine itself; it only starts one whose parameters are
                // copies, so the payment does not depend on the button's captures once it has
                // begun.
                diagnostics::safeRun([c, where] { return qsr_split_pay::recordSplitCash(c, where); });
            };
            break;
        case qsr_pay::Kind::Debit:
        case qsr_pay::Kind::Credit: {
            // These lower-case words travel on as the method of the leg, and chipColour and
            // isCharged recognise them later.
            const QString cardType = item.kind == qsr_pay::Kind::Debit ? QStringLiteral("debit")
                                                                       : QStringLiteral("credit");
            tap = [c, where, cardType] {
                diagnostics::safeRun(
                    [c, where, cardType] { return qsr_split_pay::splitCardPay(c, where, cardType); });
            };
            break;
        }
        default:
            // Any other kind is a tender known only by its label, which becomes the method of the
            // leg.
            tap = [c, where, label] {
                diagnostics::safeRun(
                    [c, where, label] { return qsr_split_pay::recordSplitCustom(c, where, label); });
            };
            break;
        }
        auto* button = new QsrCompactPayBtn(qsr_pay::colourOf(s, item), QString(), item.label, tap,
                                            15, {}, s.payButtonScale, 0, m_tenderRow);
        m_tenderLayout->addWidget(button, 1);
        m_tenders.append(button);
    }
}
