/*
 * Shows a product's variations as a grid of colours by sizes in a modal sheet and returns the
 * quantities typed there as document lines. A search lists styles from the local database; picking
 * one loads its variations into a VariantMatrix and switches to the grid. Typed figures live in
 * maps keyed by cell and by colour, not in the widgets, because rows are created in batches and
 * rebuilt. Database and network calls are coroutines: after each wait they check that the sheet
 * still exists, and the searches and loads also check a sequence number. The Add button closes the
 * route with the finished lines.
 */
#include "retail/widgets/variant_matrix_sheet.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/inventory/item_active.h"
#include "retail/services/retail_api.h"
#include "retail/services/search_match.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int kColourWidth = 150;
// A size column is 74 px: QuantityBox takes 68 and its slot adds a 3 px margin on either side.
// Header buttons use the full 74, so changing one without the others shifts the boxes out from
// under their headings.
constexpr int kSizeWidth = 74;
constexpr int kTotalWidth = 70;
// The cost column's 100 px is 6 px of spacing plus a 94 px field in buildMoreRows, which keeps it
// in line with the COST heading.
constexpr int kCostWidth = 100;
constexpr int kBodyHeight = 470;
constexpr double kMaxWidth = 900;
constexpr int kSearchLimit = 30;
// Rows are made as they scroll into view, this many at a time.
constexpr int kRowChunk = 16;

const QString kDash = QStringLiteral("\u2014");

// Whole figures without decimals, others with two.
QString figure(double v)
{
    // The bound comes before the cast because a huge or infinite double would not fit a qint64. So
    // 12.0 gives "12", 2.5 gives "2.50", and anything from 1e15 up takes the two-decimal path.
    if (v == std::floor(v) && std::fabs(v) < 1.0e15) {
        return QString::number(qint64(v));
    }
    return QString::number(v, 'f', 2);
}

// The business that the product queries are limited to, or 0 when the preference is not set.
qint64 businessId()
{
    return platform::preferences().getInt(QStringLiteral("bid")).value_or(0);
}

// SQL condition for a variation that is not deleted. The column may hold the text 'null' as well
// as a real NULL, and both count as live. The alias has to match the one used in the surrounding
// query.
QString liveVariation(const QString& alias)
{
    return QStringLiteral("(%1.deleted_at IS NULL OR %1.deleted_at = 'null')").arg(alias);
}

// A quantity box: digits and full stops only; the on-hand figure sits small in its lower right
// corner, grey when positive and red when negative.
class QuantityBox : public QLineEdit {
public:
    QuantityBox(std::optional<double> onHand, QWidget* parent) : QLineEdit(parent), m_onHand(onHand)
    {
        setAlignment(Qt::AlignCenter);
        setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")),
                                                     this));
        setFixedSize(kSizeWidth - 6, 34);
        setHeld(false);
    }

    // Tints the box while its cell holds a quantity. The caller decides this: buildMoreRows sets
    // it for a restored figure, and setQuantity after each change.
    void setHeld(bool held)
    {
        const QColor fill = held ? RetailTheme::primary50() : QColor(Qt::white);
        setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: 1px solid %2; "
                                     "border-radius: 6px; }")
                          .arg(fill.name(), r_kit::line().name()));
    }

    // The figure shown in the corner, empty when none.
    QString onHandText() const
    {
        // No figure and a figure of zero both leave the corner blank, so an unknown stock level
        // looks the same as none.
        if (!m_onHand || *m_onHand == 0) {
            return {};
        }
        // Rounded to a whole number because the corner is small, with halves going away from zero:
        // 2.5 shows 3 and -2.5 shows -3.
        return QString::number(std::llround(*m_onHand));
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        // The base class paints the field first; the figure drawn afterwards would otherwise be
        // covered by the field's background.
        QLineEdit::paintEvent(e);
        const QString text = onHandText();
        if (text.isEmpty()) {
            return;
        }
        QPainter p(this);
        QFont f = font();
        f.setPixelSize(9);
        p.setFont(f);
        // Reading m_onHand is valid here because onHandText returns an empty text when there is no
        // value, and that case has already returned.
        p.setPen(*m_onHand < 0 ? r_kit::danger() : r_kit::faintText());
        p.drawText(rect().adjusted(0, 0, -4, -2), Qt::AlignRight | Qt::AlignBottom, text);
    }

private:
    std::optional<double> m_onHand;
};

// The colour goes into the palette's WindowText, the same role refreshTotals later changes on the
// row totals. Wrapping is on by default, so labels that must stay on one line switch it off after
// creation.
QLabel* textLabel(const QString& text, int px, QColor colour, bool bold = false)
{
    auto* l = new QLabel(text);
    QFont f = l->font();
    f.setPixelSize(px);
    f.setBold(bold);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    l->setWordWrap(true);
    return l;
}

// A width of 0 leaves the button at its natural size. rebuildGrid edits this style sheet by
// searching for "text-align: left", so that wording must stay the same in both places.
QPushButton* flatButton(const QString& text, int width)
{
    auto* b = new QPushButton(text);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    if (width > 0) {
        b->setFixedWidth(width);
    }
    b->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 4px 6px; "
                                    "font-weight: 600; color: %1; border: none; }")
                         .arg(r_kit::mainText().name()));
    return b;
}

