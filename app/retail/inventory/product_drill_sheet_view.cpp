// The item 360 sheet as drawn: the action column on the left and the figures, stock, cards and
// sales trend on the right, all from `_ProductDrillSheetState`; and the column's actions.
#include "Local_db/local_db.h"
#include "diagnostics/safe_run.h"
#include "retail/inventory/catalogue_page_open.h"
#include "retail/inventory/item_accounts_section.h"
#include "retail/inventory/item_active.h"
#include "retail/inventory/lot_trace_sheet.h"
#include "retail/inventory/product_drill_parts.h"
#include "retail/inventory/product_drill_sheet.h"
#include "retail/nav/plain_target_page.h"
#include "retail/qb/custom_fields_qb_page.h"
#include "retail/retail_page_windows.h"
#include "retail/services/books_access.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "retail/windows/r_window_manager.h"
#include "retail/windows/r_windows.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/overlay_layer.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace {

// Red marks an alert tile, a stock quantity not above 0, an expired batch and an FBA pool with
// nothing to fulfil. Amber marks stale stock, a batch close to expiry and an unfulfillable count
// of 1 or more. Green is for fulfillable FBA stock and the notice after a delete; the two greys
// serve headings, hints and secondary text.
const QColor kSheetRed(0xC2, 0x2F, 0x2F);
const QColor kSheetAmber(0xB4, 0x53, 0x09);
const QColor kSheetGreen(0x0B, 0x8A, 0x5C);
const QColor kSheetGrey(0x98, 0xA0, 0xB8);
const QColor kSheetQuiet(0x6B, 0x74, 0x90);

// Makes the text labels of the sheet, so size, weight and colour are decided in one place. `name`
// becomes the object name, by which a figure can be found in the widget tree; left empty, the
// label stays unnamed.
QLabel* sheetLabel(const QString& text, const QColor& colour, int px = 13, bool bold = false,
                   const QString& name = QString())
{
    auto* label = new QLabel(text);
    // Product, supplier and location names come from data. Plain text stops Qt from guessing that
    // a name such as "<b>Tea</b>" is rich text and swallowing its tags.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setStyleSheet(QStringLiteral("color:%1;font-size:%2px;%3")
                             .arg(colour.name())
                             .arg(px)
                             .arg(bold ? QStringLiteral("font-weight:700;") : QString()));
    if (!name.isEmpty()) {
        label->setObjectName(name);
    }
    return label;
}

// Stacks label, value and optional sub-line in a bordered frame. The untouched label is also kept
// in the `tileLabel` property, because the drawn one is upper-cased and the frames share one
// object name.
QWidget* sheetTile(const Product360Tile& tile)
{
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("p360-tile"));
    frame->setProperty("tileLabel", tile.label);
    // The id selector keeps the border on the frame itself. QLabel is a QFrame too, so a bare
    // `QFrame{...}` rule would draw a border around the label, value and sub-line inside as well.
    frame->setStyleSheet(QStringLiteral("QFrame#p360-tile{border:1px solid %1;border-radius:8px;}")
                             .arg(r_kit::line().name()));
    auto* col = new QVBoxLayout(frame);
    col->setContentsMargins(10, 8, 10, 8);
    col->setSpacing(2);
    col->addWidget(sheetLabel(tile.label.toUpper(), kSheetGrey, 11, true));
    col->addWidget(sheetLabel(tile.value, tile.alert ? kSheetRed : r_kit::mainText(), 20, true,
                              QStringLiteral("p360-tile-value")));
    if (tile.sub) {
        col->addWidget(
            sheetLabel(*tile.sub, kSheetGrey, 11, false, QStringLiteral("p360-tile-sub")));
    }
    return frame;
}

// Equal stretch gives the tiles the same share of the width however long their values are, so a
// row of four has quarters and a row of three has thirds.
QWidget* tileRow(const QList<Product360Tile>& tiles)
{
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    for (const Product360Tile& t : tiles) {
        h->addWidget(sheetTile(t), 1);
    }
    return row;
}

// The frame of the cards: the scan background, a light border, rounded corners and a heading.
QFrame* sectionBox(const QString& heading, const QString& name, QVBoxLayout** body,
                   const QString& trailing = QString())
{
    // The name serves twice, as object name and as style selector, so two boxes of one sheet need
    // different names and a name must be a valid selector id. The caller gets the column back
    // through `body` with the heading already in it, and what it adds lands below.
    auto* box = new QFrame;
    box->setObjectName(name);
    box->setStyleSheet(QStringLiteral("QFrame#%1{background:%2;border:1px solid %3;"
                                      "border-radius:8px;}")
                           .arg(name, RetailTheme::scanBg().name(), r_kit::line().name()));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(12, 10, 12, 10);
    col->setSpacing(4);
    auto* head = new QHBoxLayout;
    head->addWidget(sheetLabel(heading, kSheetQuiet, 11, true));
    head->addStretch(1);
    if (!trailing.isEmpty()) {
        head->addWidget(sheetLabel(trailing, kSheetQuiet, 11));
    }
    col->addLayout(head);
    *body = col;
    return box;
}

// Puts two widgets on one line, the right one pushed to the edge because the left one takes the
// spare width. The row's layout makes both its children, so the caller no longer owns them.
QWidget* twoEnds(QWidget* left, QWidget* right)
{
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(left, 1);
    h->addWidget(right);
    return row;
}

