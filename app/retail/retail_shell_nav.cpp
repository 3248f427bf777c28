/*
 * Draws the drill pages that RetailNavState has open, remembers their view places between visits,
 * and answers small questions for the shell's tabs and commands. A change of the state reaches
 * _DrillHost::rebuild, which drops the screens of pages that left the stack, builds the top one if
 * it has none and then redraws the crumbs. Back and the crumbs only call the state, and the redraw
 * follows from its changed signal. _CloseOnDrill listens to the same signal but compares the state
 * with where it began. The free functions at the end depend on their arguments alone.
 */
#include "retail/retail_shell_nav.h"

#include "retail/theme/retail_theme.h"
#include "retail/widgets/r_page_storage.h"
#include "retail/windows/r_window_manager.h"
#include "retail/windows/r_windows.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

// ---------------------------------------------------------------------------------------------
// Drill places

void RetailDrillPlaces::prune()
{
    // An entry is filled for one kind of key. With a state key the weak page pointer was never set
    // and counts as expired, so the entry lasts as long as its QPointer is set; with a page key
    // the QPointer is null and the page's lifetime decides. Erasing already yields the next
    // iterator.
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        const bool alive = it->state ? true : !it->page.expired();
        it = alive ? std::next(it) : m_entries.erase(it);
    }
}

std::shared_ptr<RetailPlaceBucket> RetailDrillPlaces::bucketFor(const RetailDrillPage& page)
{
    // Dead entries go before the lookup because the keys are bare pointers: a new page at a dead
    // page's address would otherwise pick up the old scroll offsets.
    prune();
    if (page.isNull()) {
        // This bucket is not in the map, so a caller can write to it but nothing is found again
        // once it lets go.
        return std::make_shared<RetailPlaceBucket>();
    }
    Entry& entry = m_entries[page.identity()];
    // operator[] has just made an empty entry if the key was new; the missing bucket tells that
    // case apart. The lifetime has to be stored with the bucket, or the next prune() would drop
    // the entry.
    if (!entry.bucket) {
        entry.page = page.lifetime();
        entry.bucket = std::make_shared<RetailPlaceBucket>();
    }
    return entry.bucket;
}

std::shared_ptr<RetailPlaceBucket> RetailDrillPlaces::bucketFor(const RetailNavState* state)
{
    prune();
    if (!state) {
        return std::make_shared<RetailPlaceBucket>();
    }
    Entry& entry = m_entries[state];
    if (!entry.bucket) {
        // For a state the QPointer is what carries the entry through prune(), as the page pointer
        // stays empty.
        entry.state = state;
        entry.bucket = std::make_shared<RetailPlaceBucket>();
    }
    return entry.bucket;
}

int RetailDrillPlaces::liveBuckets()
{
    prune();
    return static_cast<int>(m_entries.size());
}

RetailDrillPlaces& _drillPlaces()
{
    static RetailDrillPlaces places;
    return places;
}

// ---------------------------------------------------------------------------------------------
// Drill host

namespace {

// A crumb that can be tapped: a flat button with a little padding and rounded corners.
class DrillCrumbButton : public QToolButton {
public:
    DrillCrumbButton(const QString& text, std::function<void()> onTap, QWidget* parent)
        : QToolButton(parent)
    {
        setText(text);
        setAutoRaise(true);
        setCursor(Qt::PointingHandCursor);
        setStyleSheet(QStringLiteral("QToolButton { padding: 2px 6px; border-radius: 4px; }"));
        connect(this, &QToolButton::clicked, this, [onTap = std::move(onTap)] {
            if (onTap) {
                onTap();
            }
        });
    }
};

} // namespace