QString emptyPanelText(const QString& search, bool withCost)
{
    // Two characters is also the point at which onSearchText starts a query, so shorter text gets
    // the guide and longer text gets the "nothing matched" message.
    if (search.trimmed().size() > 1) {
        return QStringLiteral(
            "<b>No style with more than one variation matched</b><br><br>This grid only opens "
            "for a style that has more than one variation. If every product in your catalogue is "
            "a single item, use the scan bar instead \u2014 it is quicker.");
    }
    QStringList steps{QStringLiteral("Search the style by name, SKU or barcode."),
                      QStringLiteral("Colours run down the rows, sizes across the columns."),
                      QStringLiteral("Type the quantity into each cell. On-hand is shown so you "
                                     "can see the gaps you are filling.")};
    if (withCost) {
        steps << QStringLiteral("Set the cost once per colour, or one cost for the whole grid.");
    }
    steps << QStringLiteral(
        "Add to document \u2014 each cell becomes an ordinary line with its own barcode.");
    QString html = QStringLiteral("<b>For products that come in sizes or colours</b><br><br>"
                                  "A buyer thinks in a grid \u2014 \u201cthat shirt: red and "
                                  "blue, 5/15/15/5 across S to XL\u201d. Adding those twenty lines "
                                  "one at a time is how an order takes an afternoon and still "
                                  "comes out wrong.<br><br>");
    for (int i = 0; i < steps.size(); ++i) {
        // The label that shows this is rich text, so each step is escaped before it is joined to
        // the markup. The numbering follows the list, giving five steps with costs and four
        // without.
        html += QStringLiteral("%1&nbsp;&nbsp;%2<br>").arg(i + 1).arg(steps.at(i).toHtmlEscaped());
    }
    html += QStringLiteral("<br><i>Nothing here is required. Anything added this way can be "
                           "edited on the document exactly like a scanned line.</i>");
    return html;
}

} // namespace

// Builds both views and the footer, then fills them. showResults needs the search field and the
// results layout, and refreshTotals needs the totals label and the Add button, so both calls come
// after everything is created. The size ranks are requested last, since that coroutine starts
// running at once.
VariantMatrixSheetState::VariantMatrixSheetState(VariantMatrixSheet sheet, QWidget* parent)
    : QWidget(parent), m_sheet(std::move(sheet))
{
    setObjectName(QStringLiteral("kb_variant_matrix"));
    setFixedHeight(kBodyHeight);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_views = new QStackedWidget(this);
    outer->addWidget(m_views);

    // The search view.
    auto* searchView = new QWidget;
    auto* sv = new QVBoxLayout(searchView);
    sv->setContentsMargins(0, 0, 0, 0);
    auto* fieldRow = new QHBoxLayout;
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("kb_matrix_search"));
    m_search->setPlaceholderText(QStringLiteral("Search a style by name, SKU or barcode"));
    m_search->setMinimumHeight(36);
    fieldRow->addWidget(m_search, 1);
    m_spinner = new QProgressBar;
    // A range of 0 to 0 makes the bar a busy indicator without a percentage.
    m_spinner->setRange(0, 0);
    m_spinner->setFixedSize(18, 18);
    m_spinner->setTextVisible(false);
    m_spinner->hide();
    fieldRow->addWidget(m_spinner);
    sv->addLayout(fieldRow);
    auto* resultsScroll = new QScrollArea;
    resultsScroll->setWidgetResizable(true);
    resultsScroll->setFrameShape(QFrame::NoFrame);
    m_resultsBox = new QWidget;
    m_resultsLayout = new QVBoxLayout(m_resultsBox);
    m_resultsLayout->setContentsMargins(0, 4, 0, 4);
    m_resultsLayout->setSpacing(4);
    m_empty = textLabel(QString(), 13, r_kit::bodyText());
    m_empty->setObjectName(QStringLiteral("kb_matrix_empty"));
    m_empty->setTextFormat(Qt::RichText);
    m_resultsLayout->addWidget(m_empty);
    m_resultsLayout->addStretch(1);
    resultsScroll->setWidget(m_resultsBox);
    sv->addWidget(resultsScroll, 1);
    m_views->addWidget(searchView);

    // The grid view.
    auto* gridView = new QWidget;
    auto* gv = new QVBoxLayout(gridView);
    gv->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QHBoxLayout;
    m_changeStyle = flatButton(QStringLiteral("Change style"), 0);
    m_changeStyle->setIcon(asset_icons::icon(QStringLiteral("arrow_back"), r_kit::mainText(), 16));
    connect(m_changeStyle, &QPushButton::clicked, this, [this] { showSearchView(); });
    bar->addWidget(m_changeStyle);
    m_singleAxis = textLabel(QStringLiteral("Single axis \u2014 one line of sizes"), 12,
                             r_kit::mutedText());
    m_singleAxis->setWordWrap(false);
    bar->addWidget(m_singleAxis);
    bar->addStretch(1);
    if (m_sheet.withCost) {
        bar->addWidget(textLabel(QStringLiteral("Cost for all"), 12, r_kit::mutedText()));
        // This field exists only on sheets with costs, so the code that reads m_costForAll tests
        // the pointer first.
        m_costForAll = new QLineEdit;
        m_costForAll->setObjectName(QStringLiteral("kb_matrix_cost_all"));
        m_costForAll->setFixedWidth(150);
        m_costForAll->setAlignment(Qt::AlignRight);
        connect(m_costForAll, &QLineEdit::textEdited, this, [this] { refreshTotals(); });
        bar->addWidget(m_costForAll);
    }
    gv->addLayout(bar);
    m_gridScroll = new QScrollArea;
    m_gridScroll->setFrameShape(QFrame::NoFrame);
    // The grid sets its own fixed width in rebuildGrid and its height in buildMoreRows. The scroll
    // area must not resize it, or a wide run of sizes would be squeezed instead of scrolled.
    m_gridScroll->setWidgetResizable(false);
    connect(m_gridScroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // Asks for the next batch 80 px before the end, so new rows are there before the user
        // reaches the bottom.
        if (value >= m_gridScroll->verticalScrollBar()->maximum() - 80) {
            buildMoreRows();
        }
    });
    gv->addWidget(m_gridScroll, 1);
    gv->addWidget(textLabel(
        QStringLiteral("Tap a size or a colour label to fill the whole run at once."), 12,
        r_kit::mutedText()));
    // The order of adding matters: the search view is index 0 and the grid is index 1, and
    // showSearchView and showMatrix switch by those numbers.
    m_views->addWidget(gridView);

    // The footer.
    m_footer = new QWidget;
    auto* fr = new QHBoxLayout(m_footer);
    fr->setContentsMargins(0, 0, 0, 0);
    m_totals = textLabel(QString(), 13, r_kit::bodyText(), true);
    m_totals->setObjectName(QStringLiteral("kb_matrix_totals"));
    m_totals->setWordWrap(false);
    fr->addWidget(m_totals, 1);
    // The button actions hold a guarded pointer instead of "this", because the footer is not a
    // child of this widget and the two need not end together.
    QPointer<VariantMatrixSheetState> self(this);
    m_cancel = new RButton(
        QStringLiteral("Cancel"),
        [self] {
            if (self) {
                if (auto* route = ModalRoute::of(self)) {
                    route->pop();
                }
            }
        },
        RButton::Options{});
    fr->addWidget(m_cancel);
    m_add = new RButton(
        QStringLiteral("Add to document"),
        [self] {
            // The count is checked again on the click, in addition to the enabled state that
            // refreshTotals sets.
            if (self && self->lineCount() > 0) {
                if (auto* route = ModalRoute::of(self)) {
                    route->pop(QVariant(self->buildLines()));
                }
            }
        },
        RButton::Options{.primary = true});
    fr->addWidget(m_add);

    connect(m_search, &QLineEdit::textChanged, this, &VariantMatrixSheetState::onSearchText);
    showResults({});
    refreshTotals();
    loadSizeRanks(self);
}

