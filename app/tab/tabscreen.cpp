/*
 * Builds the tablet register page and draws it from the RegisterController's state. The
 * constructor connects the widgets' signals to controller calls or to the register_seams hooks,
 * then starts the controller; state changes come back through a callback that queues one rebuild
 * for the next event-loop turn. rebuild() chooses the visible pages, fills the product model and
 * ends by laying out the body and re-reading the panel's figures. The rail, product section and
 * cart have no layout of their own: layoutBody() places them from the window's width, also on
 * plain resizes.
 */
#include "tab/tabscreen.h"

#include "diagnostics/safe_run.h"
#include "models/app_state.h"
#include "drawer/main_drawer.h"
#include "tab/category_rail.h"
#include "tab/classic_cart_panel.h"
#include "ui_widgets/pos_menu_chips.h"
#include "tab/product_grid.h"
#include "tab/qsr_compact_cart.h"
#include "tab/qsr_layout_editor.h"
#include "tab/qsr_product_body.h"
#include "utils/app_mode.h"
#include "widgets/onboarding_coach.h"
#include "tab/register_controller.h"
#include "tab/register_seams.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/app_bar_widget.h"
#include "utils/retail_pos.h"

#include <QLabel>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {
constexpr int kSectionMargin = 16;

// Takes the shared pointer by value, so the coroutine's frame keeps the controller alive across
// all three awaits, even when the page is gone. Each step starts after the one before it has
// finished.
QCoro::Task<void> refreshPanelFigures(std::shared_ptr<RegisterController> c)
{
    co_await c->showKOTFunction();
    co_await c->hasCashPermission();
    co_await c->getPaymentAmount();
}
} // namespace

// With categories "Drinks" and "Food", index 1 gives "Products - Food". An index outside the list
// gives plain "Products", while a selected category with a null name gives "Products - " with
// nothing after it.
QString TabScreen::productTitleFor(const RegisterState& s)
{
    if (!s.categories.isEmpty() && s.selectedCategoryIndex >= 0 &&
        s.selectedCategoryIndex < s.categories.size()) {
        const QVariant name = s.categories.at(s.selectedCategoryIndex).value(QStringLiteral("name"));
        return QStringLiteral("Products - ") + (name.isNull() ? QString() : name.toString());
    }
    return QStringLiteral("Products");
}

bool TabScreen::qsrCoachEnabled() const
{
    return m_controller->state().isQsrMode && windowWidth() >= app_mode::kQsrMinWidth;
}

void TabScreen::showQsrCoachMarks()
{
    // A page kept behind another tab is not visible, so no marks are drawn for it.
    if (!isVisible() || !qsrCoachEnabled()) {
        return;
    }
    register_seams::hooks().showCoach(this, qsr_layout_editor::coachSteps(this));
}

QWidget* TabScreen::coachTarget(QWidget* part, const QString& key, bool enabled)
{
    // Setting an invalid QVariant removes a dynamic property, so a part that is not enabled
    // carries no key at all rather than an empty one.
    part->setProperty("coachKey", enabled ? QVariant(key) : QVariant());
    return part;
}

