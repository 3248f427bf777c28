/*
 * Lets the products of one category be dragged to new cells of the grid, and supplies the steps of
 * a guided tour of the screen. Entering the editor copies the computed cells into RegisterState,
 * and each drop works out the whole arrangement again from that copy. Saving writes the cells to
 * the local database in one transaction and then posts the same list to the server. A failed local
 * write keeps the editor open with an error, while a failed post is only logged. Leaving the
 * editor clears the drag state and writes nothing.
 */
#include "tab/qsr_layout_editor.h"

#include "Local_db/local_db.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "tab/qsr_grid.h"
#include "tab/register_controller.h"
#include "tab/register_request.h"
#include "utils/ordered_json.h"
#include "widgets/onboarding_coach.h"

#include <QDebug>
#include <QWidget>

namespace qsr_layout_editor {

namespace {

// Turns placement maps into cells keyed by var_id. An entry without an id is left out because
// there is nothing to file it under; a missing row or column reads as 0.
qsr_grid::Positions arrangementOf(const QVariantList& placements)
{
    qsr_grid::Positions out;
    for (const QVariant& v : placements) {
        const QVariantMap e = v.toMap();
        const QString vid = e.value(QStringLiteral("var_id")).toString();
        if (!vid.isEmpty()) {
            out.set(vid, e.value(QStringLiteral("__r")).toInt(), e.value(QStringLiteral("__c")).toInt());
        }
    }
    return out;
}

// Finds a widget by its "coachKey" property. The screen is tested first because findChildren looks
// only at descendants. The first match wins, and null means the screen has no such widget.
QWidget* coachAnchor(QWidget* screen, const char* key)
{
    if (!screen) {
        return nullptr;
    }
    const QString wanted = QLatin1String(key);
    if (screen->property("coachKey").toString() == wanted) {
        return screen;
    }
    const QList<QWidget*> all = screen->findChildren<QWidget*>();
    for (QWidget* w : all) {
        if (w->property("coachKey").toString() == wanted) {
            return w;
        }
    }
    return nullptr;
}

} // namespace

// Zero means no count was taken, as exitQsrDragMode leaves it. During an edit the count from entry
// is used, so drops are laid out on the same width as the starting arrangement.
int dragColumns(const RegisterState& s)
{
    return s.qsrDragColumns >= 1 ? s.qsrDragColumns
                                 : qsr_grid::categoryColumnsForIndex(s, s.selectedCategoryIndex);
}

// The drag belongs to one category, so this turns false when another is selected even though
// qsrDragMode is still set. The empty check stops two blank ids from passing as a match.
bool editing(const RegisterState& s)
{
    return s.qsrDragMode && !s.qsrDragCatId.isEmpty() && s.qsrDragCatId == qsr_grid::currentCatId(s);
}

QCoro::Task<void> enterQsrDragMode(std::shared_ptr<RegisterController> c, int index)
{
    if (!c->state().isQsrMode || index < 0 || index >= c->state().categories.size()) {
        co_return;
    }
    // The selection has to finish first, because the arrangement below is computed from the
    // products then in the state.
    if (index != c->state().selectedCategoryIndex) {
        co_await c->handleCategorySelection(index);
    }
    const RegisterState& s = c->state();
    const QString categoryId = qsr_grid::currentCatId(s);
    if (categoryId.isEmpty()) {
        co_return;
    }
    const int columns = qsr_grid::categoryColumnsForIndex(s, s.selectedCategoryIndex);
    const qsr_grid::Positions arrangement =
        arrangementOf(qsr_grid::computePlacements(s.qsrProducts, columns));
    // The screen may have gone during the wait above; no drag state is set in that case.
    if (!c->isShown()) {
        co_return;
    }
    c->update([c, categoryId, columns, arrangement] {
        RegisterState& st = c->state();
        st.qsrDragMode = true;
        st.qsrDragCatId = categoryId;
        st.qsrSavingLayout = false;
        st.qsrDragColumns = columns;
        st.qsrDragPositions = arrangement;
        st.qsrLayoutError.clear();
    });
}

// Drops that were not saved are discarded. Nothing happens when the screen is not shown, which is
// why saveQsrLayout clears its saving flag itself at the end.
void exitQsrDragMode(const std::shared_ptr<RegisterController>& c)
{
    if (!c->isShown()) {
        return;
    }
    c->update([c] {
        RegisterState& st = c->state();
        st.qsrDragMode = false;
        st.qsrDragCatId.clear();
        st.qsrSavingLayout = false;
        st.qsrDragColumns = 0;
        st.qsrDragPositions = {};
        st.qsrLayoutError.clear();
    });
}

void onQsrDrop(const std::shared_ptr<RegisterController>& c, const QString& vid, int row, int col)
{
    if (vid.isEmpty()) {
        return;
    }
    const RegisterState& s = c->state();
    // Works on a copy, so the state changes only in the update below.
    qsr_grid::Positions override = s.qsrDragPositions;
    override.set(vid, row, col);
    // The full result is stored, not just the dropped cell, so the next drop starts from wherever
    // this one left the other products.
    const qsr_grid::Positions arrangement = arrangementOf(
        qsr_grid::computePlacements(s.qsrProducts, dragColumns(s), &override, vid));
    c->update([c, arrangement] { c->state().qsrDragPositions = arrangement; });
}

QCoro::Task<void> saveQsrLayout(std::shared_ptr<RegisterController> c)
{
    // A second Save during a running one is ignored, and an empty arrangement has nothing to
    // write.
    if (c->state().qsrSavingLayout || c->state().qsrDragPositions.isEmpty()) {
        co_return;
    }
    const QString categoryId = qsr_grid::currentCatId(c->state());
    if (categoryId.isEmpty()) {
        exitQsrDragMode(c);
        co_return;
    }
    // Set before the first wait, so that another tap in the meantime is turned away by the check
    // at the top.
    c->update([c] {
        c->state().qsrSavingLayout = true;
        c->state().qsrLayoutError.clear();
    });
    // Copied, so the statements and the posted list come from one arrangement even if the state
    // changes during the waits.
    const qsr_grid::Positions positions = c->state().qsrDragPositions;

    // The whole arrangement or nothing: a half-written layout would mix two arrangements.
    QList<DbStatement> statements;
    // One loop fills both lists, which keeps the database and the server in step. Product "41" in
    // row 2, column 0 binds 2, 0, "41" and posts the same three values.
    OrderedJson list = OrderedJson::array();
    for (const QString& vid : positions.order()) {
        const QPair<int, int> cell = positions.at(vid);
        statements.append({QStringLiteral("UPDATE variations SET qsr_grid_row = ?, qsr_grid_col = ? "
                                          "WHERE id = ?"),
                           QVariantList{cell.first, cell.second, vid}});
        list.append(OrderedJson::object({{QStringLiteral("variation_id"), vid},
                                         {QStringLiteral("row"), cell.first},
                                         {QStringLiteral("col"), cell.second}}));
    }
    LocalDB db;
    const DbResult<DbNothing> written = co_await db.runInTransaction(statements);
    // Drag mode and the arrangement are left alone, so the user can press Save again. Nothing has
    // been posted yet.
    if (written.failed) {
        qWarning().noquote() << QStringLiteral("[QsrSave] layout not written: ") + written.error;
        c->update([c, written] {
            c->state().qsrSavingLayout = false;
            c->state().qsrLayoutError = kNotSavedPrefix + written.error;
        });
        co_return;
    }

    const QByteArray body = OrderedJson::object({{QStringLiteral("category_id"), categoryId},
                                                 {QStringLiteral("positions"), list}})
                                .text()
                                .toUtf8();
    const HttpHeaders headers{{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}};
    const QString key = RegisterRequest::newWriteKey();
    const QString path = QStringLiteral("update-qsr-layout");
    const RegisterAnswer answer = co_await RegisterRequest::post(path, body, headers, key);
    // The local layout is already committed, so a failed post undoes nothing and the editor closes
    // as after a full save.
    if (!answer.ok()) {
        const QString why =
            answer.answered() ? QStringLiteral("HTTP %1").arg(answer.status) : answer.failure();
        qWarning().noquote() << kSyncSkipped + why;
    }

    const qint64 business = platform::preferences().getInt(QStringLiteral("bid")).value_or(0);
    // Reloaded before the drag positions are cleared, so the grid does not have to fall back on
    // products loaded before the save.
    co_await qsr_grid::loadQsrProducts(c, business, categoryId);
    exitQsrDragMode(c);
    if (!c->isShown()) {
        // Nobody sees the editor any more; it still must not stay in its saving state.
        c->state().qsrSavingLayout = false;
    }
}

QList<CoachStep> coachSteps(QWidget* screen)
{
    // A step whose widget is not found is still returned, with a null target, so the list has the
    // same length on any screen. fromUtf8 is needed because some texts contain a long dash.
    const auto step = [screen](const char* key, const char* title, const char* text,
                               CoachStep::Placement placement, bool centred) {
        CoachStep s;
        s.target = coachAnchor(screen, key);
        s.title = QString::fromUtf8(title);
        s.text = QString::fromUtf8(text);
        s.placement = placement;
        s.centred = centred;
        return s;
    };
    using P = CoachStep::Placement;
    // The first argument must equal the "coachKey" property of the widget it points at; a mismatch
    // raises no error and only leaves the target null.
    return {
        step("coachCategory", "Your categories",
             "Tap a category to load its products. Long-press any category button to customize "
             "how its products are displayed — enable the Drag option and you can place any "
             "product anywhere on the grid. Tip: you can flip the categories and cart to "
             "opposite sides from QSR Settings.",
             P::Below, true),
        step("coachProduct", "Style your product buttons",
             "Long-press any product button to change its color, size or font — make your "
             "best-sellers stand out.",
             P::Below, true),
        step("coachCartLines", "The cart",
             "Your order builds up here. Swipe any item row to the LEFT to remove it, or tap an "
             "item to edit it.",
             P::Below, false),
        step("coachCartActions", "Action buttons",
             "Pay, Split, Clear and more live down here. You can show or hide any of these "
             "buttons from the QSR Settings page.",
             P::Above, false),
        step("coachSearch", "Product search",
             "Find any product instantly. This search bar can be shown or hidden from QSR "
             "Settings too.",
             P::Below, false),
        step("coachHistory", "Previous invoices",
             "Tap this back arrow to load your previous invoices right here in the cart — step "
             "back through your sales history.",
             P::Below, false),
    };
}

} // namespace qsr_layout_editor