_DrillHost::_DrillHost(RetailNavState* nav, QWidget* parent) : QWidget(parent), m_nav(nav)
{
    setObjectName(QStringLiteral("DrillHost"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("DrillBar"));
    auto* row = new QHBoxLayout(m_bar);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(6);

    m_back = new QToolButton(m_bar);
    m_back->setObjectName(QStringLiteral("DrillBack"));
    m_back->setText(QStringLiteral("Back"));
    m_back->setArrowType(Qt::LeftArrow);
    m_back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_back->setToolTip(QStringLiteral("Back (Alt+\u2190)"));
    m_back->setAutoRaise(true);
    connect(m_back, &QToolButton::clicked, this, [this] {
        if (m_nav) {
            m_nav->popDrill();
        }
    });
    row->addWidget(m_back);

    auto* divider = new QFrame(m_bar);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedWidth(1);
    row->addWidget(divider);

    m_crumbScroll = new QScrollArea(m_bar);
    m_crumbScroll->setObjectName(QStringLiteral("DrillCrumbs"));
    m_crumbScroll->setFrameShape(QFrame::NoFrame);
    m_crumbScroll->setWidgetResizable(true);
    m_crumbScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_crumbScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    row->addWidget(m_crumbScroll, 1);
    // The newest crumb stays in view: whenever the trail's width settles, it scrolls to its end.
    QScrollBar* trailBar = m_crumbScroll->horizontalScrollBar();
    connect(trailBar, &QScrollBar::rangeChanged, this,
            [trailBar](int, int max) { trailBar->setValue(max); });

    column->addWidget(m_bar);

    m_pages = new QStackedWidget(this);
    column->addWidget(m_pages, 1);

    if (m_nav) {
        // A null state is allowed: nothing is connected, and rebuild() then hides the bar and
        // shows no page.
        connect(m_nav, &RetailNavState::changed, this, &_DrillHost::rebuild);
    }
    rebuild();
}

_DrillHost::~_DrillHost() = default;

QWidget* _DrillHost::_crumb(const QString& text, std::function<void()> onTap, bool current,
                            QWidget* parent)
{
    QWidget* crumb = nullptr;
    if (onTap) {
        crumb = new DrillCrumbButton(text, std::move(onTap), parent);
    } else {
        auto* label = new QLabel(text, parent);
        // Titles are data, so they are shown as typed; automatic detection could read angle
        // brackets in one as rich text.
        label->setTextFormat(Qt::PlainText);
        crumb = label;
    }
    QFont font = crumb->font();
    font.setBold(current);
    crumb->setFont(font);
    QPalette palette = crumb->palette();
    const QColor ink =
        current ? RetailTheme::primary700() : palette.color(QPalette::PlaceholderText);
    // The label draws with WindowText and the button with ButtonText, so both are set to serve
    // either kind of crumb.
    palette.setColor(QPalette::WindowText, ink);
    palette.setColor(QPalette::ButtonText, ink);
    crumb->setPalette(palette);
    crumb->setProperty("current", current);
    return crumb;
}

QWidget* _DrillHost::topScreen() const
{
    if (!m_nav || !m_nav->isDrilledIn()) {
        return nullptr;
    }
    return screenOf(m_nav->topDrill());
}

QWidget* _DrillHost::screenOf(const RetailDrillPage& page) const
{
    // This is the holder around the page, not the widget that build() returned. A page that has
    // not yet been on top during a rebuild has no entry, and value() then gives null.
    const QPointer<QWidget> screen = m_screens.value(page.identity());
    return screen.data();
}

void _DrillHost::rebuild()
{
    const QList<RetailDrillPage> pages = m_nav ? m_nav->drill() : QList<RetailDrillPage>();

    // Screens of pages no longer on the stack go; the others keep their state.
    QSet<const void*> onStack;
    for (const RetailDrillPage& page : pages) {
        onStack.insert(page.identity());
    }
    for (auto it = m_screens.begin(); it != m_screens.end();) {
        if (onStack.contains(it.key())) {
            ++it;
            continue;
        }
        // Deletion waits for the event loop, since a widget inside this screen may have started
        // the change. If the screen is already gone the QPointer is null and only the entry is
        // erased.
        if (it.value()) {
            m_pages->removeWidget(it.value());
            it.value()->deleteLater();
        }
        it = m_screens.erase(it);
    }

    m_bar->setVisible(!pages.isEmpty());
    if (!pages.isEmpty()) {
        // Only the top page is built. If two pages are open when the host is made, the lower one
        // gets its screen once the upper one is popped.
        const RetailDrillPage& top = pages.last();
        QPointer<QWidget>& slot = m_screens[top.identity()];
        if (!slot) {
            // Each page is held in a holder of its own, named by its place in the stack, with
            // the page's view places attached.
            auto* holder = new QWidget(m_pages);
            holder->setObjectName(QStringLiteral("drill-%1-%2").arg(pages.size()).arg(top.title()));
            RPageStorage::attachShared(holder, _drillPlaces().bucketFor(top));
            auto* holderLayout = new QVBoxLayout(holder);
            holderLayout->setContentsMargins(0, 0, 0, 0);
            // A null result leaves an empty holder, which still fills the slot, so later rebuilds
            // do not call build() again while the page stays open.
            if (QWidget* screen = top.build()) {
                holderLayout->addWidget(screen);
            }
            m_pages->addWidget(holder);
            slot = holder;
        }
        m_pages->setCurrentWidget(slot);
    }
    rebuildCrumbs();
}

void _DrillHost::rebuildCrumbs()
{
    // The old row may hold the crumb whose click got us here: it goes once that click is over.
    m_crumbs.clear();
    if (m_crumbRow) {
        // takeWidget hands the row back to us. Without it the next setWidget would delete the old
        // row at once, while its crumb may still be handling the click.
        m_crumbScroll->takeWidget();
        m_crumbRow->hide();
        m_crumbRow->deleteLater();
        m_crumbRow = nullptr;
    }
    if (!m_nav || !m_nav->isDrilledIn()) {
        return;
    }
    m_crumbRow = new QWidget;
    m_crumbLayout = new QHBoxLayout(m_crumbRow);
    m_crumbLayout->setContentsMargins(0, 0, 0, 0);
    m_crumbLayout->setSpacing(4);

    QPointer<RetailNavState> nav = m_nav;
    // The first crumb stands for the sub-tab beneath the stack. The actions hold a QPointer, so a
    // tap after the state has gone does nothing.
    m_crumbs << _crumb(
        m_nav->subTab().label(),
        [nav] {
            if (nav) {
                nav->popAllDrill();
            }
        },
        false, m_crumbRow);
    m_crumbLayout->addWidget(m_crumbs.last());

    const QList<RetailDrillPage> pages = m_nav->drill();
    for (int i = 0; i < pages.size(); ++i) {
        auto* separator = new QLabel(QStringLiteral("\u25B8"), m_crumbRow);
        separator->setObjectName(QStringLiteral("DrillCrumbSeparator"));
        m_crumbLayout->addWidget(separator);
        // With three pages open, indexes 0 and 1 get an action and 2 does not. Together with the
        // sub-tab's crumb that makes four: three to tap and a bold one for the present page.
        // popDrillTo receives the index counted from the bottom of the stack.
        const bool last = i == pages.size() - 1;
        std::function<void()> onTap;
        if (!last) {
            onTap = [nav, i] {
                if (nav) {
                    nav->popDrillTo(i);
                }
            };
        }
        m_crumbs << _crumb(pages.at(i).title(), std::move(onTap), last, m_crumbRow);
        m_crumbLayout->addWidget(m_crumbs.last());
    }
    m_crumbLayout->addStretch(1);
    // The scroll area takes ownership of the row. The jump below uses the range known now; if
    // layout widens the row later, the rangeChanged handler from the constructor repeats it.
    m_crumbScroll->setWidget(m_crumbRow);
    m_crumbScroll->horizontalScrollBar()->setValue(m_crumbScroll->horizontalScrollBar()->maximum());
}

// ---------------------------------------------------------------------------------------------
// Close on drill

namespace {

// The window stands aside for the page it drilled to: it is minimised and comes back when that
// page steps back below its present depth.
void closeOnDrillStandAside(QWidget* self)
{
    RWindows::stepAside(self);
}

} // namespace

// An empty action is replaced by the default one, so onNavChanged() can call m_standAside without
// testing it.
_CloseOnDrill::_CloseOnDrill(RetailNavState* nav, QWidget* content, QWidget* parent,
                             StandAside standAside)
    : QWidget(parent), m_nav(nav), m_content(content),
      m_standAside(standAside ? std::move(standAside) : StandAside(closeOnDrillStandAside))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (content) {
        layout->addWidget(content);
    }
    if (m_nav) {
        // The baseline is taken once and not moved afterwards. A window opened at depth 1 stands
        // aside at depth 2, but stays when the user steps back to 1 or 0 in the same place.
        m_depth = static_cast<int>(m_nav->drill().size());
        m_place = RetailNavState::Place{m_nav->module(), m_nav->subTabId()};
        connect(m_nav, &RetailNavState::changed, this, &_CloseOnDrill::onNavChanged);
    }
}

