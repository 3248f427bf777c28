/*
 * Builds one cart line from the register state as it stands at construction, and turns clicks into
 * calls of the register_cart actions. Name and quantity come from cartLines, while chips, note and
 * variation come from the map at the same index in cartLineMaps. Nothing in the class updates the
 * labels later, so the row shows the state it was built from. The handlers keep the index and not
 * the line, so a row is right only while its line holds that position. Each action runs through
 * diagnostics::safeRun on copies of the pointers and the index.
 */
#include "tab/cart_line_row.h"

#include "diagnostics/safe_run.h"
#include "tab/register_cart_actions.h"
#include "tab/register_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// A missing key, a null and a blank text all come back as an empty string, so callers need only
// isEmpty().
QString lineText(const QVariantMap& map, const char* key)
{
    const QVariant v = map.value(QLatin1String(key));
    return v.isNull() || !v.isValid() ? QString() : v.toString().trimmed();
}

} // namespace

QString CartLineRow::quantityText(double quantity)
{
    if (quantity == std::floor(quantity)) {
        return QString::number(quantity, 'f', 1);
    }
    // Ten significant digits hide binary rounding: 0.1 + 0.2 shows as "0.3", and 1.25 stays
    // "1.25".
    return QString::number(quantity, 'g', 10);
}

// The controller must not be null and the index must lie within cartLines, since both are used
// unchecked here.
CartLineRow::CartLineRow(std::shared_ptr<RegisterController> controller, QWidget* screen, int index,
                         QWidget* parent)
    : QWidget(parent)
    , m_controller(std::move(controller))
    , m_screen(screen)
    , m_index(index)
{
    setObjectName(QStringLiteral("cartLineRow"));
    const RegisterState& s = m_controller->state();
    const CartLine& line = s.cartLines.at(index);
    // cartLineMaps may be shorter than cartLines. The row then works from an empty map and shows
    // no note or variation.
    const QVariantMap map =
        index < s.cartLineMaps.size() ? s.cartLineMaps.at(index).toMap() : QVariantMap{};
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    auto* top = new QHBoxLayout;
    auto* texts = new QVBoxLayout;
    auto* name = new QLabel(line.productName, this);
    name->setObjectName(QStringLiteral("cartLineName"));
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    texts->addWidget(name);
    auto* worth = new QLabel(s.currencySymbol + QString::number(m_controller->calculateTotalPriceWithModifiers(index), 'f', 2), this);
    worth->setObjectName(QStringLiteral("cartLineWorth"));
    texts->addWidget(worth);
    top->addLayout(texts, 1);
    m_minus = new QPushButton(QStringLiteral("−"), this);
    m_minus->setObjectName(QStringLiteral("cartLineMinus"));
    m_quantity = new QLabel(quantityText(line.quantity), this);
    m_quantity->setObjectName(QStringLiteral("cartLineQuantity"));
    m_plus = new QPushButton(QStringLiteral("+"), this);
    m_plus->setObjectName(QStringLiteral("cartLinePlus"));
    m_delete = new QPushButton(QStringLiteral("×"), this);
    m_delete->setObjectName(QStringLiteral("cartLineDelete"));
    m_delete->setStyleSheet(QStringLiteral("QPushButton { background: #D32F2F; color: white; "
                                           "border-radius: 14px; min-width: 28px; min-height: "
                                           "28px; }"));
    for (QPushButton* b : {m_minus, m_plus}) {
        b->setFixedSize(36, 36);
    }
    top->addWidget(m_minus);
    top->addWidget(m_quantity);
    top->addWidget(m_plus);
    top->addSpacing(8);
    top->addWidget(m_delete);
    column->addLayout(top);

    // The heading depends on a chip list being returned, not on its length, so an empty list still
    // gets one.
    if (const auto chips = register_cart::modifierChips(map)) {
        column->addWidget(new QLabel(QStringLiteral("Modifiers"), this));
        auto* chipRow = new QHBoxLayout;
        for (const register_cart::ModifierChip& chip : *chips) {
            auto* b = new QPushButton(chip.label(s.currencySymbol) + QStringLiteral("  ×"), this);
            b->setObjectName(QStringLiteral("cartModifierChip"));
            // Copied because the chip belongs to a list that is gone once the constructor ends,
            // while the click comes later.
            const int position = chip.position;
            connect(b, &QPushButton::clicked, this, [this, position] {
                auto c = m_controller;
                const int i = m_index;
                diagnostics::safeRun([c, i, position] {
                    return register_cart::removeModifierAt(c, i, position);
                });
            });
            m_chips.append(b);
            chipRow->addWidget(b);
        }
        chipRow->addStretch(1);
        column->addLayout(chipRow);
    }
    if (const QString note = lineText(map, "note"); !note.isEmpty()) {
        auto* box = new QLabel(note, this);
        box->setObjectName(QStringLiteral("cartLineNote"));
        box->setWordWrap(true);
        // Room for three lines plus 8 pixels: with a line spacing of 16 the note gets at most 56
        // pixels.
        box->setMaximumHeight(box->fontMetrics().lineSpacing() * 3 + 8);
        column->addWidget(box);
    }
    // The variation can arrive as the literal text "null", which counts as no variation.
    if (const QString variation = lineText(map, "variation_name");
        !variation.isEmpty() && variation != QStringLiteral("null")) {
        auto* v = new QLabel(variation, this);
        v->setObjectName(QStringLiteral("cartLineVariation"));
        QFont italic = v->font();
        italic.setItalic(true);
        v->setFont(italic);
        column->addWidget(v);
    }

    // Shared by the three buttons, whose actions have the same signature. The connections below
    // capture it by value because it is a local of the constructor. The inner lambda takes copies
    // and not the row itself, so it does not depend on the row staying alive.
    const auto run = [this](QCoro::Task<void> (*f)(register_cart::Controller, QPointer<QWidget>, int)) {
        auto c = m_controller;
        QPointer<QWidget> screen = m_screen;
        const int i = m_index;
        diagnostics::safeRun([f, c, screen, i] { return f(c, screen, i); });
    };
    connect(m_minus, &QPushButton::clicked, this, [run] { run(&register_cart::minusPressed); });
    connect(m_plus, &QPushButton::clicked, this, [run] { run(&register_cart::plusPressed); });
    connect(m_delete, &QPushButton::clicked, this, [run] { run(&register_cart::deletePressed); });
}

// Buttons consume their own clicks, while a click on a plain label passes up to the row and lands
// here.
void CartLineRow::mouseReleaseEvent(QMouseEvent* e)
{
    QWidget::mouseReleaseEvent(e);
    // The cart may have shrunk since the row was built: with two maps left, a row of index 2 does
    // nothing.
    if (e->button() != Qt::LeftButton || m_index >= m_controller->state().cartLineMaps.size()) {
        return;
    }
    auto c = m_controller;
    QPointer<QWidget> screen = m_screen;
    const int i = m_index;
    diagnostics::safeRun([c, screen, i] { return register_cart::openLineEditor(c, screen, i); });
}