// Several initializers take an earlier member as their parent. Members are initialized in the
// order the class declares them, not in the order written here, so a parent has to be declared
// before its children.
TabScreen::TabScreen(QWidget* parent)
    : QWidget(parent)
    , m_controller(RegisterController::create())
    , m_bodyStack(new QStackedWidget(this))
    , m_progress(new QProgressBar(this))
    , m_body(new QWidget(this))
    , m_rail(new CategoryRail(m_body))
    , m_section(new QWidget(m_body))
    , m_title(new QLabel(m_section))
    , m_searchSlot(new QWidget(m_section))
    , m_productStack(new QStackedWidget(m_section))
    , m_grid(new ProductGridView(m_productStack))
    , m_empty(buildEmptyState(m_productStack))
    , m_classicPanel(new ClassicCartPanel(m_body))
{
    setObjectName(QStringLiteral("TabScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    std::weak_ptr<RegisterController> weakMenu = m_controller;
    m_bar = AppBarWidget::homeBar(
        [this] {
            // The bar is built before the drawer, so the drawer is looked up at the tap and not
            // captured here.
            if (m_drawer) {
                m_drawer->open();
            }
        },
        {}, this);
    layout->addWidget(m_bar);
    m_drawer = new MainDrawer(this, [weakMenu] {
        if (auto c = weakMenu.lock()) {
            diagnostics::safeRun([c] { return c->fetch(); });
        }
    });
    layout->addWidget(m_bodyStack, 1);
    // An empty range makes the bar a busy indicator without a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setMaximumWidth(200);
    auto* progressPage = new QWidget(this);
    auto* progressLayout = new QVBoxLayout(progressPage);
    progressLayout->addWidget(m_progress, 0, Qt::AlignCenter);
    // The order of these two pages is fixed: rebuild() and showsProgress() take index 0 as the
    // progress and index 1 as the body.
    m_bodyStack->addWidget(progressPage);
    m_bodyStack->addWidget(m_body);

    auto* sectionLayout = new QVBoxLayout(m_section);
    sectionLayout->setContentsMargins(kSectionMargin, kSectionMargin, kSectionMargin, kSectionMargin);
    sectionLayout->setSpacing(0);
    m_title->setObjectName(QStringLiteral("productSectionTitle"));
    m_title->setFont(kitFont(QString(), 18, 700));
    sectionLayout->addWidget(m_title);
    sectionLayout->addSpacing(16);
    m_searchSlot->setObjectName(QStringLiteral("searchBarSlot"));
    auto* slotLayout = new QVBoxLayout(m_searchSlot);
    slotLayout->setContentsMargins(0, 0, 0, 16);
    sectionLayout->addWidget(m_searchSlot);
    m_productStack->addWidget(m_grid);
    m_productStack->addWidget(m_empty);
    sectionLayout->addWidget(m_productStack, 1);
    m_classicPanel->raise();

    // The handlers hold the controller weakly, so a connection does not prolong its life. Once
    // locked, the strong copy goes into the started task.
    std::weak_ptr<RegisterController> weak = m_controller;
    // The hook may answer null; the slot then stays empty.
    if (QWidget* search = register_seams::hooks().searchBar(m_controller, m_searchSlot)) {
        slotLayout->addWidget(search);
    }
    connect(m_rail, &CategoryRail::categoryTapped, this, [weak](int index) {
        if (auto c = weak.lock()) {
            diagnostics::safeRun([c, index] { return c->handleCategorySelection(index); });
        }
    });
    connect(m_rail, &CategoryRail::categoryLongPressed, this, &TabScreen::onCategoryLongPress);
    connect(m_grid, &ProductGridView::pulled, this, [weak] {
        if (auto c = weak.lock()) {
            diagnostics::safeRun([c] { return c->fetch(); });
        }
    });
    connect(m_grid, &ProductGridView::productTapped, this, [this](int row) {
        register_seams::hooks().productTapped(m_controller, this, row);
    });
    // Makes one handler per action name. The name is copied into the handler, which lives on after
    // this call returns.
    const auto action = [this](const QString& name) {
        return [this, name] { register_seams::hooks().classicAction(m_controller, this, name); };
    };
    if (register_seams::hooks().classicLineRow) {
        m_classicPanel->setRowBuilder([this](int index, QWidget* parent) {
            return register_seams::hooks().classicLineRow(m_controller, this, index, parent);
        });
    }
    connect(m_classicPanel, &ClassicCartPanel::holdPressed, this, action(QStringLiteral("HOLD")));
    connect(m_classicPanel, &ClassicCartPanel::kotPressed, this, action(QStringLiteral("KOT")));
    connect(m_classicPanel, &ClassicCartPanel::payPressed, this, action(QStringLiteral("PAY")));
    connect(m_classicPanel, &ClassicCartPanel::billPressed, this, action(QStringLiteral("BILL")));
    connect(m_classicPanel, &ClassicCartPanel::customerDoubleTapped, this,
            action(QStringLiteral("customer")));

    // The body's own size lays its parts out (it follows the page a turn later).
    m_body->installEventFilter(this);
    m_controller->setShown(true);
    m_controller->setScreen(this);
    // Set before startUp(), so that changes reported during the start already queue a redraw. The
    // direct rebuild() below draws the first state without waiting for the event loop.
    m_controller->setRebuild([this] { scheduleRebuild(); });
    m_controller->startUp();
    rebuild();
    // After the first frame, while the page is still there (a register tab kept behind another
    // tab counts: it still answers the app state's requests).
    QPointer<TabScreen> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self) {
            return;
        }
        auto c = self->m_controller;
        diagnostics::safeRun([c] { return c->afterFirstFrame(&AppState::instance()); });
    });
}

