/*
 * Shows a product's modifier sets as collapsible sections of option cards and confirms the choice.
 * Clicks on headers and cards change only the shared ModifierSelection; its changed signal runs
 * sync(), which copies the open, selected and busy state back to the widgets. The first sync()
 * after loading swaps the loading indicator for the real content through build(). Loading and
 * confirming are coroutines that share ownership of the model, since the dialog can close while
 * they wait. The presenter opens the dialog and passes its result to the flow.
 */
#include "dialog/add.h"

#include "diagnostics/safe_run.h"
#include "dialog/modifier_selection.h"
#include "navigator.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/dialog_cards.h"
#include "ui_widgets/painted_glyph.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QShowEvent>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kCardHeight = 76;
constexpr int kCardGap = 8;
// The largest part of the area given to placeIn() that the option list may take: 0.4 of a height
// of 800 is 320.
constexpr double kOptionsShare = 0.4;

// At most two lines of `text` in `width`, the second cut with an ellipsis when it runs over.
QStringList twoLines(const QString& text, const QFont& font, double width)
{
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        // The width decides where the line breaks, so it must be set before the line's length is
        // read or the next line is created.
        line.setLineWidth(width);
        if (lines.size() == 1) {
            // Takes all the text from the second line's start, not just what fits on it, so that
            // elidedText() sees the overflow and adds the ellipsis.
            const QString rest = text.mid(line.textStart());
            lines << QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
        } else {
            lines << text.mid(line.textStart(), line.textLength()).trimmed();
        }
    }
    layout.endLayout();
    return lines;
}

// The header of a section: the set's name and a chevron; a click opens or closes it.
class ModifierSectionHeader : public QAbstractButton {
public:
    ModifierSectionHeader(const QString& title, QWidget* parent) : QAbstractButton(parent)
    {
        setText(title);
        setObjectName(QStringLiteral("kb_modifier_section_header"));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(44);
    }
    QSize sizeHint() const override { return {120, 44}; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool on)
    {
        m_expanded = on;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppTheme& t = ThemeApplier::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(t.primary, m_expanded ? 0.10 : 0.05));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        p.setPen(t.onSurface);
        p.setFont(kitFont(QString(), 15, 600));
        p.drawText(QRect(12, 0, width() - 48, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        paintGlyph(p, m_expanded ? Glyph::ExpandLess : Glyph::ExpandMore,
                   QRectF(width() - 36, (height() - 24) / 2.0, 24, 24), t.onSurface);
    }

private:
    bool m_expanded = false;
};

// Option cards three to a row: each (width − 16) / 3 wide, 8 apart.
class ModifierCardGrid : public QWidget {
public:
    using QWidget::QWidget;
    void addCard(QWidget* card)
    {
        card->setParent(this);
        m_cards << card;
        // Tells the enclosing layout that the height may have grown. The card itself gets its
        // place in resizeEvent().
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        (void)width;
        // Rounds up to whole rows; the width plays no part because card height is fixed. Seven
        // cards give (7 + 2) / 3 = 3 rows and 3 * 76 + 2 * 8 = 244. No cards give 0, where the
        // formula alone would give -8.
        const int rows = static_cast<int>((m_cards.size() + 2) / 3);
        return rows == 0 ? 0 : rows * kCardHeight + (rows - 1) * kCardGap;
    }
    QSize sizeHint() const override { return {300, heightForWidth(300)}; }
    QSize minimumSizeHint() const override { return {0, heightForWidth(0)}; }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        // At a width of 316 each card is (316 - 16) / 3 = 100 wide and the columns start at 0, 108
        // and 216. Each x is rounded from the exact product, so rounding errors do not add up
        // across the row.
        const double cardWidth = (width() - 2.0 * kCardGap) / 3.0;
        for (int i = 0; i < m_cards.size(); ++i) {
            const int col = i % 3;
            const int row = i / 3;
            const int x = qRound(col * (cardWidth + kCardGap));
            m_cards[i]->setGeometry(x, row * (kCardHeight + kCardGap), qRound(cardWidth), kCardHeight);
        }
    }

private:
    QList<QWidget*> m_cards;
};

// Sets the text on the button and on its label widget so that the two agree, then asks for a new
// layout because the new label may need a different width.
void setButtonLabel(KitButton* button, const QString& label)
{
    button->setText(label);
    button->labelWidget()->setText(label);
    button->updateGeometry();
}