// A bar of the 30-day trend, drawn bottom-aligned in a 46-point row.
QWidget* trendBar(double value, double max, const QDate& day)
{
    auto* cell = new QWidget;
    cell->setObjectName(QStringLiteral("p360-bar"));
    cell->setFixedHeight(46);
    auto* col = new QVBoxLayout(cell);
    col->setContentsMargins(0, 0, 0, 0);
    col->addStretch(1);
    auto* bar = new QFrame;
    // A sale gets 6 points plus its share of 40, so a tiny day still stands out from an empty one.
    // With max 200, a value of 100 gives 100 * 40 / 200 + 6 = 26, the best day gives 46, the
    // cell's full height, and 1 gives 6. Zero or a negative day gets a flat 2. `max` must be above
    // 0; _salesTrendCard sees to that.
    const int h = value > 0 ? std::clamp(int(value * 40.0 / max + 6), 2, 46) : 2;
    bar->setFixedHeight(h);
    QColor fill = RetailTheme::primary();
    fill.setAlphaF(0.75);
    // HexArgb writes the alpha into the colour; the plain name() would drop it and paint the bar
    // fully opaque.
    bar->setStyleSheet(
        QStringLiteral("background:%1;border-radius:2px;")
            .arg(value > 0 ? fill.name(QColor::HexArgb) : QStringLiteral("#E4E7F0")));
    // The English locale fixes the month names, so the tip does not change with the language of
    // the computer.
    cell->setToolTip(QLocale(QLocale::English).toString(day, QStringLiteral("MMM d")) +
                     QStringLiteral(" — ") + RetailFmt::money(value));
    // The computed height is kept as a property, so it can be read from the cell without looking
    // into its layout.
    cell->setProperty("barHeight", h);
    col->addWidget(bar);
    return cell;
}

} // namespace

// Asks for the "edit" action on the "products" tab of the inventory module; editing, deleting and
// custom fields wait for this answer first. The context comes as a QPointer because the sheet may
// close while the question is open, so a caller must check its own pointer again after the await,
// even when the answer is yes.
QCoro::Task<bool> mayEditProducts(QPointer<QWidget> context)
{
    // Named locals live in the coroutine frame, so the two texts last as long as the awaited call,
    // however long it is suspended.
    const QString subTab = QStringLiteral("products");
    const QString action = QStringLiteral("edit");
    const bool allowed = co_await BooksAccess::instance().ensureAction(
        context, RetailModule::inventory, subTab, action);
    co_return allowed;
}