void _CloseOnDrill::onNavChanged()
{
    if (!m_nav) {
        return;
    }
    // While the user remains deeper or elsewhere, each further changed signal calls the action
    // again, so it has to accept repeated calls.
    const bool deeper = m_nav->drill().size() > m_depth;
    const bool moved = !(RetailNavState::Place{m_nav->module(), m_nav->subTabId()} == m_place);
    if (!deeper && !moved) {
        return;
    }
    m_standAside(this);
}

// ---------------------------------------------------------------------------------------------
// Access keys, new-document targets, Amazon health

QHash<QString, QChar> subTabAccessKeys(const QList<RetailSubTab>& visibleSubTabs)
{
    // S and A belong to Save and Save-and-new.
    QSet<QChar> taken{QLatin1Char('S'), QLatin1Char('A')};
    QHash<QString, QChar> keys;
    // Tabs are served in bar order, each taking the first free letter of its label. "Sales orders"
    // skips S and A and gets L; a following "Labels" finds L and A taken and gets B. A label with
    // no free letter from A to Z gets no entry, so callers must expect a missing key.
    for (const RetailSubTab& tab : visibleSubTabs) {
        const QString label = tab.label().toUpper();
        for (const QChar c : label) {
            if (c >= QLatin1Char('A') && c <= QLatin1Char('Z') && !taken.contains(c)) {
                keys.insert(tab.id, c);
                taken.insert(c);
                break;
            }
        }
    }
    return keys;
}

