/*
 * Turns a document's lines or catalogue rows into a queue of label items, and works out the
 * counts, pages and texts the wizard shows from that queue, the stock and the skip. The query
 * builders only return SQL with its bound values, and running it is left to the caller. Rows come
 * into the queue through addItem. The totals are computed on each call and not cached, so a change
 * of stock, skip or copies shows at the next read. Two private flags note that the user has
 * already picked a stock or design, which keeps a late restore from replacing it.
 */
#include "retail/inventory/labels_wizard.h"

#include "retail/inventory/item_active.h"
#include "retail/print/label_template.h"
#include "retail/services/search_match.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace {

// A value of a line or row as trimmed text; missing and "null" are empty.
QString lineText(const QVariant& v)
{
    if (!v.isValid() || v.isNull()) {
        return {};
    }
    const QString text = v.toString().trimmed();
    // Compared after trimming and with case, so " null " is empty as well while "NULL" stays a
    // text.
    return text == QLatin1String("null") ? QString() : text;
}

std::optional<double> lineNumber(const QVariant& v)
{
    bool ok = false;
    const double n = lineText(v).toDouble(&ok);
    if (!ok || !std::isfinite(n)) {
        return std::nullopt;
    }
    return n;
}

// A whole-number id ("12", 12 or "12.0"); none otherwise.
std::optional<qint64> lineId(const QVariant& v)
{
    const std::optional<double> n = lineNumber(v);
    // The bound stays below 2^53, up to which a double holds whole numbers exactly, so the cast
    // neither overflows nor lands on a neighbouring id. 12.5 fails the floor test.
    if (!n || *n != std::floor(*n) || std::abs(*n) > 9.0e15) {
        return std::nullopt;
    }
    return qint64(*n);
}

// Division rounded up: 10 labels at 4 a page give (10 + 3) / 4 = 3. A divisor of 0 or less gives
// 0, which spares the callers a division by zero when the stock has no positions.
int ceilDiv(int a, int b)
{
    return b <= 0 ? 0 : (a + b - 1) / b;
}

QString count(int n)
{
    return QString::number(n);
}

} // namespace

namespace labels_screen {

// One pass, with `at` mapping a variation id to its place in the result. Lines of variation 5 with
// quantity 1.2 in lot A and quantity 2 in lot B give one record of 2 + 2 = 4 copies with an empty
// batch.
QList<LabelInitialItem> labelItemsForLines(const QVariantList& lines)
{
    QList<LabelInitialItem> out;
    QHash<qint64, qsizetype> at;
    QHash<qint64, bool> mixedLots;
    for (const QVariant& entry : lines) {
        if (entry.typeId() != QMetaType::QVariantMap) {
            continue;
        }
        const QVariantMap line = entry.toMap();
        const std::optional<qint64> id = lineId(line.value(QStringLiteral("variation_id")));
        QVariant quantityValue = line.value(QStringLiteral("quantity"));
        // Only a missing or null quantity falls back to qty. A quantity of 0 or an unreadable one
        // is kept and drops the line below.
        if (!quantityValue.isValid() || quantityValue.isNull()) {
            quantityValue = line.value(QStringLiteral("qty"));
        }
        const double quantity = lineNumber(quantityValue).value_or(0);
        if (!id || !(quantity > 0)) {
            continue;
        }
        const QString lot = lineText(line.value(QStringLiteral("lot_number")));
        // Held before it becomes an int: a line of a billion units still makes 9999 labels.
        const int copies = int(std::min<double>(std::ceil(quantity), LabelItem::kMaxCopies));
        const auto found = at.constFind(*id);
        if (found == at.constEnd()) {
            // The size is read before the append, so it is the index the new record is about to
            // take.
            at.insert(*id, out.size());
            out << LabelInitialItem{lot, copies, *id};
            continue;
        }
        LabelInitialItem& item = out[*found];
        // Both terms are already held at kMaxCopies, so the sum cannot overflow an int before it
        // is held again.
        item.copies = std::min(item.copies + copies, LabelItem::kMaxCopies);
        // A line without a lot differs from one with a lot, so lot A followed by no lot clears the
        // batch too.
        if (mixedLots.value(*id) || item.batch != lot) {
            mixedLots.insert(*id, true);
            item.batch.clear();
        }
    }
    return out;
}

QString notInCatalogueText(int count)
{
    return QString::number(count) +
           QStringLiteral(" line(s) of the bill are not in this computer's catalogue yet — sync, "
                          "then add them by search.");
}

} // namespace labels_screen