// The state is a QObject child of the sheet and dies with it. The order matters: `changed` is
// connected before the loads start, so a result that lands at once still redraws, and the rebuild
// at the end draws the first picture with its loading placeholders.
ProductDrillSheetView::ProductDrillSheetView(ProductDrillSheet sheet, QWidget* parent)
    : QWidget(parent), m_state(new _ProductDrillSheetState(std::move(sheet), this))
{
    setObjectName(QStringLiteral("ProductDrillSheet"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    connect(m_state, &_ProductDrillSheetState::changed, this, &ProductDrillSheetView::rebuild);
    m_state->initState();
    rebuild();
}

// The state is a child and is destroyed after this body has run, so its pointer is still valid
// here. The stock service can outlive the sheet; a listener left in it would point at a deleted
// state.
ProductDrillSheetView::~ProductDrillSheetView()
{
    m_state->stockService->removeListener(m_state);
}

// Runs on each `changed` signal and draws the whole content anew instead of patching single
// widgets, so the body methods need to handle just one case: building from the current state.
// Anything that must last from one drawing to the next belongs in the state or in a member, not in
// a child widget.
void ProductDrillSheetView::rebuild()
{
    if (m_content) {
        if (auto* scroll = m_content->findChild<QScrollArea*>(QStringLiteral("p360-actions"))) {
            m_actionScroll = scroll->verticalScrollBar()->value();
        }
        // The old content is still in the layout until the event loop deletes it; hidden, it takes
        // no room beside the new one. Deleting it on the spot could destroy a button whose click
        // is still being handled, since an action can end in `changed` and so in this method.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = _withActionColumn(body());
    layout()->addWidget(m_content);
    // A child added to a shown sheet stays hidden until told otherwise.
    m_content->show();
}

// Builds the fixed column of actions and sets the given body beside it. Which rows appear depends
// on the state at this moment, so a fact that loads later, such as the active flag, brings its row
// with the next rebuild.
QWidget* ProductDrillSheetView::_withActionColumn(QWidget* bodyWidget)
{
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* column = new QFrame;
    column->setObjectName(QStringLiteral("p360-action-column"));
    column->setFixedWidth(196);
    column->setStyleSheet(QStringLiteral("QFrame#p360-action-column{background:%1;"
                                         "border-right:1px solid %2;}")
                              .arg(RetailTheme::head().name(), r_kit::line().name()));
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(8, 10, 8, 8);
    columnLayout->setSpacing(2);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("p360-actions"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rows = new QWidget;
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);

    // The letter spacing is appended to the style sheetLabel made, because setting a new sheet
    // would replace its colour and size.
    const auto group = [&](const QString& title) {
        QLabel* heading = sheetLabel(title.toUpper(), kSheetQuiet, 11, true);
        heading->setStyleSheet(heading->styleSheet() + QStringLiteral("letter-spacing:1px;"));
        heading->setContentsMargins(6, 10, 0, 4);
        rowsLayout->addWidget(heading);
    };
    // Adds one button to the layout it is told, which lets Close use the same look outside the
    // scrolled rows. The object name is built from the visible label, for example
    // "p360-action-Edit Item", so rewording a label also renames the button.
    const auto actionRow = [&](QVBoxLayout* into, const QString& label, const QString& icon,
                               std::function<void()> act) {
        auto* button = new QPushButton(asset_icons::icon(icon, RetailTheme::primary(), 17), label);
        button->setObjectName(QStringLiteral("p360-action-") + label);
        button->setFlat(true);
        button->setFixedHeight(36);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton{text-align:left;font-weight:700;"
                                             "padding-left:6px;color:%1;}")
                                  .arg(r_kit::mainText().name()));
        // With `this` as context, Qt drops the connection when the sheet is destroyed. `act` is
        // captured by value since the local it came from is gone by the time of a click.
        connect(button, &QPushButton::clicked, this, [act] { diagnostics::safeCall(act); });
        into->addWidget(button);
    };

    QPointer<ProductDrillSheetView> self(this);
    const ProductDrillSheet& s = m_state->sheet;
    // The item actions work on a product, while the sheet is opened for a variation. Without a
    // product id there is nothing for them to act on, so the whole group is left out.
    if (s.productId) {
        group(QStringLiteral("Item"));
        actionRow(rowsLayout, QStringLiteral("Edit Item"), QStringLiteral("edit"),
                  [self] { diagnostics::safeRun([self] { return self->_editProduct(); }); });
        actionRow(rowsLayout, QStringLiteral("Delete"), QStringLiteral("delete"),
                  [self] { diagnostics::safeRun([self] { return self->_deleteProduct(); }); });
        // The flag stays empty until it is known. Until then no row is shown, because its label
        // and its effect depend on which way the switch would go.
        if (m_state->inactive) {
            const bool isInactive = *m_state->inactive;
            actionRow(rowsLayout,
                      isInactive ? QStringLiteral("Make Active") : QStringLiteral("Make Inactive"),
                      isInactive ? QStringLiteral("check_circle")
                                 : QStringLiteral("do_not_disturb"),
                      [self] { diagnostics::safeRun([self] { return self->_toggleActive(); }); });
        }
        // Name and id are copied into the action, so the accounts view gets plain values and does
        // not have to reach back into the sheet's state on a click.
        const QString name = s.displayName;
        const qint64 productId = *s.productId;
        actionRow(rowsLayout, QStringLiteral("Accounts…"), QStringLiteral("pie_chart"),
                  [self, name, productId] {
                      diagnostics::safeRun([self, name, productId] {
                          return item_accounts_section::showItemAccounts(self, name, productId);
                      });
                  });
        actionRow(rowsLayout, QStringLiteral("Custom Fields"), QStringLiteral("tune"),
                  [self] { diagnostics::safeRun([self] { return self->_customFields(); }); });
    }
    // The history pages open through the workspace's navigation, so a sheet opened without one, or
    // whose workspace has gone, offers no History group. Should the workspace go after this
    // drawing, _openBehind checks again.
    if (s.nav) {
        group(QStringLiteral("History"));
        actionRow(rowsLayout, QStringLiteral("Sales history"), QStringLiteral("ticket"),
                  [self] { self->_openHistory(false); });
        actionRow(rowsLayout, QStringLiteral("Purchase history"), QStringLiteral("truck"),
                  [self] { self->_openHistory(true); });
        actionRow(rowsLayout, QStringLiteral("Item ledger"), QStringLiteral("height"),
                  [self] { self->_openItemLedger(); });
    }
    rowsLayout->addStretch(1);
    scroll->setWidget(rows);
    scroll->verticalScrollBar()->setValue(m_actionScroll);
    columnLayout->addWidget(scroll, 1);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color:%1;").arg(r_kit::line().name()));
    columnLayout->addWidget(divider);
    // Close goes into the column itself, below the scroll area, so it stays in view however long
    // the list of actions is.
    actionRow(columnLayout, QStringLiteral("Close"), QStringLiteral("close"), [self] {
        if (self) {
            RWindows::close(self);
        }
    });

    row->addWidget(column);
    row->addWidget(bodyWidget, 1);
    return content;
}

// Lays out the right side: the category pill on top, the scrolled sections in the middle and the
// status line at the foot. Pill and status line are outside the scroll area and stay visible while
// the sections move.
QWidget* ProductDrillSheetView::body()
{
    auto* bodyWidget = new QWidget;
    auto* col = new QVBoxLayout(bodyWidget);
    col->setContentsMargins(16, 12, 16, 10);
    col->setSpacing(8);
    auto* pillRow = new QHBoxLayout;
    pillRow->addWidget(new RStatusPill(m_state->sheet.category, RPillKind::info));
    pillRow->addStretch(1);
    col->addLayout(pillRow);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget;
    auto* v = new QVBoxLayout(inner);
    v->setContentsMargins(0, 0, 4, 0);
    v->setSpacing(10);
    v->addWidget(tileRow(m_state->firstKpiRow()));
    v->addWidget(tileRow(m_state->_kpiBand2()));
    v->addWidget(stockSection());
    // _fbaSection dereferences this record without a check, so the test has to stay in front of
    // the call.
    if (m_state->_fba()) {
        v->addWidget(_fbaSection());
    }
    auto* pair = new QHBoxLayout;
    pair->setSpacing(10);
    // Aligned to the top, each card keeps its own height; otherwise the shorter one would be
    // stretched to match its neighbour.
    pair->addWidget(_lastPurchaseCard(), 1, Qt::AlignTop);
    pair->addWidget(_priceLevelsCard(), 1, Qt::AlignTop);
    v->addLayout(pair);
    // The batch card depends on the business having lot numbers or expiry dates switched on, not
    // on whether batches were found; an item without any still gets the card with its empty text.
    if (m_state->lotsShown) {
        v->addWidget(_lotsCard());
    }
    v->addWidget(_salesTrendCard());
    // Takes up the spare height when the sections are shorter than the view, so they stay packed
    // at the top.
    v->addStretch(1);
    scroll->setWidget(inner);
    col->addWidget(scroll, 1);

    const auto [status, amber] = m_state->statusLine();
    QLabel* line = sheetLabel(status, amber ? kSheetAmber : kSheetQuiet, 12, false,
                              QStringLiteral("p360-status"));
    line->setWordWrap(false);
    col->addWidget(line);
    return bodyWidget;
}

// Draws one line for each row that keptRows returns, in that order, with the sheet's own location
// tinted and marked. The lines are buttons that lead to the stock card of that location.
QWidget* ProductDrillSheetView::stockSection()
{
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("p360-stock"));
    auto* col = new QVBoxLayout(section);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    const auto [trailing, stale] = m_state->stockTitleTrailing();
    col->addWidget(new RSectionTitle(QStringLiteral("Stock by location"),
                                     sheetLabel(trailing, stale ? kSheetAmber : kSheetQuiet, 11)));
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("p360-stock-box"));
    box->setStyleSheet(QStringLiteral("QFrame#p360-stock-box{border:1px solid %1;"
                                      "border-radius:8px;}")
                           .arg(r_kit::line().name()));
    auto* lines = new QVBoxLayout(box);
    lines->setContentsMargins(0, 4, 0, 4);
    lines->setSpacing(0);
    const QList<StockRow> rows = m_state->keptRows();
    if (rows.isEmpty()) {
        // An empty list has two meanings. Without a last refresh the service has not yet delivered
        // figures, so the text says loading; after one, the item really has no rows to show.
        const bool neverPolled = !m_state->stockService->lastRefresh();
        QLabel* empty = sheetLabel(neverPolled ? QStringLiteral("Loading live stock…")
                                               : QStringLiteral("No stock rows for this item yet."),
                                   kSheetQuiet);
        empty->setContentsMargins(12, 8, 12, 8);
        lines->addWidget(empty);
    }
    // Without navigation a click leads nowhere, as _openBehind returns at once, so the chevron
    // that promises a page is left out too. The line stays a button, which keeps the layout the
    // same.
    const bool drills = !m_state->sheet.nav.isNull();
    QPointer<ProductDrillSheetView> self(this);
    for (const StockRow& r : rows) {
        const bool here = r.locationId == m_state->sheet.locationId;
        const QString name = m_state->locationNames.value(r.locationId);
        auto* line = new QPushButton;
        line->setObjectName(QStringLiteral("p360-stock-line"));
        line->setFlat(true);
        line->setProperty("locationId", r.locationId);
        line->setMinimumHeight(34);
        line->setStyleSheet(here ? QStringLiteral("QPushButton{background:%1;border:none;}")
                                       .arg(RetailTheme::primary50().name())
                                 : QStringLiteral("QPushButton{border:none;}"));
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(12, 4, 12, 4);
        auto* icon = new QLabel;
        icon->setPixmap(asset_icons::icon(QStringLiteral("storage"),
                                          here ? RetailTheme::primary() : kSheetGrey, 16)
                            .pixmap(16, 16));
        h->addWidget(icon);
        h->addWidget(sheetLabel(name, r_kit::mainText()));
        if (here) {
            h->addWidget(sheetLabel(QStringLiteral("this till"), RetailTheme::primary(), 11, true));
        }
        h->addStretch(1);
        // Zero counts as out of stock here: a quantity of 0 or below is red, and 0.5 has the
        // normal colour.
        h->addWidget(sheetLabel(sheetQty(r.qty), r.qty > 0 ? r_kit::mainText() : kSheetRed, 13,
                                true, QStringLiteral("p360-stock-qty")));
        if (drills) {
            auto* chevron = new QLabel;
            chevron->setPixmap(
                asset_icons::icon(QStringLiteral("chevron_right"), kSheetGrey, 16).pixmap(16, 16));
            h->addWidget(chevron);
        }
        // Id and name are captured by value, because `r` belongs to a local list that is gone when
        // the click comes.
        const qint64 locationId = r.locationId;
        connect(line, &QPushButton::clicked, this, [self, locationId, name] {
            if (self) {
                self->_openStockCard(locationId, name);
            }
        });
        lines->addWidget(line);
    }
    col->addWidget(box);
    return section;
}