// Waits for the selection to be written, then closes the dialog with true. On an error the dialog
// stays open and shows the message. The dialog may be destroyed during the wait, so `dlg` is
// tested before it is used.
QCoro::Task<void> confirmModifiers(QPointer<dialog::add> dlg, std::shared_ptr<ModifierSelection> model,
                                   std::shared_ptr<ModifierSheetFlow> flow)
{
    const QString error = co_await ModifierSelection::confirm(model, flow);
    if (!dlg) {
        co_return;
    }
    if (!error.isEmpty()) {
        showSnackBar(dlg.data(), QStringLiteral("Error adding modifiers: ") + error);
        co_return;
    }
    if (ModalRoute* route = ModalRoute::of(dlg.data())) {
        route->pop(true);
    }
}

// The parameter keeps the model alive until the read ends, even when the dialog is gone by then.
QCoro::Task<void> loadModifiers(std::shared_ptr<ModifierSelection> model)
{
    co_await ModifierSelection::load(model);
}

// Shows the dialog and waits for it to close. If `over` was destroyed before this runs, nothing is
// shown and the flow still gets dialogClosed(), with an empty result.
QCoro::Task<void> runModifierDialog(std::shared_ptr<ModifierSheetFlow> flow, QPointer<QWidget> over)
{
    std::optional<bool> result;
    if (over) {
        std::function<QWidget*()> builder = [flow] { return dialog::add::forFlow(flow); };
        QWidget* host = over.data();
        const std::optional<bool> closedWith = co_await showResponsiveModal<bool>(host, builder, true);
        result = closedWith;
    }
    flow->dialogClosed(result);
}

} // namespace

