/*
 * Shows a row of filter chips and, for the chip clicked, a menu in which values are ticked. The
 * menu works on its own copy of the choice and reports once through finished, with a list on Apply
 * or with nothing on Cancel. The bar then builds a new selection map from its own and passes it to
 * the owner's callback. It never changes its own selection or chips after construction, so the
 * owner must build a new bar to show the new choice.
 */
#include "retail/widgets/r_filter_bar.h"

#include "retail/services/search_match.h"
#include "retail/theme/retail_theme.h"
#include "ui_widgets/asset_icon.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

QString rFacetSummary(const RFacet& facet, const QStringList& chosen)
{
    if (chosen.isEmpty()) {
        return facet.label;
    }
    if (chosen.size() == 1) {
        return facet.label + QStringLiteral(": ") + chosen.first();
    }
    return facet.label + QStringLiteral(": ") + QString::number(chosen.size());
}

int _activeCount(const RFacetSelection& selection)
{
    // Counts facets, not values: two brands chosen and an empty stock list give 1.
    return int(std::count_if(selection.begin(), selection.end(), [](const QStringList& s) { return !s.isEmpty(); }));
}

RFacetSelection _set(const RFacetSelection& selection, const QString& key, const QStringList& chosen)
{
    RFacetSelection next = selection;
    // Dropping the entry keeps one form for "nothing chosen", so a map built here never gains an
    // empty list.
    if (chosen.isEmpty()) {
        next.remove(key);
    } else {
        next.insert(key, chosen);
    }
    return next;
}

RFacetMenuState::RFacetMenuState(RFacet facet, QStringList chosen)
    : _sel(std::move(chosen)), m_facet(std::move(facet))
{
}

// Narrows the options only and keeps their order; the choice is left alone, so a ticked option
// that the find text hides stays chosen. Find text of blanks alone counts as none.
QStringList RFacetMenuState::_shown() const
{
    const QString f = find.trimmed().toLower();
    if (f.isEmpty()) {
        return m_facet.options;
    }
    QStringList out;
    for (const QString& option : m_facet.options) {
        if (matchesSearch(f, {option})) {
            out.append(option);
        }
    }
    return out;
}

// A newly ticked option goes to the end, which keeps the order of choosing: with A and B chosen,
// toggling A twice leaves B, A.
void RFacetMenuState::toggle(const QString& option)
{
    if (_sel.contains(option)) {
        _sel.removeAll(option);
    } else {
        _sel.append(option);
    }
}

// Lines the menu up with the chip's left edge, 4 pixels below it, then pulls it in from the right
// and bottom edges. In a window 1000 by 800, a chip at left 800 and top 100, 28 high, would end
// the menu at 1060, past 988, so left becomes 728; top is 127 + 1 + 4 = 132.
QPoint RFacetMenu::placeFor(const QRect& chip, const QSize& window)
{
    int left = chip.left();
    if (left + 260 > window.width() - 12) {
        left = window.width() - 260 - 12;
    }
    const int maxTop = std::max(0, window.height() - 340);
    const int top = std::clamp(chip.bottom() + 1 + 4, 0, maxTop);
    return QPoint(left, top);
}

QRect RFacetMenu::placeIn(const QSize& area)
{
    // In an area under 340 high, placeFor gives top 0 and this caps the height, so the menu still
    // ends inside the area.
    const int height = std::min(sizeHint().height(), std::max(area.height(), 1));
    return QRect(placeFor(m_anchor, area), QSize(260, height));
}