// Shows the item's Amazon stock as four figures and, for several marketplaces, a line for each. It
// must be called just when _fba() holds a record, as body() does.
QWidget* ProductDrillSheetView::_fbaSection()
{
    const QJsonObject fba = *m_state->_fba();
    auto* section = new QWidget;
    section->setObjectName(QStringLiteral("p360-fba"));
    auto* col = new QVBoxLayout(section);
    col->setContentsMargins(0, 0, 0, 0);
    const QString snapshot = sheetText(fba.value(QStringLiteral("snapshot_date")));
    col->addWidget(
        new RSectionTitle(QStringLiteral("Amazon FBA"),
                          sheetLabel(QStringLiteral("snapshot ") +
                                         (snapshot.isEmpty() ? QStringLiteral("—") : snapshot),
                                     kSheetQuiet, 11)));
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("p360-fba-box"));
    box->setStyleSheet(QStringLiteral("QFrame#p360-fba-box{border:1px solid %1;border-radius:8px;}")
                           .arg(r_kit::line().name()));
    auto* v = new QVBoxLayout(box);
    auto* figures = new QHBoxLayout;
    // The label doubles as the end of the object name, for example "p360-fba-Inbound", so the
    // labels have to differ from one another.
    const auto figure = [&](const QString& label, qint64 n, const QColor& colour) {
        auto* cell = new QVBoxLayout;
        cell->addWidget(sheetLabel(label, kSheetQuiet, 11));
        cell->addWidget(
            sheetLabel(QString::number(n), colour, 18, true, QStringLiteral("p360-fba-") + label));
        figures->addLayout(cell, 1);
    };
    const qint64 fulfillable = sheetCount(fba.value(QStringLiteral("fulfillable")));
    const qint64 unfulfillable = sheetCount(fba.value(QStringLiteral("unfulfillable")));
    figure(QStringLiteral("Fulfillable"), fulfillable, fulfillable > 0 ? kSheetGreen : kSheetRed);
    figure(QStringLiteral("Inbound"), sheetCount(fba.value(QStringLiteral("inbound"))),
           r_kit::mainText());
    figure(QStringLiteral("Reserved"), sheetCount(fba.value(QStringLiteral("reserved"))),
           r_kit::mainText());
    figure(QStringLiteral("Unfulfillable"), unfulfillable,
           unfulfillable >= 1 ? kSheetAmber : r_kit::mainText());
    v->addLayout(figures);
    const QJsonArray markets = fba.value(QStringLiteral("marketplaces")).toArray();
    // A single marketplace would just repeat the figures above. From two on, the lines can look
    // like amounts to add up, so the note that follows explains how they relate to the figures.
    if (markets.size() > 1) {
        for (const QJsonValue& m : markets) {
            const QJsonObject market = m.toObject();
            v->addWidget(twoEnds(
                sheetLabel(sheetText(market.value(QStringLiteral("marketplace"))),
                           r_kit::mainText()),
                sheetLabel(
                    QString::number(sheetCount(market.value(QStringLiteral("fulfillable")))) +
                        QStringLiteral(" fulfillable"),
                    r_kit::mainText(), 13, false, QStringLiteral("p360-fba-market"))));
        }
        QLabel* note = sheetLabel(QStringLiteral("One pool, reported by each storefront — the "
                                                 "figures above are the largest single reading, "
                                                 "never the sum."),
                                  kSheetQuiet, 11);
        note->setWordWrap(true);
        v->addWidget(note);
    }
    col->addWidget(box);
    return section;
}