TabScreen::~TabScreen()
{
    // Told explicitly, because a running task may still hold a shared reference and keep the
    // controller alive after the page.
    m_controller->dispose();
}

PosMenuChips* TabScreen::menuChips() const
{
    return m_bar->menuChips();
}

bool TabScreen::showsProgress() const
{
    return m_bodyStack->currentIndex() == 0;
}

int TabScreen::windowWidth() const
{
    const QWidget* w = window();
    return w ? w->width() : width();
}

void TabScreen::scheduleRebuild()
{
    if (m_rebuildQueued) {
        return;
    }
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the redraw, so a change reported while rebuild() runs queues another turn
        // instead of being dropped. Three changes within one turn still give a single rebuild.
        m_rebuildQueued = false;
        rebuild();
    });
}

void TabScreen::rebuild()
{
    ++m_rebuilds;
    const RegisterState& s = m_controller->state();
    std::weak_ptr<RegisterController> weak = m_controller;
    m_bar->setPosMenus(s.posMenus, s.activeMenuId, [weak](qint64 id) {
        if (auto c = weak.lock()) {
            diagnostics::safeRun([c, id] { return c->switchMenu(id); });
        }
    });
    m_bodyStack->setCurrentIndex(s.isLoading ? 0 : 1);

    // The quick-service layout swaps the product body and the panel.
    if (s.isQsrMode != m_lastQsr || (s.isQsrMode && !m_qsrBody)) {
        m_lastQsr = s.isQsrMode;
        if (s.isQsrMode) {
            // Also reached while the mode is unchanged, if the quick-service body does not exist
            // yet.
            m_qsrBody = register_seams::hooks().qsrProductBody(m_controller, m_productStack);
            m_productStack->addWidget(m_qsrBody);
            m_qsrPanel = register_seams::hooks().qsrCartPanel(m_controller, m_body);
        } else {
            // Deleting at once nulls the guarded pointers, so the checks further down skip both
            // parts, and the next switch to quick service builds new ones.
            delete m_qsrBody.data();
            delete m_qsrPanel.data();
        }
    }
    const bool coach = qsrCoachEnabled();
    coachTarget(m_rail, QStringLiteral("coachCategory"), coach);
    coachTarget(m_section, QStringLiteral("coachProduct"), coach);
    coachTarget(m_searchSlot, QStringLiteral("coachSearch"), coach);
    m_title->setText(productTitleFor(s));
    // Hiding the slot also takes away its 16 pixel bottom margin, so the products move up to the
    // title's spacing.
    m_searchSlot->setVisible(!s.isQsrMode || s.qsrShowSearch);
    if (s.isQsrMode && m_qsrBody) {
        m_productStack->setCurrentWidget(m_qsrBody);
        if (auto* body = qobject_cast<QsrProductBody*>(m_qsrBody.data())) {
            body->refresh(windowWidth());
        }
    } else if (!s.products.isEmpty()) {
        m_productStack->setCurrentWidget(m_grid);
    } else {
        m_productStack->setCurrentWidget(m_empty);
    }
    ProductGridModel* model = m_grid->gridModel();
    // The model is refilled only on a difference in count, currency symbol or one of the four
    // fields below. If only the price in row 3 changed, the loop stops at i = 3 and the whole list
    // is set again. Any further field the grid draws must be compared here too, or a change to it
    // alone will not show.
    bool same = model->rowCount() == s.products.size() && model->currencySymbol() == s.currencySymbol;
    for (int i = 0; same && i < s.products.size(); ++i) {
        same = model->at(i).variationId == s.products.at(i).variationId &&
               model->at(i).name == s.products.at(i).name &&
               model->at(i).defaultSellPrice == s.products.at(i).defaultSellPrice &&
               model->at(i).imageUrl == s.products.at(i).imageUrl;
    }
    if (!same) {
        model->setProducts(s.products, s.currencySymbol);
    }
    m_classicPanel->setVisible(!s.isQsrMode);
    if (m_qsrPanel) {
        // A child added to a body already on screen stays hidden until it is shown, so a newly
        // built panel depends on this call.
        m_qsrPanel->setVisible(s.isQsrMode);
        if (auto* panel = qobject_cast<QsrCompactCart*>(m_qsrPanel.data())) {
            panel->refresh(windowWidth());
        }
    }
    m_classicPanel->present(s, retail_pos::isRetailPos(this, false));
    layoutBody();
    // The panel re-reads its two flags and the amount; unchanged values ask for no rebuild.
    auto c = m_controller;
    diagnostics::safeRun([c] { return refreshPanelFigures(c); });
}