namespace {

// Shared by the search and the lookup by id, so addItem can take a row of either. The inner join
// drops a variation whose product is absent, while the left joins keep products without a brand or
// category. The trailing space lets a WHERE clause be appended.
const QString kRowColumns = QStringLiteral(
    "SELECT v.id AS var_id, v.name AS var_name, v.sub_sku AS sub_sku, "
    "v.default_sell_price AS default_sell_price, v.sell_price_inc_tax AS sell_price_inc_tax, "
    "p.name AS pname, b.name AS brand, c.name AS cat "
    "FROM variations v JOIN products p ON p.id = v.product_id "
    "LEFT JOIN brands b ON b.id = p.brand_id "
    "LEFT JOIN categories c ON c.id = p.category_id ");

} // namespace

std::optional<LabelQuery> labelSearchQuery(const QString& text, qint64 businessId)
{
    const QString typed = text.trimmed();
    if (typed.size() < 2) {
        return std::nullopt;
    }
    // The wide condition decides which rows match. The close one, without category and brand, only
    // ranks them: a product found by its brand alone sorts after those found by name or SKU.
    const SqlSearch wide = sqlSearch(typed, {QStringLiteral("p.name"), QStringLiteral("v.name"),
                                             QStringLiteral("v.sub_sku"), QStringLiteral("p.sku"),
                                             QStringLiteral("c.name"), QStringLiteral("b.name")});
    const SqlSearch close =
        sqlSearch(typed, {QStringLiteral("p.name"), QStringLiteral("v.name"),
                          QStringLiteral("v.sub_sku"), QStringLiteral("p.sku")});
    LabelQuery q;
    // Both SQL NULL and the text 'null' in deleted_at count as live. The four pieces go into a
    // single arg call, which fills the markers in one pass, so a percent sign and digit inside an
    // inserted piece is not taken for a marker.
    q.sql = kRowColumns +
            QStringLiteral("WHERE p.business_id = ? AND (v.deleted_at IS NULL OR v.deleted_at = "
                           "'null') AND (%1)%2 "
                           "ORDER BY CASE WHEN (%3) THEN 0 ELSE 1 END, lower(p.name) LIMIT %4")
                .arg(wide.condition, item_active::activeItemsOnly(), close.condition,
                     QString::number(LabelsWizard::kMaxSearchRows));
    // The values must follow the order of the placeholders in the SQL: the business, then the
    // WHERE condition, then the one in ORDER BY.
    q.args << businessId;
    q.args += wide.args;
    q.args += close.args;
    return q;
}

// 1200 ids at 500 a statement give statements of 500, 500 and 200 ids, and an empty list gives
// none. There is no ORDER BY, so rows need not come back in the order of the ids.
QList<LabelQuery> labelRowsQueries(const QList<qint64>& variationIds, int perStatement)
{
    QList<LabelQuery> out;
    // A size of 0 or less becomes 1, otherwise the loop would never advance.
    const int step = std::max(1, perStatement);
    for (qsizetype from = 0; from < variationIds.size(); from += step) {
        const QList<qint64> part = variationIds.mid(from, step);
        QStringList marks;
        LabelQuery q;
        for (qint64 id : part) {
            marks << QStringLiteral("?");
            q.args << id;
        }
        q.sql =
            kRowColumns + QStringLiteral("WHERE v.id IN (%1)").arg(marks.join(QLatin1Char(',')));
        out << q;
    }
    return out;
}

LabelsWizard::LabelsWizard() : design(label_template::retailPriceLabel()) {}

QString LabelsWizard::stepName(int step)
{
    static const QStringList names{QStringLiteral("Stock"), QStringLiteral("Design"),
                                   QStringLiteral("Items"), QStringLiteral("Preview"),
                                   QStringLiteral("Print")};
    // An index outside the list gives an empty name, as when nextLabel asks for the step after the
    // last.
    return names.value(step);
}

void LabelsWizard::chooseStock(const LabelStock& chosen)
{
    stock = chosen;
    m_stockChosen = true;
}

void LabelsWizard::chooseDesign(const LabelTemplate& chosen)
{
    design = chosen;
    // A selection made in the old design could point at another field, or past the end, in the new
    // one.
    selectedField = -1;
    m_designChosen = true;
}

// The two parts are judged separately. The fields are set directly and not through chooseStock or
// chooseDesign, so a restored value does not count as the user's own choice.
void LabelsWizard::restore(const std::optional<LabelStock>& stored,
                           const std::optional<LabelTemplate>& storedDesign)
{
    if (stored && !m_stockChosen) {
        stock = *stored;
    }
    if (storedDesign && !m_designChosen) {
        design = *storedDesign;
        selectedField = -1;
    }
}