std::optional<RetailNewDocumentTarget> newDocumentFor(RetailModule module, const QString& subTabId,
                                                      bool writingQuotation)
{
    const auto editor = [](const char* opens, bool quotation = false) {
        return RetailNewDocumentTarget{true, quotation, QString::fromLatin1(opens)};
    };
    const auto screen = [](const char* opens) {
        return RetailNewDocumentTarget{false, false, QString::fromLatin1(opens)};
    };
    const auto is = [&](const char* id) { return subTabId == QLatin1String(id); };
    switch (module) {
    case RetailModule::purchases:
        // The specific sub-tabs are tested first and the last return covers the rest: "expenses"
        // leads to "new_expense", while "purchase_returns" falls through to "new_purchase".
        if (is("purchase_orders") || is("new_po")) {
            return editor("new_po");
        }
        if (is("expenses") || is("new_expense")) {
            return editor("new_expense");
        }
        return editor("new_purchase");
    case RetailModule::sales:
        if (is("sales_orders") || is("new_sales_order")) {
            return editor("new_sales_order");
        }
        if (is("new_estimate") || is("quotations")) {
            return editor("new_estimate", true);
        }
        // writingQuotation counts on this sub-tab only; from "invoices" the target has quotation
        // false whatever the flag says.
        if (is("new_invoice")) {
            return editor("new_invoice", writingQuotation);
        }
        return editor("new_invoice");
    case RetailModule::transfers:
        return editor("new_transfer");
    case RetailModule::contacts:
        return screen("customers");
    case RetailModule::inventory:
        return screen("products");
    case RetailModule::payments:
        return screen("receive_payment");
    default:
        return std::nullopt;
    }
}

bool amazonIsConnected(bool ok, const QJsonObject& data)
{
    // A missing key gives an undefined value. Like the number 1 or the text "true" it is not a
    // boolean, so it reads as not connected.
    const QJsonValue connected = data.value(QStringLiteral("connected"));
    return ok && connected.isBool() && connected.toBool();
}