namespace dialog {

ModifierOptionCard::ModifierOptionCard(const QString& name, const QString& price, QWidget* parent)
    : QAbstractButton(parent), m_name(name), m_price(price)
{
    setObjectName(QStringLiteral("kb_modifier_card"));
    setText(name);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

void ModifierOptionCard::setPriceText(const QString& price)
{
    m_price = price;
    update();
}

void ModifierOptionCard::setHighlighted(bool on)
{
    // sync() calls this for every card on each model change, so only the cards whose state differs
    // are repainted.
    if (m_highlighted != on) {
        m_highlighted = on;
        update();
    }
}

QSize ModifierOptionCard::sizeHint() const
{
    return {100, kCardHeight};
}

QSize ModifierOptionCard::minimumSizeHint() const
{
    return {0, kCardHeight};
}

void ModifierOptionCard::paintEvent(QPaintEvent*)
{
    const AppTheme& t = ThemeApplier::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = t.primary;
    const ThemeTextRoles roles = textRoles(t);
    const double border = m_highlighted ? 2 : 1;
    // A pen is centred on its path, so the frame is inset by half the border, 0.5 or 1; without
    // this the outer half of the line would be clipped at the widget's edge.
    const QRectF frame = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    p.setBrush(m_highlighted ? withOpacity(accent, 0.12) : t.cardColor());
    p.setPen(QPen(m_highlighted ? accent : withOpacity(t.outline, 0.5), border));
    p.drawRoundedRect(frame, 8, 8);

    const QFont nameFont = kitFont(QString(), 13, m_highlighted ? 700 : 500);
    const QFont priceFont = kitFont(QString(), 12, 500);
    const double inner = std::max(0.0, width() - 12.0);
    const QStringList lines = twoLines(m_name, nameFont, inner);
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF priceMetrics(priceFont);
    const double blockHeight = lines.size() * nameMetrics.height() + 4 + priceMetrics.height();
    double y = (height() - blockHeight) / 2;
    p.setPen(m_highlighted ? roles.accent : roles.onSurface);
    p.setFont(nameFont);
    for (const QString& line : lines) {
        p.drawText(QRectF(6, y, inner, nameMetrics.height()), Qt::AlignHCenter | Qt::AlignVCenter, line);
        y += nameMetrics.height();
    }
    y += 4;
    p.setFont(priceFont);
    p.setPen(m_highlighted ? roles.accent : roles.onSurfaceMuted);
    p.drawText(QRectF(6, y, inner, priceMetrics.height()), Qt::AlignHCenter | Qt::AlignVCenter, m_price);
}

ModifierSection::ModifierSection(const QString& group, QWidget* parent) : QWidget(parent), m_group(group)
{
    setObjectName(QStringLiteral("kb_modifier_section"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    m_header = new ModifierSectionHeader(group, this);
    col->addWidget(m_header);
    m_body = new ModifierCardGrid(this);
    col->addWidget(m_body);
    // Matches the header, which starts collapsed. sync() calls setOpen() only when isOpen()
    // differs from the model, so header and body must agree from the start.
    m_body->setVisible(false);
}

bool ModifierSection::isOpen() const
{
    // The header holds the open state. The class declares it as a plain QAbstractButton because
    // the real type is local to this file; the cast holds since the constructor creates no other
    // kind.
    return static_cast<ModifierSectionHeader*>(m_header)->isExpanded();
}

void ModifierSection::setOpen(bool open)
{
    static_cast<ModifierSectionHeader*>(m_header)->setExpanded(open);
    m_body->setVisible(open);
}

void ModifierSection::addCard(ModifierOptionCard* card)
{
    static_cast<ModifierCardGrid*>(m_body)->addCard(card);
    m_cards << card;
}

add::add(std::shared_ptr<ModifierSelection> model, std::shared_ptr<ModifierSheetFlow> flow, QWidget* parent)
    : ResponsiveDialog(new QWidget, QStringLiteral("Loading Modifiers"), std::nullopt, true, parent),
      m_model(std::move(model)), m_flow(std::move(flow)), m_body(content())
{
    setObjectName(QStringLiteral("kb_modifier_dialog"));
    m_bodyLayout = new QVBoxLayout(m_body);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_bodyLayout->setSpacing(16);
    m_bodyLayout->addWidget(DialogComponents::loadingIndicator(QStringLiteral("Loading available modifiers...")));
    connect(m_model.get(), &ModifierSelection::changed, this, &add::sync);
    // A model that has already loaded may not signal again, so the content is built here; one
    // still loading leaves the indicator in place.
    sync();
}

add::~add()
{
    // Closed by any road: a confirmation still waiting for the serial writes nothing.
    m_model->cancel();
}

add* add::forFlow(std::shared_ptr<ModifierSheetFlow> flow)
{
    // The product's id and name are read before `flow` is moved into the dialog. Loading starts
    // only after the constructor has connected to changed, so even a load that finishes at once is
    // seen.
    auto model = std::make_shared<ModifierSelection>(flow->productId(), flow->productName());
    auto* dlg = new add(model, std::move(flow));
    diagnostics::safeRun([model] { return loadModifiers(model); });
    return dlg;
}

QList<ModifierOptionCard*> add::cards() const
{
    QList<ModifierOptionCard*> all;
    for (const ModifierSection* s : m_sections) {
        all << s->cards();
    }
    return all;
}

// Runs once, from the first sync() that finds the model loaded, and creates the sections and
// buttons that later syncs only update.
void add::build()
{
    m_built = true;
    setTitle(QStringLiteral("Product Modifiers"));
    // Deleting a layout item does not delete its widget, so the loading indicator is hidden at
    // once and freed later from the event loop.
    while (QLayoutItem* item = m_bodyLayout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    auto* header = new IconHeaderCard(Glyph::Menu, m_model->productName(),
                                      QStringLiteral("Customize your order with available modifiers"));
    header->setObjectName(QStringLiteral("kb_modifier_header"));
    m_bodyLayout->addWidget(header);
    const QList<ModifierGroup> groups = m_model->groups();
    if (groups.isEmpty()) {
        QWidget* none = emptyStateMessage(QStringLiteral("No Modifiers Available"),
                                          QStringLiteral("This product doesn't have any available modifiers."));
        none->setObjectName(QStringLiteral("kb_no_modifiers"));
        m_bodyLayout->addWidget(none);
    } else {
        auto* column = new QWidget;
        auto* sections = new QVBoxLayout(column);
        sections->setContentsMargins(0, 0, 0, 0);
        sections->setSpacing(12);
        for (const ModifierGroup& g : groups) {
            auto* section = new ModifierSection(g.name, column);
            const QString name = g.name;
            // The handler outlives `groups`, so it captures its own copy of the name. It only
            // flips the state in the model; the section itself opens when sync() runs.
            connect(section->header(), &QAbstractButton::clicked, this, [this, name] {
                m_model->setSectionOpen(name, !m_model->isSectionOpen(name));
            });
            for (const Modifiers& option : g.options) {
                auto* card = new ModifierOptionCard(option.name, m_model->priceText(option.sellPrice));
                connect(card, &QAbstractButton::clicked, this, [this, option] { m_model->toggle(option); });
                section->addCard(card);
            }
            sections->addWidget(section);
            m_sections << section;
        }
        auto* scroll = new FitScrollArea(column);
        scroll->setObjectName(QStringLiteral("kb_modifier_options"));
        // Stays null when the product has no groups, which placeIn() allows for.
        m_optionsArea = scroll;
        m_bodyLayout->addWidget(scroll);
    }
    m_buttons = DialogComponents::buttonRow(
        QStringLiteral("Cancel"), m_model->confirmLabel(), [this] { onCancel(); }, [this] { onConfirm(); });
    m_bodyLayout->addWidget(m_buttons);
}

// Brings the widgets in line with the model, at construction and after each change. It may be
// called any number of times.
void add::sync()
{
    if (m_model->isLoading()) {
        return;
    }
    // Read before build() sets m_built, because new content needs a relayout even when no section
    // has changed.
    const bool fresh = !m_built;
    if (fresh) {
        build();
    }
    bool reshaped = false;
    for (ModifierSection* s : m_sections) {
        const bool open = m_model->isSectionOpen(s->group());
        // Only a section that opens or closes changes the dialog's height; a highlight does not,
        // so selecting a card causes no relayout.
        if (s->isOpen() != open) {
            s->setOpen(open);
            reshaped = true;
        }
        for (ModifierOptionCard* card : s->cards()) {
            card->setHighlighted(m_model->isSelected(card->name()));
        }
    }
    setButtonLabel(m_buttons->confirmButton(), m_model->confirmLabel());
    m_buttons->confirmButton()->setLoading(m_model->isBusy());
    if (reshaped || fresh) {
        relayoutRoute();
    }
}

void add::relayoutRoute()
{
    // Drops the layout's cached sizes first, so that the route measures the new content. There may
    // be no route yet, as when the constructor calls sync().
    if (m_body->layout()) {
        m_body->layout()->invalidate();
    }
    if (ModalRoute* route = ModalRoute::of(this)) {
        route->relayout();
    }
}

void add::onConfirm()
{
    // Keeps a second click from starting another write while one is under way.
    if (m_model->isBusy()) {
        return;
    }
    // The coroutine can outlast the dialog, so it gets a guarded pointer and its own shares of the
    // model and flow instead of `this`.
    QPointer<add> self(this);
    std::shared_ptr<ModifierSelection> model = m_model;
    std::shared_ptr<ModifierSheetFlow> flow = m_flow;
    diagnostics::safeRun([self, model, flow] { return confirmModifiers(self, model, flow); });
}

void add::onCancel()
{
    // Stops a confirmation that is still waiting, then pops without a value, so the caller can
    // tell this from the true of a confirmed dialog. The route's closed signal and the destructor
    // cancel too, so cancel() must bear being called repeatedly.
    m_model->cancel();
    if (ModalRoute* route = ModalRoute::of(this)) {
        route->pop();
    }
}

QRect add::placeIn(const QSize& area)
{
    // The limit has to be set before the base class works out the dialog's place, or that would
    // use the old height.
    if (m_optionsArea) {
        m_optionsArea->setMaximumHeight(qRound(area.height() * kOptionsShare));
    }
    return ResponsiveDialog::placeIn(area);
}

void add::showEvent(QShowEvent* e)
{
    ResponsiveDialog::showEvent(e);
    ModalRoute* route = ModalRoute::of(this);
    // A dialog can be shown more than once; remembering the route keeps it from being connected
    // again each time. Closing the route cancels the model without waiting for the dialog to be
    // destroyed.
    if (route && m_watchedRoute != route) {
        m_watchedRoute = route;
        std::shared_ptr<ModifierSelection> model = m_model;
        connect(route, &ModalRoute::closed, this, [model] { model->cancel(); });
    }
}

} // namespace dialog

void ModifierDialogPresenter::present(std::shared_ptr<ModifierSheetFlow> flow, QWidget* context,
                                      const QString& productId, const QString& productName)
{
    (void)productId;
    (void)productName;
    // The guarded pointer covers the time until the coroutine uses it. If there is neither a
    // current screen nor a context it stays null, and runModifierDialog() then reports an empty
    // result.
    QPointer<QWidget> over = navigatorKey().currentScreen();
    if (!over) {
        over = context;
    }
    diagnostics::safeRun([flow, over] { return runModifierDialog(flow, over); });
}