bool LabelsWizard::back()
{
    if (step == designStep && selectedField >= 0) {
        selectedField = -1;
        return true;
    }
    if (step <= stockStep) {
        return false;
    }
    --step;
    return true;
}

int LabelsWizard::addItem(const QVariantMap& row, int copies, const QString& batch)
{
    // The row must not be a reference into the results, since they are emptied before it is read.
    results.clear();
    const std::optional<LabelItem> item = LabelItem::fromRow(row, copies, batch);
    if (!item) {
        return -1;
    }
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].variationId == item->variationId) {
            // The queued item stays and only its copies grow, so a batch given for a variation
            // already in the queue is not taken over. A negative count adds nothing.
            items[i] = items[i].copyWith(std::nullopt, items[i].copies + std::max(0, copies));
            return i;
        }
    }
    items << *item;
    return int(items.size()) - 1;
}

void LabelsWizard::setCopies(int index, int copies)
{
    if (index >= 0 && index < items.size()) {
        items[index] = items[index].copyWith(std::nullopt, copies);
    }
}

void LabelsWizard::removeItem(int index)
{
    if (index >= 0 && index < items.size()) {
        items.removeAt(index);
    }
}

int LabelsWizard::totalLabels() const
{
    int total = 0;
    for (const LabelItem& item : items) {
        // A negative count adds 0, just as the loops that expand the items skip it, so the total
        // equals the labels laid out.
        total += std::max(0, item.copies);
    }
    return total;
}

// The stored skip is left alone and held only here: a skip of 15 acts as 9 on a sheet of 10
// positions and as 15 again on one of 24. At least one position stays free. The early return also
// keeps the upper bound given to clamp from dropping below 0.
int LabelsWizard::skipInEffect() const
{
    if (stock.isRoll() || stock.perPage() < 1) {
        return 0;
    }
    return std::clamp(skip, 0, stock.perPage() - 1);
}

QList<LabelItem> LabelsWizard::labelSequence() const
{
    QList<LabelItem> out;
    for (const LabelItem& item : items) {
        for (int c = 0; c < item.copies; ++c) {
            out << item;
        }
    }
    return out;
}

// With 8 positions, a skip of 3 and items A twice and B ten times, the result is three empty
// cells, A, A, B, B, B. A short queue is not padded, so the list may end before the page does.
QList<std::optional<LabelItem>> LabelsWizard::firstPageSlots() const
{
    const int perPage = std::max(0, stock.perPage());
    QList<std::optional<LabelItem>> cells(std::min(skipInEffect(), perPage));
    // Only as many labels as the page holds are ever expanded.
    for (const LabelItem& item : items) {
        for (int c = 0; c < item.copies && cells.size() < perPage; ++c) {
            cells << item;
        }
    }
    return cells;
}

int LabelsWizard::previewPages() const
{
    // Skipped positions use up room: a skip of 5 and 20 labels on 24 positions make 2 pages. The
    // lower bound keeps the title at "Page 1 of 1" when nothing is queued.
    return std::clamp(ceilDiv(skipInEffect() + totalLabels(), stock.perPage()), 1, 9999);
}

int LabelsWizard::printPages() const
{
    // A page of a roll is one row across: 7 labels at 3 columns take 3 pages.
    if (stock.isRoll()) {
        return ceilDiv(totalLabels(), stock.cols);
    }
    return ceilDiv(skipInEffect() + totalLabels(), stock.perPage());
}

QList<LabelItem> LabelsWizard::itemsToPrint() const
{
    QList<LabelItem> out;
    for (const LabelItem& item : items) {
        if (item.copies > 0) {
            out << item;
        }
    }
    return out;
}

std::optional<QString> LabelsWizard::refusal() const
{
    // Labels are counted, not items: nextEnabled lets a queue with 0 copies throughout move on,
    // and the run is stopped here.
    if (totalLabels() == 0) {
        return QStringLiteral("Add at least one product first, with a count above 0.");
    }
    if (!stock.fitsPage()) {
        return QStringLiteral(
            "That label layout does not fit the page — check the size, columns and margins.");
    }
    return std::nullopt;
}

QString LabelsWizard::stockSummary() const
{
    return stock.summary();
}

QString LabelsWizard::totalText() const
{
    return count(totalLabels()) + QStringLiteral(" label(s)");
}

QString LabelsWizard::hint() const
{
    switch (step) {
    case stockStep:
        return QString::number(stock.lw, 'f', 1) + QStringLiteral(" × ") +
               QString::number(stock.lh, 'f', 1) + QStringLiteral(" mm selected");
    case designStep:
        return count(int(design.fields.size())) + QStringLiteral(" field(s) on the label");
    case itemsStep:
        return count(totalLabels()) + QStringLiteral(" label(s) queued");
    case previewStep:
        return QStringLiteral("Check the layout before committing paper");
    default:
        return QStringLiteral("Opens in your PDF viewer — print at 100% scale");
    }
}