VariantMatrixSheetState::~VariantMatrixSheetState()
{
    // A footer with a parent belongs to that parent. Without one nothing else would delete it, for
    // example when this widget is used without a scaffold.
    if (!m_footer->parent()) {
        delete m_footer;
    }
}

// Called once the scaffold exists, which is after this widget was built, since the scaffold takes
// this widget as its body. Until then m_scaffold is empty and the code that updates the subtitle
// skips it.
void VariantMatrixSheetState::setScaffold(ModalScaffold* scaffold)
{
    m_scaffold = scaffold;
    if (m_scaffold) {
        m_scaffold->setSubtitle(subtitle());
    }
}

QString VariantMatrixSheetState::subtitle() const
{
    if (!m_matrix) {
        return QStringLiteral("Find a product with sizes or colours");
    }
    // Colours come first, then sizes: a shirt with 3 colours and 4 sizes reads "Shirt · 3 × 4".
    return m_matrix->productName + QStringLiteral(" \u00B7 ") +
           QString::number(m_matrix->colours.size()) + QStringLiteral(" \u00D7 ") +
           QString::number(m_matrix->sizes.size());
}

QString VariantMatrixSheetState::footerText() const
{
    return m_totals->text();
}

// Picks the buttons out of the results layout by type, which passes over the empty panel and the
// closing stretch. showResults relies on this to find the rows it has to remove.
QList<QPushButton*> VariantMatrixSheetState::resultButtons() const
{
    QList<QPushButton*> out;
    for (int i = 0; i < m_resultsLayout->count(); ++i) {
        if (auto* b = qobject_cast<QPushButton*>(m_resultsLayout->itemAt(i)->widget())) {
            out << b;
        }
    }
    return out;
}

// Returns null for a combination that does not exist and also for one whose row has not been built
// yet, because m_cellFields is filled batch by batch in buildMoreRows.
QLineEdit* VariantMatrixSheetState::cellField(const QString& colour, const QString& size) const
{
    return m_cellFields.value(VariantMatrix::key(colour, size));
}

QLabel* VariantMatrixSheetState::rowTotalLabel(const QString& colour) const
{
    return m_rowTotals.value(colour);
}

QLineEdit* VariantMatrixSheetState::costField(const QString& colour) const
{
    return m_costFields.value(colour);
}

QPushButton* VariantMatrixSheetState::colourButton(const QString& colour) const
{
    return m_colourButtons.value(colour);
}

QPushButton* VariantMatrixSheetState::sizeButton(const QString& size) const
{
    return m_sizeButtons.value(size);
}

void VariantMatrixSheetState::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The route is looked up on show because the widget is not inside one while it is being
    // constructed. The flag is set only after a route is found, so a show without a route leaves
    // the next one free to try again.
    if (!m_willPopSet) {
        if (auto* route = ModalRoute::of(this)) {
            m_willPopSet = true;
            // Escape in the grid goes back to the search; in the search it closes the sheet.
            QPointer<VariantMatrixSheetState> self(this);
            route->setWillPop([self] {
                if (self && self->m_matrix) {
                    self->showSearchView();
                    return false;
                }
                return true;
            });
        }
    }
    if (!m_matrix) {
        m_search->setFocus();
    }
}