RFacetMenu::RFacetMenu(RFacet facet, QStringList chosen, QWidget* parent)
    : QWidget(parent), m_facet(facet), m_state(facet, std::move(chosen))
{
    setObjectName(QStringLiteral("rfacet-menu"));
    // A white card over the scrim, whatever the window behind it paints.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#rfacet-menu{background:white;border:1px solid #E5E7EB;border-radius:10px;}"));
    setFixedWidth(260);
    setAutoFillBackground(true);
    auto* v = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    auto* title = new QLabel(m_facet.label.toUpper(), this);
    title->setStyleSheet(QStringLiteral("color:#6B7280;font-weight:bold;"));
    head->addWidget(title, 1);
    m_clear = new QPushButton(QStringLiteral("Clear"), this);
    m_clear->setObjectName(QStringLiteral("rfacet-clear"));
    m_clear->setFlat(true);
    m_clear->setStyleSheet(QStringLiteral("color:#DC2626;"));
    connect(m_clear, &QPushButton::clicked, this, [this] {
        m_state.clear();
        rebuildList();
    });
    head->addWidget(m_clear);
    v->addLayout(head);
    // Nine options bring up the find box, eight do not; without it m_find stays null, and so does
    // what findBox returns.
    if (m_state.hasFind()) {
        m_find = new QLineEdit(this);
        m_find->setObjectName(QStringLiteral("rfacet-find"));
        m_find->setPlaceholderText(QStringLiteral("Find\u2026"));
        m_find->setProperty("kbAutofocus", true);
        connect(m_find, &QLineEdit::textChanged, this, [this](const QString& t) {
            m_state.find = t;
            rebuildList();
        });
        v->addWidget(m_find);
        setFocusProxy(m_find);
    }
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setMaximumHeight(240);
    m_list = new QWidget(scroll);
    new QVBoxLayout(m_list);
    scroll->setWidget(m_list);
    v->addWidget(scroll);
    auto* foot = new QHBoxLayout;
    m_footer = new QLabel(this);
    foot->addWidget(m_footer, 1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("rfacet-cancel"));
    cancel->setFlat(true);
    connect(cancel, &QPushButton::clicked, this, [this] { emit finished(std::nullopt); });
    foot->addWidget(cancel);
    auto* apply = new QPushButton(QStringLiteral("Apply"), this);
    apply->setObjectName(QStringLiteral("rfacet-apply"));
    // An empty list here is a real answer that clears the facet, unlike the nullopt of Cancel.
    connect(apply, &QPushButton::clicked, this, [this] { emit finished(m_state._sel); });
    foot->addWidget(apply);
    v->addLayout(foot);
    // Must come last: it fills m_list and writes to m_footer and m_clear, which have to exist by
    // now.
    rebuildList();
}

void RFacetMenu::rebuildList()
{
    auto* layout = static_cast<QVBoxLayout*>(m_list->layout());
    // takeAt hands over the layout item but not its widget, so each is disposed of separately. The
    // stretch at the end is an item with no widget, hence the test.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (item->widget()) {
            item->widget()->deleteLater();
        }
        delete item;
    }
    const QStringList shown = m_state._shown();
    if (shown.isEmpty()) {
        layout->addWidget(new QLabel(QStringLiteral("Nothing matches"), m_list));
    }
    for (const QString& option : shown) {
        auto* box = new QCheckBox(option, m_list);
        box->setChecked(m_state._sel.contains(option));
        // A tick updates only the state, the footer and the Clear button. Rebuilding the list here
        // would discard the very box that is being clicked.
        connect(box, &QCheckBox::clicked, this, [this, option] {
            m_state.toggle(option);
            m_footer->setText(m_state.footer());
            m_clear->setVisible(!m_state._sel.isEmpty());
        });
        layout->addWidget(box);
    }
    layout->addStretch(1);
    m_footer->setText(m_state.footer());
    m_clear->setVisible(!m_state._sel.isEmpty());
}

