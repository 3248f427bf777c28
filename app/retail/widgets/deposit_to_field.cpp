/*
 * Shows a caption and a drop-down of payment accounts, and reports a picked account to the host by
 * its id. The host owns the value: it passes in a full set of inputs, and a choice goes out
 * through the callback without being stored here. An identity string made from the caption and the
 * shown value decides whether new inputs just update the present box or have caption and box built
 * again.
 */
#include "retail/widgets/deposit_to_field.h"

#include "retail/widgets/r_kit_style.h"

#include <QComboBox>
#include <QLabel>
#include <QLayoutItem>
#include <QVBoxLayout>

DepositToField::DepositToField(Inputs inputs, QWidget* parent)
    : QWidget(parent), m_in(std::move(inputs))
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void DepositToField::setInputs(Inputs inputs)
{
    // The layouts must be compared before m_in is overwritten; afterwards both sides would be the
    // new inputs.
    const bool sameShape = inputs.labelAbove == m_in.labelAbove;
    m_in = std::move(inputs);
    // Replacing m_in is enough to switch handlers, because the connected lambda looks up
    // m_in.onChanged when a choice is made.
    if (sameShape && identity() == m_identity && m_box) {
        // Same identity: the drop-down stays as it is; only its handler and state follow.
        m_box->setEnabled(m_in.enabled);
        return;
    }
    rebuild();
}

QString DepositToField::labelFor(MoneyDirection direction)
{
    return direction == MoneyDirection::received ? QStringLiteral("Deposit To")
                                                 : QStringLiteral("Payment Account");
}

// An id that none of the accounts has counts as no value. With accounts 3 and 7, value 7 gives 7,
// while value 9 gives none and the box is left without a selection.
std::optional<qint64> DepositToField::shownValue() const
{
    if (!m_in.value) {
        return std::nullopt;
    }
    for (const PaymentAccount& a : m_in.accounts) {
        if (a.id == *m_in.value) {
            return a.id;
        }
    }
    return std::nullopt;
}

// For money received into account 7 this is "deposit-to-Deposit To-7"; without a shown value it
// ends in "null".
QString DepositToField::identity() const
{
    const std::optional<qint64> v = shownValue();
    return QStringLiteral("deposit-to-") + label() + QLatin1Char('-') +
           (v ? QString::number(*v) : QStringLiteral("null"));
}

void DepositToField::rebuild()
{
    // The cast relies on the constructor having installed a QVBoxLayout before its first rebuild;
    // replacing the layout type there means changing it here.
    auto* col = static_cast<QVBoxLayout*>(layout());
    // The old drop-down may be inside its own signal (the host rebuilt from onChanged).
    while (QLayoutItem* item = col->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // Remembered so that the next setInputs can tell whether the shown choice has changed since
    // this box was built.
    m_identity = identity();
    const QString grey = r_kit::mutedText().name();

    m_caption = new QLabel(label());
    m_caption->setObjectName(QStringLiteral("deposit_to_caption"));
    m_box = new QComboBox;
    m_box->setObjectName(m_identity);
    m_box->setProperty("fieldKey", m_identity);
    // The box takes its width from 14 characters instead of the longest account name, so one long
    // name cannot stretch the form. The tooltip on each item gives the full name when it is cut.
    m_box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_box->setMinimumContentsLength(14);
    m_box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const QString boxStyle =
        QStringLiteral("QComboBox{border:1px solid %1;border-radius:8px;padding:%2;"
                       "background:white;color:%3;}"
                       "QComboBox::drop-down{border:none;width:22px;}")
            .arg(r_kit::line().name(),
                 m_in.labelAbove ? QStringLiteral("9px 10px") : QStringLiteral("4px 8px"),
                 r_kit::mainText().name());
    m_box->setStyleSheet(boxStyle);
    int selected = -1;
    const std::optional<qint64> shown = shownValue();
    for (const PaymentAccount& a : m_in.accounts) {
        // The id is stored with the item, so the handler reports an account and does not depend on
        // its position in the list.
        m_box->addItem(a.name, QVariant::fromValue(a.id));
        m_box->setItemData(m_box->count() - 1, a.name, Qt::ToolTipRole);
        if (shown && a.id == *shown) {
            selected = m_box->count() - 1;
        }
    }
    // Still -1 when no account matches, which leaves the box blank instead of showing the first
    // account as if it had been chosen.
    m_box->setCurrentIndex(selected);
    m_box->setEnabled(m_in.enabled);
    connect(m_box, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || !m_in.enabled || !m_in.onChanged) {
            return;
        }
        m_in.onChanged(m_box->itemData(index).toLongLong());
    });

    if (m_in.labelAbove) {
        QFont f = m_caption->font();
        f.setPointSizeF(8.5);
        f.setBold(true);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        m_caption->setFont(f);
        m_caption->setStyleSheet(QStringLiteral("color:%1;").arg(grey));
        // The same layout object is used again on every rebuild, so both branches set the spacing;
        // a field switched between the two forms would otherwise keep the earlier gap.
        col->setSpacing(4);
        col->addWidget(m_caption);
        col->addWidget(m_box);
    } else {
        // The label sits on the box's own frame, small and grey.
        m_caption->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(grey));
        col->setSpacing(0);
        col->addWidget(m_caption);
        col->addWidget(m_box);
    }
}