QCoro::Task<void> VariantMatrixSheetState::loadSizeRanks(QPointer<VariantMatrixSheetState> self)
{
    const RetailResult<QJsonArray> result = co_await RetailApi::instance().variationTemplates();
    // The sheet may have closed during the request, so self is tested before anything else. On a
    // failed request the ranks stay as they were and the grid keeps its present order.
    if (!self || !result.ok()) {
        co_return;
    }
    // The ranks are kept even when no grid is open, because runLoad passes them to buildMatrix for
    // the next style.
    self->m_sizeRanks = size_order::sizeRanksFromTemplates(result.data().value_or(QJsonArray()));
    if (self->m_matrix) {
        // Re-sorted in place: what was typed stays.
        VariantMatrix m = *self->m_matrix;
        m.sizes = size_order::sortSizes(m.sizes, self->m_sizeRanks);
        // With true, showMatrix leaves the quantities and cost texts alone. The fields are still
        // recreated, and buildMoreRows fills them again from those maps.
        self->showMatrix(std::move(m), true);
    }
}

void VariantMatrixSheetState::onSearchText(const QString& text)
{
    // Raised before the length check, so shortening the text also cancels a search in flight.
    // Typing "sh" and then deleting the "h" moves the number from 1 to 2, and the answer to search
    // 1 is dropped when it arrives.
    const int seq = ++m_searchSeq;
    const QString trimmed = text.trimmed();
    if (trimmed.size() < 2) {
        m_busy = false;
        m_spinner->hide();
        showResults({});
        return;
    }
    // The former results stay on screen while the new search runs; runSearch replaces them when
    // the answer is in.
    m_busy = true;
    m_spinner->show();
    runSearch(QPointer<VariantMatrixSheetState>(this), trimmed, seq);
}

QCoro::Task<void> VariantMatrixSheetState::runSearch(QPointer<VariantMatrixSheetState> self,
                                                     QString text, int seq)
{
    // The prefixes must match the aliases in the query below: p for the product and v for the
    // variation inside EXISTS.
    const SqlSearch match = sqlSearch(
        text, {QStringLiteral("p.name"), QStringLiteral("p.sku"), QStringLiteral("v.sub_sku")});
    const QString liveCount =
        QStringLiteral("(SELECT count(*) FROM variations c WHERE c.product_id = p.id AND %1)")
            .arg(liveVariation(QStringLiteral("c")));
    // EXISTS keeps a style to one row however many of its variations match the text. The count
    // appears twice, once as the figure to show and once as the filter that leaves out products
    // with a single live variation.
    const QString sql =
        QStringLiteral("SELECT p.id AS product_id, p.name AS name, %1 AS variation_count "
                       "FROM products p WHERE p.business_id = ?%2 AND %1 > 1 "
                       "AND EXISTS (SELECT 1 FROM variations v WHERE v.product_id = p.id "
                       "AND %3 AND (%4)) "
                       "ORDER BY lower(p.name) LIMIT %5")
            .arg(liveCount, item_active::activeItemsOnly(), liveVariation(QStringLiteral("v")),
                 match.condition)
            .arg(kSearchLimit);
    // The order follows the placeholders in the SQL: the business first, then the values that
    // belong to the search condition.
    QVariantList args{businessId()};
    args += match.args;
    LocalDB db;
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    // self comes first because the number can be read only while the sheet exists. A differing
    // number means the text has changed since, or a style was opened, and whoever raised it has
    // taken over the spinner and the results.
    if (!self || seq != self->m_searchSeq) {
        co_return;
    }
    self->m_busy = false;
    self->m_spinner->hide();
    // A failed query is shown as an empty list, so the panel text appears in place of rows.
    self->showResults(rows.ok() ? rows.value : DbRows());
}

void VariantMatrixSheetState::showResults(const QList<QVariantMap>& rows)
{
    for (QPushButton* b : resultButtons()) {
        m_resultsLayout->removeWidget(b);
        // Deletion is deferred because a result's own click can lead here, through loadStyle and
        // showMatrix, while that button is still handling the click.
        b->deleteLater();
    }
    int at = 0;
    QPointer<VariantMatrixSheetState> self(this);
    for (const QVariantMap& row : rows) {
        const QString name = row.value(QStringLiteral("name")).toString();
        bool ok = false;
        qint64 id = row.value(QStringLiteral("product_id")).toString().toLongLong(&ok);
        id = ok ? id : 0;
        auto* b = new QPushButton;
        b->setObjectName(QStringLiteral("kb_matrix_result"));
        b->setFlat(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(48);
        b->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 8px; "
                                        "background: white; } QPushButton:hover { background: %2; }")
                             .arg(r_kit::line().name(), RetailTheme::primary50().name()));
        auto* rl = new QHBoxLayout(b);
        rl->setContentsMargins(12, 6, 12, 6);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addWidget(textLabel(name, 14, r_kit::mainText(), true));
        texts->addWidget(textLabel(row.value(QStringLiteral("variation_count")).toString() +
                                       QStringLiteral(" variations"),
                                   12, r_kit::mutedText()));
        rl->addLayout(texts, 1);
        auto* arrow = new QLabel;
        arrow->setPixmap(asset_icons::icon(QStringLiteral("chevron_right"), r_kit::mutedText(), 18)
                             .pixmap(18, 18));
        rl->addWidget(arrow);
        for (QLabel* l : b->findChildren<QLabel*>()) {
            // The labels cover most of the button, so they let the mouse through and the button
            // gets the clicks and the hover.
            l->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        connect(b, &QPushButton::clicked, this, [self, id, name] {
            if (self) {
                self->loadStyle(id, name);
            }
        });
        // Inserting from index 0 upwards keeps the results in query order and ahead of the empty
        // panel and the stretch, which stay at the end of the layout.
        m_resultsLayout->insertWidget(at++, b);
    }
    m_empty->setVisible(rows.isEmpty());
    m_empty->setText(emptyPanelText(m_search->text(), m_sheet.withCost));
}

void VariantMatrixSheetState::loadStyle(qint64 productId, const QString& name)
{
    // Each load takes a new number, so of two quick clicks only the later style can open.
    runLoad(QPointer<VariantMatrixSheetState>(this), productId, name, ++m_loadSeq);
}