RFilterBar::RFilterBar(QList<RFacet> facets, RFacetSelection selection,
                       std::function<void(const RFacetSelection&)> onChanged, QWidget* parent)
    : QWidget(parent), m_selection(std::move(selection)), m_onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("rfilter-bar"));
    for (const RFacet& f : facets) {
        // A facet with no options gets no chip, and openFacet returns null for its key.
        if (!f.options.isEmpty()) {
            m_facets.append(f);
        }
    }
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    if (m_facets.isEmpty()) {
        hide();
        return;
    }
    auto* funnel = new QLabel(this);
    funnel->setObjectName(QStringLiteral("rfilter-icon"));
    funnel->setPixmap(asset_icons::icon(QStringLiteral("filter"), QColor(0x9C, 0xA3, 0xAF), 18).pixmap(18, 18));
    h->addWidget(funnel);
    for (const RFacet& f : m_facets) {
        const QStringList chosen = m_selection.value(f.key);
        auto* chip = new QPushButton(rFacetSummary(f, chosen) + QStringLiteral("  \u25BE"), this);
        chip->setObjectName(QStringLiteral("rfacet-chip"));
        if (!f.icon.isEmpty()) {
            const QColor tint = chosen.isEmpty() ? QColor(0x9C, 0xA3, 0xAF) : RetailTheme::primary();
            chip->setIcon(asset_icons::icon(f.icon, tint, 16));
        }
        chip->setFixedHeight(28);
        chip->setMaximumWidth(220);
        chip->setStyleSheet(chosen.isEmpty()
                                ? QStringLiteral("QPushButton{background:white;border:1px solid #D1D5DB;"
                                                 "border-radius:14px;padding:0 10px;}")
                                : QStringLiteral("QPushButton{background:%1;border:1px solid %2;color:%2;"
                                                 "font-weight:bold;border-radius:14px;padding:0 10px;}")
                                      .arg(RetailTheme::primary50().name(), RetailTheme::primary().name()));
        const QString key = f.key;
        connect(chip, &QPushButton::clicked, this, [this, key] { openFacet(key); });
        h->addWidget(chip);
    }
    // Counts the whole selection, so a chosen facet that got no chip still brings up the clear
    // button beside the others.
    const int active = _activeCount(m_selection);
    if (active > 0) {
        auto* clear = new QPushButton(active == 1 ? QStringLiteral("\u00d7 Clear filter")
                                                  : QStringLiteral("\u00d7 Clear all"), this);
        clear->setObjectName(QStringLiteral("rfilter-clear"));
        clear->setFlat(true);
        clear->setStyleSheet(QStringLiteral("color:#DC2626;"));
        connect(clear, &QPushButton::clicked, this, [this] {
            if (m_onChanged) {
                m_onChanged({});
            }
        });
        h->addWidget(clear);
    }
    h->addStretch(1);
}

RFacetMenu* RFilterBar::openFacet(const QString& key)
{
    for (const RFacet& f : m_facets) {
        if (f.key != key) {
            continue;
        }
        QWidget* top = window();
        auto* menu = new RFacetMenu(f, m_selection.value(key));
        QPushButton* chip = nullptr;
        const int index = int(m_facets.indexOf(f));
        // Chips are found by position: they were created in the order of m_facets and findChildren
        // returns them in that order. Another child button with this object name would shift the
        // match.
        const auto chips = findChildren<QPushButton*>(QStringLiteral("rfacet-chip"));
        if (index >= 0 && index < chips.size()) {
            chip = chips.at(index);
        }
        // With no chip the anchor is a null rectangle, whose bottom is -1, so the menu lands at
        // (0, 4).
        menu->setAnchor(chip ? QRect(chip->mapTo(top, QPoint(0, 0)), chip->size()) : QRect());
        // A transparent barrier over the window: a click outside the menu closes it with
        // nothing, as Cancel does.
        ModalOptions options;
        options.barrierOpacity = 0;
        ModalRoute* route = OverlayLayer::attach(top)->push(menu, options);
        QPointer<RFilterBar> self(this);
        // The route is popped before the callback, so the menu is dismissed before the owner
        // reacts. The bar may go while the menu is open, hence the guarded pointer; a cancelled
        // menu passes no list and calls nothing.
        connect(menu, &RFacetMenu::finished, route, [self, route, key](std::optional<QStringList> chosen) {
            route->pop();
            if (self && chosen && self->m_onChanged) {
                self->m_onChanged(_set(self->m_selection, key, *chosen));
            }
        });
        return menu;
    }
    return nullptr;
}