// Shows price, quantity, date, reference and supplier of the last purchase. Loading is tested
// before absence, or the card would claim that there is no purchase while the answer is still on
// its way.
QWidget* ProductDrillSheetView::_lastPurchaseCard()
{
    QVBoxLayout* v = nullptr;
    QFrame* box =
        sectionBox(QStringLiteral("LAST PURCHASE"), QStringLiteral("p360-last-purchase"), &v);
    const std::optional<QJsonObject> lp = m_state->_lastPurchase();
    if (m_state->p360Loading) {
        v->addWidget(sheetLabel(QStringLiteral("…"), kSheetQuiet));
        return box;
    }
    if (!lp) {
        v->addWidget(sheetLabel(QStringLiteral("No purchase on record."), kSheetQuiet));
        return box;
    }
    // The masked text is the starting value and the price replaces it only with the right to see
    // costs. That right begins as false, so a cost is not shown for a moment before the answer is
    // there.
    QString figure = QStringLiteral("••••");
    if (m_state->canViewCost) {
        // The price with tax is preferred; when it is missing or 0, the price before tax stands
        // in. With 0 and 8.50 the card shows 8.50, with 10.20 and 8.50 it shows 10.20.
        const double inc = sheetNumber(lp->value(QStringLiteral("purchase_price_inc_tax")));
        figure = RetailFmt::money(
            inc > 0 ? inc : sheetNumber(lp->value(QStringLiteral("purchase_price"))));
    }
    auto* top = new QHBoxLayout;
    top->addWidget(
        sheetLabel(figure, r_kit::mainText(), 20, true, QStringLiteral("p360-lp-price")));
    top->addWidget(sheetLabel(QStringLiteral("× ") +
                                  sheetQty(sheetNumber(lp->value(QStringLiteral("quantity")))),
                              kSheetQuiet));
    top->addStretch(1);
    v->addLayout(top);
    const double landed = sheetNumber(lp->value(QStringLiteral("landed_cost")));
    // Landed cost is a cost figure too, so it needs the same right as the price. Amounts up to
    // 0.004 are less than half a cent and get no line, which also covers a remainder left by
    // rounding.
    if (m_state->canViewCost && landed > 0.004) {
        v->addWidget(sheetLabel(QStringLiteral("+ ") + RetailFmt::money(landed) +
                                    QStringLiteral(" landed cost a unit"),
                                kSheetQuiet, 12, false, QStringLiteral("p360-lp-landed")));
    }
    const std::optional<QDate> date = sheetDate(lp->value(QStringLiteral("transaction_date")));
    // A date that cannot be read becomes a dash, and the reference is still appended, so the line
    // may read "— · R12".
    QString when = date ? sheetLongDate(*date) : QStringLiteral("—");
    const QString ref = sheetText(lp->value(QStringLiteral("ref_no")));
    if (!ref.isEmpty()) {
        when += QStringLiteral(" · ") + ref;
    }
    v->addWidget(sheetLabel(when, kSheetQuiet, 12));
    const QString supplier = sheetText(lp->value(QStringLiteral("supplier")));
    if (!supplier.isEmpty()) {
        v->addWidget(sheetLabel(supplier, r_kit::bodyText(), 12));
    }
    return box;
}