QCoro::Task<void> VariantMatrixSheetState::runLoad(QPointer<VariantMatrixSheetState> self,
                                                   qint64 productId, QString name, int seq)
{
    if (!self) {
        co_return;
    }
    // Without a location no on-hand figure is shown, never another location's.
    const std::optional<qint64> location = self->m_sheet.locationId;
    // The column is selected in both cases, as an empty text when there is no location or no stock
    // row, so the rows have the same shape for buildMatrix.
    const QString onHand = location ? QStringLiteral("ifnull(d.qty_available, '')")
                                    : QStringLiteral("''");
    // A left join, so that variations without a stock row at this location still get a cell in the
    // grid.
    const QString join = location ? QStringLiteral("LEFT JOIN variation_location_details d "
                                                   "ON d.variation_id = v.id AND d.location_id = ? ")
                                  : QString();
    const QString sql =
        QStringLiteral("SELECT v.id AS var_id, v.name AS var_name, v.sub_sku AS sub_sku, "
                       "v.dpp_inc_tax AS dpp_inc_tax, %1 AS qty_local FROM variations v "
                       "JOIN products p ON p.id = v.product_id %2"
                       "WHERE v.product_id = ? AND p.business_id = ? AND %3 ORDER BY v.id")
            .arg(onHand, join, liveVariation(QStringLiteral("v")));
    QVariantList args;
    if (location) {
        // The location goes first because its placeholder sits in the join, ahead of those in the
        // WHERE clause. It is added only when the join is there, or every later value would be
        // bound one place off.
        args << *location;
    }
    args << productId << businessId();
    LocalDB db;
    const DbResult<DbRows> rows = co_await db.getDataTable(sql, args);
    if (!self || seq != self->m_loadSeq) {
        co_return;
    }
    // On a failure the current view stays as it is, and only the message appears.
    if (!rows.ok()) {
        showSnackBar(self, QStringLiteral("Could not read that style's variations: ") + rows.error,
                     std::chrono::seconds(4), r_kit::danger());
        co_return;
    }
    VariantMatrix m = size_order::buildMatrix(self->m_sizeRanks, productId, name, rows.value);
    self->showMatrix(std::move(m), false);
}

// Opens a grid that is already built, without a query. Raising the load number stops a load still
// under way from replacing it.
void VariantMatrixSheetState::showStyle(VariantMatrix matrix)
{
    ++m_loadSeq;
    showMatrix(std::move(matrix), false);
}

// Makes the given matrix the current one. With keepEntries false this is a new style, so the
// entries are cleared and the search is reset; with true only the layout changes.
void VariantMatrixSheetState::showMatrix(VariantMatrix matrix, bool keepEntries)
{
    if (!keepEntries) {
        m_quantities.clear();
        m_costTexts.clear();
        for (const QString& colour : matrix.colours) {
            for (const QString& size : matrix.sizes) {
                const MatrixCell* c = matrix.cell(colour, size);
                if (c) {
                    // A missing or zero cost leaves the text blank, so that the cost for all can
                    // apply to that colour.
                    m_costTexts.insert(colour, c->cost && *c->cost > 0
                                                   ? QString::number(*c->cost, 'f', 2)
                                                   : QString());
                    // A colour has a single cost, taken from its first existing size. If red has
                    // no S, M costs 12.5 and L costs 13, the row starts at "12.50", and unless it
                    // is edited both red lines carry that price.
                    break;
                }
            }
        }
        if (m_costForAll) {
            m_costForAll->clear();
        }
    }
    // Stored before rebuildGrid, which reads sizes and colours from m_matrix rather than from an
    // argument.
    m_matrix = std::move(matrix);
    rebuildGrid();
    if (!keepEntries) {
        // The search field reports programmatic changes too, so without the blocker clearing it
        // would run onSearchText. The lines below do the needed part directly: they drop a running
        // search and hide the spinner.
        const QSignalBlocker block(m_search);
        m_search->clear();
        ++m_searchSeq;
        m_busy = false;
        m_spinner->hide();
        showResults({});
    }
    m_singleAxis->setVisible(!m_matrix->twoAxis);
    m_views->setCurrentIndex(1);
    if (m_scaffold) {
        m_scaffold->setSubtitle(subtitle());
    }
    refreshTotals();
}

void VariantMatrixSheetState::showSearchView()
{
    // An empty m_matrix is what marks the search as the current view: the subtitle, the footer
    // text and the Escape handling all depend on it. It is reset first because the calls below
    // read it.
    m_matrix.reset();
    m_views->setCurrentIndex(0);
    showResults({});
    if (m_scaffold) {
        m_scaffold->setSubtitle(subtitle());
    }
    refreshTotals();
    m_search->setFocus();
}