QString LabelsWizard::nextLabel() const
{
    if (step == itemsStep && items.isEmpty()) {
        return QStringLiteral("Add an item to continue");
    }
    return QStringLiteral("Next: ") + stepName(step + 1);
}

bool LabelsWizard::nextEnabled() const
{
    return step < printStep && !(step == itemsStep && items.isEmpty());
}

QString LabelsWizard::previewTitle() const
{
    if (stock.isRoll()) {
        return QStringLiteral("First label");
    }
    return QStringLiteral("Page 1 of ") + count(previewPages());
}

QString LabelsWizard::previewCount() const
{
    if (items.isEmpty()) {
        return QStringLiteral("Nothing queued — add items on step 3");
    }
    QString text = count(totalLabels()) + QStringLiteral(" label(s)");
    const int k = skipInEffect();
    if (k >= 1 && !stock.isRoll()) {
        text += QStringLiteral(" · first ") + count(k) + QStringLiteral(" position(s) skipped");
    }
    return text;
}

bool LabelsWizard::showsSkip() const
{
    return !stock.isRoll() && stock.perPage() > 1;
}

QString LabelsWizard::skipText() const
{
    const int k = skipInEffect();
    if (k == 0) {
        return QStringLiteral("Starts at the first label");
    }
    // Positions are counted from 1 for the reader, so a skip of 3 on 24 positions reads "Starts at
    // position 4 of 24".
    return QStringLiteral("Starts at position ") + count(k + 1) + QStringLiteral(" of ") +
           count(stock.perPage());
}

QString LabelsWizard::sheetPreviewTitle() const
{
    if (!stock.isRoll()) {
        return QStringLiteral("Page 1");
    }
    if (stock.cols <= 1) {
        return QStringLiteral("First label");
    }
    return QStringLiteral("First row · ") + count(stock.cols) + QStringLiteral(" labels across");
}

QString LabelsWizard::printAdvice() const
{
    if (!stock.isRoll()) {
        return QStringLiteral("Sheet stock — print at 100% scale. \"Fit to page\" shrinks "
                              "everything by a few percent and every label drifts out of "
                              "alignment.");
    }
    const QString across = stock.cols <= 1
                               ? QStringLiteral("one label per")
                               : count(stock.cols) + QStringLiteral(" labels across each");
    return QStringLiteral("Roll stock — ") + across +
           QStringLiteral(" page. Choose your label printer in the print dialog and set scaling "
                          "to 100% (never \"fit to page\").");
}

QString LabelsWizard::printerHint() const
{
    if (printerName.isEmpty()) {
        return QStringLiteral("Choose the label printer to print straight to it at exact size.");
    }
    if (!stock.isRoll()) {
        return QStringLiteral("Prints straight to ") + printerName +
               QStringLiteral(" at 100% scale.");
    }
    // The unit named here agrees with printPages, where one roll page holds one row of labels.
    const QString unit =
        stock.cols <= 1 ? QStringLiteral("label") : QStringLiteral("row of labels");
    return QStringLiteral("Prints straight to ") + printerName + QStringLiteral(" at 100%, one ") +
           unit + QStringLiteral(" per page, the page set to the label size.");
}

QString LabelsWizard::printTotal() const
{
    return count(totalLabels()) + QStringLiteral(" label(s) · ") + count(printPages()) +
           QStringLiteral(" page(s)");
}

// Anything that does not parse as an int gives 1, not just an empty box: "2.5" gives 1, "0" is
// raised to 1 and "20000" is held at 9999.
int LabelsWizard::eachCopies(const QString& text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? std::clamp(n, 1, LabelItem::kMaxCopies) : 1;
}

QString LabelsWizard::sentText(int n, const QString& printer)
{
    return count(n) + QStringLiteral(" label(s) sent to ") + printer + QStringLiteral(".");
}

QString LabelsWizard::readyText(int n)
{
    return count(n) + QStringLiteral(" label(s) ready — press Ctrl+P and print at 100% scale.");
}

QString LabelsWizard::savedText(int n)
{
    return count(n) + QStringLiteral(" label(s) saved to your Downloads folder.");
}

QString LabelsWizard::warningsTitle(int n, int warnings)
{
    return count(n) + QStringLiteral(" label(s) printed — ") + count(warnings) +
           QStringLiteral(" to check");
}