// Lists the prices of the customer groups, one line each, from the `price_levels` array of the
// item's record. Loading is told apart from an empty list, because the empty text makes a
// statement about what customers pay.
QWidget* ProductDrillSheetView::_priceLevelsCard()
{
    QVBoxLayout* v = nullptr;
    QFrame* box =
        sectionBox(QStringLiteral("PRICE LEVELS"), QStringLiteral("p360-price-levels"), &v);
    if (m_state->p360Loading) {
        v->addWidget(sheetLabel(QStringLiteral("…"), kSheetQuiet));
        return box;
    }
    const QJsonValue levels =
        m_state->p360 ? m_state->p360->value(QStringLiteral("price_levels")) : QJsonValue();
    if (!levels.isArray() || levels.toArray().isEmpty()) {
        v->addWidget(
            sheetLabel(QStringLiteral("No group prices — everyone pays list."), kSheetQuiet));
        return box;
    }
    for (const QJsonValue& l : levels.toArray()) {
        // An entry that is not an object has neither group nor price and is passed over; one
        // without a group name is still listed, with a dash, since its price counts.
        if (!l.isObject()) {
            continue;
        }
        const QString group = sheetText(l.toObject().value(QStringLiteral("group_name")));
        v->addWidget(twoEnds(
            sheetLabel(group.isEmpty() ? QStringLiteral("—") : group, r_kit::mainText()),
            sheetLabel(
                RetailFmt::money(sheetNumber(l.toObject().value(QStringLiteral("price_inc_tax")))),
                r_kit::mainText(), 13, true)));
    }
    return box;
}

// Draws a line for each batch, coloured by its expiry, which opens the trace of that batch. The
// heading carries the number of batches once they are loaded and there is at least one.
QWidget* ProductDrillSheetView::_lotsCard()
{
    QVBoxLayout* v = nullptr;
    const QList<RetailLot>& lots = m_state->lots;
    const QString trailing =
        !m_state->lotsLoading && !lots.isEmpty()
            ? QString::number(lots.size()) + QStringLiteral(" batch(es) in stock")
            : QString();
    QFrame* box =
        sectionBox(QStringLiteral("BATCHES & EXPIRY"), QStringLiteral("p360-lots"), &v, trailing);
    if (m_state->lotsLoading) {
        v->addWidget(sheetLabel(QStringLiteral("…"), kSheetQuiet));
        return box;
    }
    if (lots.isEmpty()) {
        v->addWidget(sheetLabel(QStringLiteral("No tracked batches with stock for this item."),
                                kSheetQuiet));
        return box;
    }
    QPointer<ProductDrillSheetView> self(this);
    for (const RetailLot& lot : lots) {
        const bool expired = lot.isExpired();
        // Expired is asked first and wins over expiring soon, so a batch past its date is red even
        // if both tests should hold. The same tone colours the icon and the date.
        const QColor tone = expired ? kSheetRed : lot.expiringSoon() ? kSheetAmber : kSheetGrey;
        auto* line = new QPushButton;
        line->setObjectName(QStringLiteral("p360-lot"));
        line->setFlat(true);
        line->setMinimumHeight(32);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(4, 2, 4, 2);
        auto* icon = new QLabel;
        icon->setPixmap(asset_icons::icon(QStringLiteral("box"), tone, 16).pixmap(16, 16));
        h->addWidget(icon);
        QString title = QStringLiteral("Batch ") + lot.lotNumber();
        const QString where = sheetText(lot.raw().value(QStringLiteral("location_name")));
        if (!where.isEmpty()) {
            title += QStringLiteral(" · ") + where;
        }
        h->addWidget(
            sheetLabel(title, r_kit::mainText(), 13, false, QStringLiteral("p360-lot-title")), 1);
        // A batch without a readable expiry date simply has no date on its line; it is still
        // listed and can be opened.
        if (const std::optional<QDate> exp =
                sheetDate(lot.raw().value(QStringLiteral("exp_date")))) {
            h->addWidget(
                sheetLabel((expired ? QStringLiteral("expired ") : QStringLiteral("exp ")) +
                               sheetLongDate(*exp),
                           tone, 12, false, QStringLiteral("p360-lot-date")));
        }
        h->addWidget(sheetLabel(
            RetailFmt::qty(sheetNumber(lot.raw().value(QStringLiteral("qty_available")))),
            r_kit::mainText(), 13, true));
        auto* chevron = new QLabel;
        chevron->setPixmap(
            asset_icons::icon(QStringLiteral("chevron_right"), kSheetGrey, 16).pixmap(16, 16));
        h->addWidget(chevron);
        // The purchase line id is what the trace is looked up by. It is taken out now because the
        // list of lots may be replaced by a later load before the click.
        const qint64 lineId = lot.purchaseLineId();
        connect(line, &QPushButton::clicked, this, [self, lineId] {
            diagnostics::safeRun(
                [self, lineId] { return lot_trace_sheet::showLotTraceSheet(self, lineId); });
        });
        v->addWidget(line);
    }
    return box;
}