void VariantMatrixSheetState::rebuildGrid()
{
    // The lookups are emptied before the old grid is deleted, since they hold plain pointers to
    // its fields and labels.
    m_cellFields.clear();
    m_rowTotals.clear();
    m_costFields.clear();
    m_colourButtons.clear();
    m_sizeButtons.clear();
    // While this is null buildMoreRows returns at once. Removing the old grid and setting the new
    // one can move the scroll bar, and its signal must not add rows to a layout that is gone or
    // not ready.
    m_rowsLayout = nullptr;
    delete m_gridScroll->takeWidget();
    m_grid = new QWidget;
    m_grid->setObjectName(QStringLiteral("kb_matrix_grid"));
    auto* rows = new QVBoxLayout(m_grid);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    const VariantMatrix& m = *m_matrix;
    QPointer<VariantMatrixSheetState> self(this);

    auto* header = new QWidget;
    auto* hr = new QHBoxLayout(header);
    hr->setContentsMargins(0, 0, 0, 4);
    hr->setSpacing(0);
    auto* colourHead = textLabel(QStringLiteral("COLOUR / STYLE"), 11, r_kit::mutedText(), true);
    colourHead->setFixedWidth(kColourWidth);
    hr->addWidget(colourHead);
    for (const QString& size : m.sizes) {
        QPushButton* b = flatButton(size, kSizeWidth);
        // flatButton aligns text to the left; size headings are centred above their boxes instead.
        b->setStyleSheet(b->styleSheet().replace(QStringLiteral("text-align: left"),
                                                 QStringLiteral("text-align: center")));
        connect(b, &QPushButton::clicked, this, [self, size] {
            if (self) {
                promptFill(self, size, false);
            }
        });
        m_sizeButtons.insert(size, b);
        hr->addWidget(b);
    }
    auto* totalHead = textLabel(QStringLiteral("TOTAL"), 11, r_kit::mutedText(), true);
    totalHead->setFixedWidth(kTotalWidth);
    totalHead->setAlignment(Qt::AlignCenter);
    hr->addWidget(totalHead);
    if (m_sheet.withCost) {
        auto* costHead = textLabel(QStringLiteral("COST"), 11, r_kit::mutedText(), true);
        costHead->setFixedWidth(kCostWidth);
        costHead->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        hr->addWidget(costHead);
    }
    rows->addWidget(header);

    // The stretch stays the last item, and buildMoreRows inserts each row just before it.
    rows->addStretch(1);
    // Four sizes with costs make 150 + 4 × 74 + 70 + 100 = 616 px. The parts must match the widths
    // given to the header and the row widgets.
    const int width = kColourWidth + kSizeWidth * int(m.sizes.size()) + kTotalWidth +
                      (m_sheet.withCost ? kCostWidth : 0);
    m_grid->setFixedWidth(width);
    m_gridScroll->setWidget(m_grid);
    // Set only after the grid is in the scroll area; from here on buildMoreRows can work. The
    // counter is reset with it, so the first batch starts at colour 0.
    m_rowsLayout = rows;
    m_builtRows = 0;
    buildMoreRows();
}

void VariantMatrixSheetState::buildMoreRows()
{
    // The grid's growth moves the scroll bar, which asks again: one batch at a time.
    if (!m_matrix || !m_rowsLayout || m_buildingRows) {
        return;
    }
    const QScopedValueRollback<bool> building(m_buildingRows, true);
    const VariantMatrix& m = *m_matrix;
    QPointer<VariantMatrixSheetState> self(this);
    // With 40 colours the batches cover 0 to 15, 16 to 31 and 32 to 39. A row with a box is at
    // least 40 px high (34 plus two margins of 3), so a full first batch of at least 640 px
    // overflows the 470 px body and can be scrolled.
    const int end = std::min(int(m.colours.size()), m_builtRows + kRowChunk);
    for (int index = m_builtRows; index < end; ++index) {
        const QString& colour = m.colours.at(index);
        auto* row = new QWidget;
        row->setAutoFillBackground(true);
        QPalette pal = row->palette();
        // Striped by the colour's index in the whole matrix, so the pattern continues unbroken
        // from one batch to the next.
        pal.setColor(QPalette::Window, index % 2 ? RetailTheme::rowStripe() : QColor(Qt::white));
        row->setPalette(pal);
        auto* rl = new QHBoxLayout(row);
        rl->setContentsMargins(0, 3, 0, 3);
        rl->setSpacing(0);
        QPushButton* label = flatButton(colour, kColourWidth);
        // The colour is captured as a copy, because the reference above points into m_matrix,
        // which may be replaced while the button exists.
        connect(label, &QPushButton::clicked, this, [self, colour] {
            if (self) {
                promptFill(self, colour, true);
            }
        });
        m_colourButtons.insert(colour, label);
        rl->addWidget(label);
        for (const QString& size : m.sizes) {
            auto* slot = new QWidget;
            slot->setFixedWidth(kSizeWidth);
            auto* sl = new QHBoxLayout(slot);
            sl->setContentsMargins(3, 0, 3, 0);
            const MatrixCell* cell = m.cell(colour, size);
            // A combination the style does not have gets a dot instead of a box, so nothing can be
            // typed there.
            if (!cell) {
                auto* dot = textLabel(QStringLiteral("\u00B7"), 16, r_kit::faintText());
                dot->setAlignment(Qt::AlignCenter);
                sl->addWidget(dot);
            } else {
                const QString key = VariantMatrix::key(colour, size);
                auto* box = new QuantityBox(cell->onHand, slot);
                box->setObjectName(QStringLiteral("kb_matrix_cell"));
                // Restores a quantity entered before this row was built, either by a fill down a
                // size column or before the grid was sorted again.
                if (const double q = m_quantities.value(key, 0); q > 0) {
                    box->setText(figure(q));
                    box->setHeld(true);
                }
                // textEdited fires for typing only, so the restored text above does not come back
                // through here. Text without a readable number counts as 0, which removes the
                // quantity.
                connect(box, &QLineEdit::textEdited, this, [self, key](const QString& text) {
                    if (self) {
                        self->setQuantity(key, size_order::readNumber(text).value_or(0));
                    }
                });
                m_cellFields.insert(key, box);
                sl->addWidget(box);
            }
            rl->addWidget(slot);
        }
        auto* total = textLabel(QString(), 13, r_kit::mainText(), true);
        total->setWordWrap(false);
        total->setFixedWidth(kTotalWidth);
        total->setAlignment(Qt::AlignCenter);
        m_rowTotals.insert(colour, total);
        rl->addWidget(total);
        if (m_sheet.withCost) {
            auto* cost = new QLineEdit(m_costTexts.value(colour));
            cost->setObjectName(QStringLiteral("kb_matrix_cost"));
            cost->setFixedWidth(kCostWidth - 6);
            cost->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            connect(cost, &QLineEdit::textEdited, this, [self, colour](const QString& text) {
                if (self) {
                    self->m_costTexts.insert(colour, text);
                    self->refreshTotals();
                }
            });
            m_costFields.insert(colour, cost);
            rl->addSpacing(6);
            rl->addWidget(cost);
        }
        // Before the closing stretch.
        m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row);
        row->show(); // counted in the grid's height at once
    }
    m_builtRows = end;
    m_rowsLayout->invalidate();
    // The scroll area does not resize the grid, so its height has to be raised by hand after each
    // batch. The layout is invalidated first to get a fresh size hint that includes the new rows.
    m_grid->setFixedHeight(std::max(m_rowsLayout->sizeHint().height(), 40));
    // Gives the new rows their totals and cost hints, which they were created without.
    refreshTotals();
}