bool TabScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_body && event->type() == QEvent::Resize) {
        layoutBody();
    }
    // The resize is only observed; the body still receives it.
    return QWidget::eventFilter(watched, event);
}

void TabScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutBody();
}

// With window and body both 1280 wide, the rail takes 237, the panel 422 and the section the
// remaining 621. With the cart on the right, the rail starts at 0, the section at 237 and the
// panel at 858; with it on the left, the panel starts at 0, the section at 422 and the rail at
// 1043. The shares come from the window but the remainder from the body, so a body still narrower
// than both gives a section of width 0, not a negative one.
void TabScreen::layoutBody()
{
    const RegisterState& s = m_controller->state();
    const int w = windowWidth();
    const int bodyWidth = m_body->width();
    const int h = m_body->height();
    const int railWidth = static_cast<int>(w / 5.4);
    const int panelWidth = static_cast<int>(w * 0.33);
    const bool right = s.qsrCartPositionRight;
    const int sectionWidth = std::max(0, bodyWidth - railWidth - panelWidth);
    if (right) {
        m_rail->setGeometry(0, 0, railWidth, h);
        m_section->setGeometry(railWidth, 0, sectionWidth, h);
    } else {
        m_section->setGeometry(panelWidth, 0, sectionWidth, h);
        m_rail->setGeometry(panelWidth + sectionWidth, 0, railWidth, h);
    }
    // Leaves 8 pixels above and below: a body 700 high gives a panel of 684. Under 16 pixels the
    // height is held at 0.
    const QRect panel(right ? bodyWidth - panelWidth : 0, 8, panelWidth, std::max(0, h - 16));
    m_classicPanel->setGeometry(panel);
    if (m_qsrPanel) {
        m_qsrPanel->setGeometry(panel);
        m_qsrPanel->raise();
    }
    // Raised last, yet it does not cover the quick-service panel in the same place, because
    // rebuild() hides it in that mode.
    m_classicPanel->raise();
    m_grid->setWindowWidth(w);
    if (auto* body = qobject_cast<QsrProductBody*>(m_qsrBody.data())) {
        // Repeated from rebuild(), since a resize reaches this method without a rebuild.
        body->refresh(w);
    }
    CategoryRail::Input in;
    in.categories = s.categories;
    in.selectedIndex = s.selectedCategoryIndex;
    in.qsr = s.isQsrMode;
    in.qsrCategoryCount = s.qsrCategoryCount;
    in.qsrCategoryColumns = s.qsrCategoryColumns;
    in.qsrCategoryCaps = s.qsrCategoryCaps;
    // The rail's size goes in with its data, so a resize alone must send the full input again.
    in.height = h;
    in.width = railWidth;
    m_rail->setInput(in);
}

void TabScreen::onCategoryLongPress(int index)
{
    auto c = m_controller;
    // The page may be destroyed while the task waits; the guarded pointer then reads null. The
    // label size is read up front, so the task does not need the rail later.
    QPointer<QWidget> self(this);
    const double automatic = m_rail->automaticLabelSize();
    diagnostics::safeRun(
        [c, self, index, automatic] { return c->longPressCategory(self, index, automatic); });
}