// Draws thirty bars, one for each day up to today, with revenue and invoice count in the heading.
// The heading comes from the 30-day totals and the bars from the daily rows, two separate parts of
// the record, so one can be there without the other.
QWidget* ProductDrillSheetView::_salesTrendCard()
{
    QVBoxLayout* v = nullptr;
    const std::optional<QJsonObject> sold = m_state->_sold30();
    QString trailing;
    if (sold) {
        trailing = RetailFmt::money(sheetNumber(sold->value(QStringLiteral("revenue")))) +
                   QStringLiteral(" · ") +
                   sheetQty(sheetNumber(sold->value(QStringLiteral("invoices")))) +
                   QStringLiteral(" invoice(s)");
    }
    QFrame* box = sectionBox(QStringLiteral("SALES — LAST 30 DAYS"), QStringLiteral("p360-trend"),
                             &v, trailing);
    if (m_state->p360Loading) {
        v->addWidget(sheetLabel(QStringLiteral("…"), kSheetQuiet));
        return box;
    }
    const QJsonValue daily =
        m_state->p360 ? m_state->p360->value(QStringLiteral("daily_30d")) : QJsonValue();
    // The date is read once and used for both the buckets and the bars' tips. Read twice, around
    // midnight, the two could differ and every bar would carry the wrong day.
    const QDate today = QDate::currentDate();
    const QList<double> buckets =
        product360SalesBuckets(daily.isArray() ? daily.toArray() : QJsonArray(), today);
    // Missing data and thirty empty days end in the same text. The test is for exactly 0, so a day
    // with a negative figure still brings up the chart.
    const bool none = !daily.isArray() ||
                      std::all_of(buckets.begin(), buckets.end(), [](double b) { return b == 0; });
    if (none) {
        v->addWidget(sheetLabel(QStringLiteral("No sales in the last 30 days."), kSheetQuiet));
        return box;
    }
    // The floor of 0.01 keeps the divisor in trendBar above 0, even when no day has a positive
    // figure. In the usual case the best day is larger and sets the scale: with days of 50 and 200
    // the maximum is 200.
    const double max = std::max(0.01, *std::max_element(buckets.begin(), buckets.end()));
    auto* bars = new QHBoxLayout;
    bars->setSpacing(2);
    for (int i = 0; i < 30; ++i) {
        // Bucket i belongs to today − 29 + i: bar 0 is the day 29 days ago and bar 29 is today,
        // which matches the order of product360SalesBuckets.
        bars->addWidget(trendBar(buckets.at(i), max, today.addDays(i - 29)), 1);
    }
    v->addLayout(bars);
    return box;
}

// ---- actions ----------------------------------------------------------------------------------

QCoro::Task<void> ProductDrillSheetView::_editProduct()
{
    // The sheet can be closed while the right is being asked for. `this` may be used after the
    // await only because `self` is tested first.
    QPointer<ProductDrillSheetView> self(this);
    const QPointer<QWidget> asking(this);
    const bool allowed = co_await mayEditProducts(asking);
    if (!allowed || !self) {
        co_return;
    }
    // Name, navigation and host are taken before the sheet closes, because the page is opened
    // afterwards and must not depend on a widget that is going away. Without a window manager
    // context the sheet's top-level window is the host.
    const QString name = sheet().displayName;
    QPointer<RetailNavState> nav = sheet().nav;
    QWidget* host = RWindowManager::instance().context();
    if (!host) {
        host = window();
    }
    RWindows::close(this);
    // The admin product form comes with the product editor; until then a page names the item.
    showPlainTargetPage(host, QStringLiteral("Edit Product"),
                        QStringLiteral("The product form of ") + name +
                            QStringLiteral(" opens here once the product editor is in place."),
                        nav);
}

// Runs in a fixed order: the right, the question to the user, the server, then the local
// catalogue. The server decides whether the item may go, so nothing is removed locally until it
// has agreed. After each await the sheet is checked again, since it may have been closed
// meanwhile.
QCoro::Task<void> ProductDrillSheetView::_deleteProduct()
{
    if (!sheet().productId) {
        co_return;
    }
    QPointer<ProductDrillSheetView> self(this);
    const QPointer<QWidget> asking(this);
    const bool allowed = co_await mayEditProducts(asking);
    if (!allowed || !self) {
        co_return;
    }
    const QString name = sheet().displayName;
    // Copied out before the confirmation, so the deletion hits the product the question named,
    // whatever happens to the state in between.
    const qint64 productId = *sheet().productId;
    const QString title = QStringLiteral("Delete ") + name + QStringLiteral("?");
    const QString message =
        QStringLiteral("An item can be deleted only when no sale, purchase, adjustment or other "
                       "entry uses it, and none of it is in stock.");
    const QString confirmLabel = QStringLiteral("Delete");
    const bool confirmed = co_await rConfirm(this, title, message, confirmLabel, true);
    if (!confirmed || !self) {
        co_return;
    }
    const RetailResult<bool> result = co_await RetailApi::instance().deleteProductRecord(productId);
    if (!self) {
        co_return;
    }
    if (!result.ok()) {
        // The server's reason is shown when it gives one; a missing or blank message falls back to
        // a plain sentence, so the notice has a text in either case.
        const QString why = result.msg().value_or(QString()).trimmed();
        const QString notice = why.isEmpty() ? QStringLiteral("It was not deleted.") : why;
        const QString noticeTitle = QStringLiteral("Cannot delete");
        co_await rNotice(this, notice, noticeTitle);
        co_return;
    }
    // One transaction, so a failure never leaves the product without its variations.
    LocalDB db;
    // The variations refer to the product, so they go first.
    const QList<DbStatement> statements{
        {QStringLiteral("DELETE FROM variations WHERE product_id = ?"), {productId}},
        {QStringLiteral("DELETE FROM products WHERE id = ?"), {productId}}};
    const DbResult<DbNothing> removed = co_await db.runInTransaction(statements);
    // The product is already gone on the server at this point, so a local failure is logged and
    // does not stop the flow; the user still gets the message that the item was deleted.
    if (removed.failed) {
        qWarning().noquote() << QStringLiteral("[items] deleted product %1 stays in this "
                                               "computer's catalogue until the next sync: %2")
                                    .arg(productId)
                                    .arg(removed.error);
    }
    if (!self) {
        co_return;
    }
    showSnackBar(this, name + QStringLiteral(" deleted."), std::chrono::seconds(4), kSheetGreen);
    RWindows::close(this);
}