void VariantMatrixSheetState::setQuantity(const QString& key, double value)
{
    // Only positive, finite quantities are stored. The line count, the sums and the tint can
    // therefore treat a missing key as "nothing ordered".
    if (value > 0 && std::isfinite(value)) {
        m_quantities.insert(key, value);
    } else {
        m_quantities.remove(key);
    }
    // The cast holds because buildMoreRows puts nothing but QuantityBox objects in this map, and
    // qobject_cast needs a Q_OBJECT class, which QuantityBox is not. A row not built yet gives
    // null and is skipped; its quantity is stored all the same.
    if (auto* box = static_cast<QuantityBox*>(m_cellFields.value(key))) {
        box->setHeld(m_quantities.contains(key));
    }
    refreshTotals();
}

// Asks for one number and applies it to a whole row or column. The label is taken by value because
// the coroutine waits on the dialog, and the button that started it may be gone by then.
QCoro::Task<void> VariantMatrixSheetState::promptFill(QPointer<VariantMatrixSheetState> self,
                                                      QString label, bool row)
{
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(textLabel(QStringLiteral("Quantity for every size in this line"), 13,
                             r_kit::bodyText()));
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("kb_matrix_fill"));
    field->setProperty("kbAutofocus", true);
    col->addWidget(field);
    QObject::connect(field, &QLineEdit::returnPressed, field, [field] {
        if (auto* route = ModalRoute::of(field)) {
            route->pop(field->text());
        }
    });
    RAlertDialog::Fields f;
    f.title = rAlertTitle(QStringLiteral("Fill ") + label);
    f.content = body;
    auto* fill = new KitButton(QStringLiteral("Fill"), KitButton::Variant::Filled,
                               KitButton::Tone::Primary);
    QPointer<QLineEdit> guard(field);
    fill->setAction([fill, guard] {
        if (auto* route = ModalRoute::of(fill)) {
            route->pop(guard ? QVariant(guard->text()) : QVariant());
        }
    });
    f.actions = {rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                            KitButton::Tone::Primary, QVariant()),
                 fill};
    auto* dialog = new RAlertDialog(f);
    const ModalOptions options;
    const QVariant answer = co_await showOverlayDialog(self, dialog, options);
    // Cancel answers with an invalid QVariant and changes nothing. An empty text is a valid
    // answer: it reads as 0 and clears the run.
    if (!self || !answer.isValid()) {
        co_return;
    }
    self->fillRun(label, row, size_order::readNumber(answer.toString()).value_or(0));
}

// Sets one value along a colour's sizes, or along a size's colours when row is false. Filling 5
// for red, where S and L exist but M does not, stores 5 under "red|S" and "red|L" and passes over
// M.
void VariantMatrixSheetState::fillRun(const QString& label, bool row, double value)
{
    if (!m_matrix) {
        return;
    }
    const QStringList others = row ? m_matrix->sizes : m_matrix->colours;
    for (const QString& other : others) {
        const QString colour = row ? label : other;
        const QString size = row ? other : label;
        if (!m_matrix->cell(colour, size)) {
            continue;
        }
        const QString key = VariantMatrix::key(colour, size);
        if (QLineEdit* box = m_cellFields.value(key)) {
            // Setting the text from code does not emit textEdited, so the quantity is stored by
            // the separate call below. That call also covers colours whose rows have not been
            // built yet.
            box->setText(value > 0 ? figure(value) : QString());
        }
        setQuantity(key, value);
    }
}

// The colour's own text wins over the cost for all; with neither, the caller picks the fallback.
// The test is on the optional and not on the number, so a cost read as 0 still counts as given.
std::optional<double> VariantMatrixSheetState::colourCost(const QString& colour) const
{
    if (const auto own = size_order::readNumber(m_costTexts.value(colour))) {
        return own;
    }
    if (m_costForAll) {
        if (const auto all = size_order::readNumber(m_costForAll->text())) {
            return all;
        }
    }
    return std::nullopt;
}

int VariantMatrixSheetState::lineCount() const
{
    int n = 0;
    for (const double q : m_quantities) {
        n += q > 0 ? 1 : 0;
    }
    return n;
}

double VariantMatrixSheetState::totalUnits() const
{
    double sum = 0;
    for (const double q : m_quantities) {
        sum += q;
    }
    return sum;
}