// Flips the active state by way of setItemActive and redraws only when that reports a change. It
// does nothing while the state is unknown, since there would be no value to flip.
QCoro::Task<void> ProductDrillSheetView::_toggleActive()
{
    if (!sheet().productId || !m_state->inactive) {
        co_return;
    }
    QPointer<ProductDrillSheetView> self(this);
    const QPointer<QWidget> asking(this);
    // The state as the user saw it is held here. The new value is derived from this copy and not
    // from the member read again after the await, so a load that lands in between cannot turn the
    // result round.
    const bool inactiveNow = *m_state->inactive;
    // The quantity on hand is handed over with the request as it stands now, before the wait; it
    // is 0 when the item has no stock rows.
    const double onHand = m_state->onHand();
    const QString name = sheet().displayName;
    const qint64 productId = *sheet().productId;
    const bool changed =
        co_await item_active::setItemActive(asking, inactiveNow, name, productId, onHand);
    if (changed && self) {
        m_state->inactive = !inactiveNow;
        // The signal leads to rebuild, which swaps the row's label between "Make Active" and "Make
        // Inactive".
        emit m_state->changed();
    }
}

// Asks for the edit right and then shows the custom field values stored for the product under the
// kind "item". Nothing touches the sheet after the last await, so no further check is needed
// there.
QCoro::Task<void> ProductDrillSheetView::_customFields()
{
    if (!sheet().productId) {
        co_return;
    }
    QPointer<ProductDrillSheetView> self(this);
    const QPointer<QWidget> asking(this);
    const bool allowed = co_await mayEditProducts(asking);
    if (!allowed || !self) {
        co_return;
    }
    const qint64 productId = *sheet().productId;
    const QString kind = QStringLiteral("item");
    const QString label = QStringLiteral("Item");
    co_await custom_fields_qb_page::showCustomFieldValues(this, kind, productId, label);
}

// Sales and purchase history share one page type; the flag picks which. The page data is copied
// into the action, so it does not change if the sheet is redrawn.
void ProductDrillSheetView::_openHistory(bool purchases)
{
    const ProductHistoryPage page{sheet().variationId, sheet().displayName, purchases};
    QPointer<ProductDrillSheetView> self(this);
    _openBehind([self, page](RetailNavState* nav) { openProductHistory(self, page, nav); });
}

void ProductDrillSheetView::_openItemLedger()
{
    // No location id means the ledger runs over the whole business, and the name passed with it
    // says so in the page. _openStockCard opens the same page for one location.
    const StockCardPage page{sheet().variationId, std::nullopt, sheet().displayName,
                             QStringLiteral("All locations")};
    QPointer<ProductDrillSheetView> self(this);
    _openBehind([self, page](RetailNavState* nav) { openStockCard(self, page, nav); });
}

void ProductDrillSheetView::_openStockCard(qint64 locationId, const QString& locationName)
{
    const StockCardPage page{sheet().variationId, locationId, sheet().displayName, locationName};
    QPointer<ProductDrillSheetView> self(this);
    _openBehind([self, page](RetailNavState* nav) { openStockCard(self, page, nav); });
}

// Gives the navigation a callback that brings the sheet back later. `nav` must not be null;
// _openBehind has checked it. The callback holds ids and a guarded pointer and not the sheet
// itself, because the sheet may be closed by the time it runs.
void ProductDrillSheetView::_leaveNoteToComeBack(RetailNavState* nav)
{
    std::optional<QString> windowId;
    // A sheet that is not inside a managed window has no entry. The id then stays empty and the
    // callback goes straight to opening a new sheet.
    if (const RWindowEntry* entry = RWindows::of(this)) {
        windowId = entry->id;
    }
    const qint64 variationId = sheet().variationId;
    QPointer<RetailNavState> keep(nav);
    nav->rememberOverlay([windowId, variationId, keep](QWidget* context) {
        // A window that still exists is brought to the front as it was left. Opening again would
        // load everything anew, so that is kept for the case where the window has been closed.
        if (windowId && RWindowManager::instance().find(*windowId)) {
            RWindowManager::instance().focus(*windowId);
            return;
        }
        QPointer<QWidget> where(context);
        diagnostics::safeRun([where, variationId, keep] {
            return showProduct360ForVariation(where, variationId, keep);
        });
    });
}

// The path shared by history, ledger and stock card. The navigation is checked here once, so the
// callers need not do it, and `open` gets a pointer that is not null.
void ProductDrillSheetView::_openBehind(const std::function<void(RetailNavState*)>& open)
{
    RetailNavState* nav = sheet().nav;
    if (!nav) {
        return;
    }
    // The note is left first, while the sheet is still in its window and its id can be read. The
    // page is then opened and raised, and the sheet steps aside last; it is not closed, so the
    // note can find it again.
    _leaveNoteToComeBack(nav);
    open(nav);
    raiseRetailPageOf(nav);
    RWindows::stepAside(this);
}