double VariantMatrixSheetState::totalValue() const
{
    if (!m_sheet.withCost || !m_matrix) {
        return 0;
    }
    double sum = 0;
    for (auto it = m_quantities.constBegin(); it != m_quantities.constEnd(); ++it) {
        if (it.value() > 0) {
            // The colour is cut from the key as the text before the first '|', so this depends on
            // the format that VariantMatrix::key builds.
            const QString colour = it.key().section(QLatin1Char('|'), 0, 0);
            // With 5 and 15 of red at 10 and 2 of blue at a cost for all of 8, the sum is 50 + 150
            // + 16 = 216.
            sum += it.value() * colourCost(colour).value_or(0);
        }
    }
    return sum;
}

// Brings all derived figures up to date from the stored entries: cost hints, row totals, the
// footer text and the Add button. It is called after each change to an entry and after each batch
// of rows.
void VariantMatrixSheetState::refreshTotals()
{
    // The cost for all appears as the placeholder in the colours' cost fields. A placeholder shows
    // only in a blank field, which is where colourCost falls back to that value.
    const QString hint = m_costForAll && !m_costForAll->text().trimmed().isEmpty()
                             ? m_costForAll->text().trimmed()
                             : QStringLiteral("0.00");
    for (QLineEdit* cost : std::as_const(m_costFields)) {
        cost->setPlaceholderText(hint);
    }
    if (m_matrix) {
        for (const QString& colour : m_matrix->colours) {
            double sum = 0;
            for (const QString& size : m_matrix->sizes) {
                sum += m_quantities.value(VariantMatrix::key(colour, size), 0);
            }
            // Rows not yet built have no label and are skipped here; their quantities still count
            // in the footer.
            if (QLabel* total = m_rowTotals.value(colour)) {
                total->setText(sum == 0 ? kDash : figure(sum));
                QPalette pal = total->palette();
                pal.setColor(QPalette::WindowText, sum == 0 ? r_kit::faintText() : r_kit::mainText());
                total->setPalette(pal);
            }
        }
    }
    QString text;
    if (m_matrix) {
        const int lines = lineCount();
        text = QString::number(lines) + (lines == 1 ? QStringLiteral(" line") : QStringLiteral(" lines")) +
               QStringLiteral(" \u00B7 ") + figure(totalUnits()) + QStringLiteral(" units");
        const double value = totalValue();
        if (m_sheet.withCost && value > 0) {
            text += QStringLiteral(" \u00B7 ") + QString::number(value, 'f', 2);
        }
    }
    m_totals->setText(text);
    // Adding needs at least one line, so the button follows the same count that its action checks.
    m_add->setEnabled(lineCount() > 0);
}

// Walks the matrix instead of the quantity map, because a hash has no fixed order. The lines come
// out colour by colour, with the sizes in column order.
QVariantList VariantMatrixSheetState::buildLines() const
{
    QVariantList lines;
    if (!m_matrix) {
        return lines;
    }
    for (const QString& colour : m_matrix->colours) {
        for (const QString& size : m_matrix->sizes) {
            const double q = m_quantities.value(VariantMatrix::key(colour, size), 0);
            const MatrixCell* cell = m_matrix->cell(colour, size);
            // Written as a negated comparison so that a NaN is skipped too.
            if (!(q > 0) || !cell) {
                continue;
            }
            QVariantMap line{{QStringLiteral("product_id"), cell->productId},
                             {QStringLiteral("variation_id"), cell->variationId},
                             {QStringLiteral("quantity"), q},
                             {QStringLiteral("product_name"), m_matrix->productName},
                             {QStringLiteral("variation_name"), cell->name},
                             {QStringLiteral("sub_sku"),
                              cell->subSku ? QVariant(*cell->subSku) : QVariant()}};
            if (m_sheet.withCost) {
                line.insert(QStringLiteral("purchase_price"),
                            colourCost(colour).value_or(cell->cost.value_or(0)));
            }
            lines << line;
        }
    }
    return lines;
}

// Puts the sheet together in a fixed order: the state comes first because the scaffold needs its
// subtitle and footer, and the state is given the scaffold last so that later subtitle changes
// reach it.
ModalScaffold* buildVariantMatrixSheet(const VariantMatrixSheet& sheet)
{
    auto* state = new VariantMatrixSheetState(sheet);
    ModalScaffold::Fields f;
    f.icon = asset_icons::icon(QStringLiteral("grid"), RetailTheme::primary(), 22);
    f.title = sheet.title;
    f.subtitle = state->subtitle();
    f.body = state;
    f.footer = state->footer();
    f.maxWidth = kMaxWidth;
    // The results and the grid scroll inside the body, which has a fixed height, so the scaffold
    // adds no scrolling of its own.
    f.scrollable = false;
    QPointer<VariantMatrixSheetState> guard(state);
    f.closeAction = [guard] {
        if (guard) {
            if (auto* route = ModalRoute::of(guard)) {
                route->pop();
            }
        }
    };
    auto* scaffold = new ModalScaffold(f);
    state->setScaffold(scaffold);
    return scaffold;
}

QCoro::Task<std::optional<QVariantList>> pickFromMatrix(QWidget* context,
                                                        std::optional<qint64> locationId,
                                                        bool withCost, QString title)
{
    // The values are positional and must follow the order of the fields in VariantMatrixSheet:
    // title, cost switch, location.
    const VariantMatrixSheet sheet{title, withCost, locationId};
    // The sheet's settings are captured by copy, so the builder does not depend on this function's
    // local variable.
    std::function<QWidget*()> builder = [sheet] { return buildVariantMatrixSheet(sheet); };
    // The list comes from the Add button, which closes the route with the result of buildLines.
    // Cancel and the close action close it without a value.
    std::optional<QVariantList> lines = co_await showResponsiveModal<QVariantList>(context, builder);
    co_return lines;
}
