/*
 * Shows the search, filter, grouping and favourites controls of a report and turns what the user
 * does into a new lens. An action builds a changed copy of m_lens and emits lensChanged; m_lens
 * itself changes when the host passes a lens to setLens. rebuild draws the bar from the stored
 * lens, report and line counts, so the setters store first and call it afterwards. Favourites are
 * kept per report in the preference store, as one JSON object from name to lens. Dialogs are
 * awaited in coroutines, which check that the bar still exists before they touch it again.
 */
#include "retail/reports/report_search_bar.h"

#include "diagnostics/safe_run.h"
#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/reports/report_condition_dialog.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "themes/theme_style.h"
#include "utils/ordered_json.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QAction>
#include <QHBoxLayout>
#include <QJsonValue>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <memory>

namespace {

TextStyle countStyle(const AppTheme& t)
{
    return TextStyle{kitFont(QString(), 12, 400), textRoles(t).onSurfaceMuted, 0, 0};
}

TextStyle bodyStyle(const AppTheme& t)
{
    return TextStyle{kitFont(QString(), 13, 400), textRoles(t).onSurface, 0, 0};
}

// The face of a menu: icon, label and arrow; bold and tinted while active.
void styleMenuButton(QToolButton* button, const QString& label, bool active)
{
    button->setText(label);
    button->setProperty("active", active);
    QFont font = button->font();
    font.setBold(active);
    button->setFont(font);
    // The empty sheet matters as much as the tinted one: the same button is styled again at each
    // rebuild and has to lose its tint when the last filter goes.
    button->setStyleSheet(active ? QStringLiteral("QToolButton { color: palette(highlight); "
                                                  "background: rgba(37, 99, 235, 0.10); "
                                                  "border-radius: 6px; }")
                                 : QString());
}

QToolButton* menuButton(QWidget* parent, const QString& key, const QString& tip)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(key);
    button->setToolTip(tip);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setArrowType(Qt::NoArrow);
    // No menu is attached to the button, so a press arrives as a plain click; the click handlers
    // build a fresh menu each time from the current report and lens.
    button->setPopupMode(QToolButton::InstantPopup);
    return button;
}

QIcon typeIcon(RFieldType type)
{
    switch (type) {
    case RFieldType::number:
        return QIcon::fromTheme(QStringLiteral("format-number"));
    case RFieldType::date:
        return QIcon::fromTheme(QStringLiteral("x-office-calendar"));
    default:
        return QIcon::fromTheme(QStringLiteral("format-text"));
    }
}

QString chipCaption(const RFilter& filter)
{
    return filter.isFreeText() ? QLatin1Char('"') + filter.value() + QLatin1Char('"')
                               : filter.label();
}

ReportLensState withoutQuery(ReportLensState lens)
{
    lens.query.clear();
    return lens;
}

void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hidden at once because deleteLater leaves the widget alive until control is back in
            // the event loop. It cannot be deleted directly: the click that led to this rebuild
            // may come from a button inside the very chip being cleared.
            w->hide();
            w->deleteLater();
        }
        // Deletes the layout's item only; a layout item does not own its widget, which is why the
        // widget is handled first. Stretches have no widget and end here.
        delete item;
    }
}

} // namespace

// Decides which chips rebuildSuggestions offers. It has to agree with reportSuggestion, which
// builds the filter: a field let through here but refused there would give a chip that does
// nothing when clicked.
bool reportSuggestionFits(const ReportField& field, const QString& text, bool monthFirst)
{
    switch (field.type) {
    case RFieldType::number:
        return reportTypedNumber(text).has_value();
    case RFieldType::date:
        return reportLooseDate(text, monthFirst).has_value();
    default:
        return true;
    }
}

std::optional<RFilter> reportSuggestion(const ReportField& field, const QString& text,
                                        bool monthFirst)
{
    const QString typed = text.trimmed();
    if (typed.isEmpty()) {
        return std::nullopt;
    }
    if (field.type == RFieldType::number) {
        const std::optional<double> n = reportTypedNumber(typed);
        if (!n) {
            return std::nullopt;
        }
        // Fifteen significant digits are as many as a double holds reliably, so 0.1 is written
        // "0.1" without the noise of its binary form, and 1250.50 becomes "1250.5".
        return RFilter(field.key, field.label, RFilterOp::equals, QString::number(*n, 'g', 15),
                       field.type);
    }
    if (field.type == RFieldType::date) {
        const std::optional<QDate> d = reportLooseDate(typed, monthFirst);
        if (!d) {
            return std::nullopt;
        }
        // Kept in ISO form whatever way it was typed, so the filter no longer depends on
        // monthFirst: a date read as 4 March 2024 is stored as "2024-03-04".
        return RFilter(field.key, field.label, RFilterOp::equals,
                       d->toString(QStringLiteral("yyyy-MM-dd")), field.type);
    }
    return RFilter(field.key, field.label, RFilterOp::contains, typed, field.type);
}

QString reportLineCount(int shown, int total)
{
    // Gives "1 line", "0 lines" or "12 lines" when nothing is filtered out, and "3 of 12 lines"
    // otherwise.
    if (shown == total) {
        return QString::number(shown) +
               (shown == 1 ? QStringLiteral(" line") : QStringLiteral(" lines"));
    }
    return QStringLiteral("%1 of %2 lines").arg(shown).arg(total);
}

ReportSearchBar::ReportSearchBar(QString reportId, Report report, ReportLensState lens,
                                 QWidget* parent)
    : QWidget(parent), m_reportId(std::move(reportId)), m_report(std::move(report)),
      m_lens(std::move(lens))
{
    setObjectName(QStringLiteral("report-search-bar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* top = new QHBoxLayout();
    top->setSpacing(8);
    // Gets the lens's query before textChanged is connected, so building the bar does not emit a
    // lens.
    m_search = new QLineEdit(m_lens.query, this);
    m_search->setObjectName(QStringLiteral("report-search"));
    m_search->setPlaceholderText(QStringLiteral("Search this report\u2026"));
    m_search->setFixedWidth(300);
    m_search->setClearButtonEnabled(true);
    m_search->addAction(QIcon::fromTheme(QStringLiteral("edit-find")), QLineEdit::LeadingPosition);
    connect(m_search, &QLineEdit::textChanged, this, &ReportSearchBar::onTextEdited);
    connect(m_search, &QLineEdit::returnPressed, this, &ReportSearchBar::onReturn);
    top->addWidget(m_search);

    m_filters =
        menuButton(this, QStringLiteral("report-filters"), QStringLiteral("Filter on any column"));
    m_filters->setIcon(QIcon::fromTheme(QStringLiteral("view-filter")));
    connect(m_filters, &QToolButton::clicked, this, &ReportSearchBar::openFiltersMenu);
    m_groupBy = menuButton(this, QStringLiteral("report-groupby"),
                           QStringLiteral("Group the lines, with a subtotal for each group"));
    connect(m_groupBy, &QToolButton::clicked, this, [this] {
        QMenu* menu = _groupByMenu();
        menu->popup(m_groupBy->mapToGlobal(QPoint(0, m_groupBy->height())));
    });
    m_favourites = menuButton(this, QStringLiteral("report-favourites"),
                              QStringLiteral("Saved searches for this report, on this computer"));
    connect(m_favourites, &QToolButton::clicked, this, [this] {
        QMenu* menu = _favouritesMenu();
        menu->popup(m_favourites->mapToGlobal(QPoint(0, m_favourites->height())));
    });
    for (QToolButton* b : {m_filters, m_groupBy, m_favourites}) {
        top->addWidget(b);
    }
    m_trailing = new QHBoxLayout();
    m_trailing->setContentsMargins(0, 0, 0, 0);
    top->addLayout(m_trailing);
    m_count = new ThemedLabel(QString(), countStyle, this);
    m_count->setObjectName(QStringLiteral("report-line-count"));
    top->addWidget(m_count);
    top->addStretch(1);
    column->addLayout(top);

    auto* suggestScroll = new QScrollArea(this);
    suggestScroll->setFrameShape(QFrame::NoFrame);
    // The inner row may grow wider than the bar when many fields fit the text; it then scrolls
    // sideways at a fixed height instead of stretching the window.
    suggestScroll->setWidgetResizable(true);
    suggestScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    suggestScroll->setFixedHeight(36);
    m_suggestRow = new QWidget(suggestScroll);
    m_suggestLayout = new QHBoxLayout(m_suggestRow);
    m_suggestLayout->setContentsMargins(0, 0, 0, 0);
    suggestScroll->setWidget(m_suggestRow);
    column->addWidget(suggestScroll);
    m_suggestScroll = suggestScroll;

    m_chipRow = new QWidget(this);
    m_chipLayout = new QHBoxLayout(m_chipRow);
    m_chipLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_chipRow);

    // Comes after all widgets exist, since rebuild writes to the buttons, the count and both rows.
    // The favourites follow, so the bar is complete even when none can be read.
    rebuild();
    diagnostics::safeRun([this] { return _loadFavourites(); });
}

void ReportSearchBar::setLens(const ReportLensState& lens)
{
    m_lens = lens;
    // While the user types, the host may hand back the lens the bar has just emitted. Setting the
    // same text again would move the cursor to the end, so only a different text is written, and
    // the blocker keeps that from emitting another lens.
    if (m_search->text() != lens.query) {
        const QSignalBlocker block(m_search);
        m_search->setText(lens.query);
    }
    rebuild();
}

void ReportSearchBar::setReport(const QString& reportId, const Report& report)
{
    const bool other = reportId != m_reportId;
    m_reportId = reportId;
    m_report = report;
    rebuild();
    // Favourites are stored by report id, so new figures for the same report keep the loaded list
    // and only another report reads its own.
    if (other) {
        diagnostics::safeRun([this] { return _loadFavourites(); });
    }
}

// The count shows only when both numbers are given; with either one missing, rebuild hides the
// label.
void ReportSearchBar::setLineCounts(std::optional<int> shown, std::optional<int> total)
{
    m_shown = shown;
    m_total = total;
    rebuild();
}

void ReportSearchBar::setTrailing(const QList<QWidget*>& controls)
{
    while (QLayoutItem* item = m_trailing->takeAt(0)) {
        // A control missing from the new list leaves the layout but stays alive, with its parent
        // unchanged; hiding or deleting it is up to the host.
        delete item; // the controls belong to the host
    }
    for (QWidget* w : controls) {
        m_trailing->addWidget(w);
    }
}

void ReportSearchBar::setMonthFirst(bool monthFirst)
{
    m_monthFirst = monthFirst;
    rebuild();
}

QString ReportSearchBar::lineCountText() const
{
    return m_count->text();
}

QList<ReportField> ReportSearchBar::suggestedFields() const
{
    return m_suggested;
}

QStringList ReportSearchBar::chipCaptions() const
{
    return m_chipCaptions;
}

bool ReportSearchBar::clearAllShown() const
{
    return m_clearAll;
}

QString ReportSearchBar::_prefsKey() const
{
    return QStringLiteral("report.views.") + m_reportId;
}

void ReportSearchBar::_emit(const ReportLensState& lens)
{
    // Leaves m_lens as it is. Until the host calls setLens, the chips and menus go on showing the
    // old lens, and a further action starts from it.
    emit lensChanged(lens);
}

void ReportSearchBar::_addFilters(const QList<RFilter>& filters)
{
    QList<RFilter> next = m_lens.filters;
    for (const RFilter& f : filters) {
        // A filter already in the lens is not added twice, so the same suggestion picked again
        // gives no second chip. The lens is still emitted, as the query has been used up.
        if (!next.contains(f)) {
            next.append(f);
        }
    }
    {
        // Without the blocker, clear() would run onTextEdited and emit a lens that has lost the
        // query but does not have the new filters yet; the host would apply a wrong state in
        // between.
        const QSignalBlocker block(m_search);
        m_search->clear();
    }
    ReportLensState lens = m_lens;
    lens.filters = next;
    lens.query.clear();
    _emit(lens);
}

void ReportSearchBar::_removeFilter(const RFilter& filter)
{
    QList<RFilter> next = m_lens.filters;
    next.removeOne(filter);
    ReportLensState lens = m_lens;
    lens.filters = next;
    _emit(lens);
}

void ReportSearchBar::_clearAll()
{
    {
        const QSignalBlocker block(m_search);
        m_search->clear();
    }
    // A default lens, so grouping and sorting go as well as the filters.
    _emit(ReportLensState());
}

void ReportSearchBar::_chooseSuggestion(const ReportField& field)
{
    // Worked out in the same way as in rebuildSuggestions, or a chip offered for a day-first date
    // could be read month first when clicked.
    const bool monthFirst = m_monthFirst.value_or(reportSlashDatesMonthFirst());
    if (const std::optional<RFilter> f = reportSuggestion(field, m_lens.query, monthFirst)) {
        _addFilters({*f});
    }
}

void ReportSearchBar::_groupBy(const std::optional<QString>& key)
{
    // The "No grouping" entry carries an empty key, while the × of the chip passes no key at all;
    // both end as no grouping.
    const std::optional<QString> by = key && !key->isEmpty() ? key : std::nullopt;
    ReportLensState lens = m_lens;
    lens.groupBy = by;
    _emit(lens);
}

bool ReportSearchBar::_applySaved(const QString& name)
{
    for (const auto& [saved, lens] : m_saved) {
        if (saved == name) {
            {
                const QSignalBlocker block(m_search);
                m_search->clear();
            }
            // Replaces the whole lens and adds nothing to the current filters. _saveAs stores
            // favourites without a query, so the search box is emptied to match.
            _emit(lens);
            return true;
        }
    }
    return false;
}

// The name is taken by value because a coroutine may go on after its caller's string is gone.
QCoro::Task<void> ReportSearchBar::_saveAs(QString name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        co_return;
    }
    ReportLensState lens = m_lens;
    // A favourite keeps the filters, grouping and sorting but not the half-typed text in the
    // search box.
    lens.query.clear();
    bool replaced = false;
    for (auto& entry : m_saved) {
        if (entry.first == trimmed) {
            // Saving under an existing name overwrites that entry in place, so names stay unique
            // and the favourite keeps its position in the menu.
            entry.second = lens;
            replaced = true;
        }
    }
    if (!replaced) {
        m_saved.append({trimmed, lens});
    }
    rebuild();
    co_await _saveFavourites();
}

QCoro::Task<void> ReportSearchBar::_removeSaved(QString name)
{
    for (qsizetype i = 0; i < m_saved.size(); ++i) {
        if (m_saved.at(i).first == name) {
            m_saved.removeAt(i);
            break;
        }
    }
    rebuild();
    // The list in memory has already changed at this point, so the menu is right even if the store
    // refuses the write.
    co_await _saveFavourites();
}

QCoro::Task<void> ReportSearchBar::_saveCurrent()
{
    // The bar can be destroyed while the dialog is open, and `this` would then dangle after the
    // await. `self` turns null in that case and is tested before any member is used.
    QPointer<ReportSearchBar> self(this);
    auto* body = new QWidget();
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ThemedLabel(QStringLiteral("Name it"), countStyle, body));
    auto* name = new QLineEdit(body);
    name->setObjectName(QStringLiteral("report-view-name"));
    layout->addWidget(name);
    // Describes the lens without its query, so the user reads exactly what _saveAs will keep.
    auto* describe =
        new ThemedLabel(describeReportLens(m_report, withoutQuery(m_lens)), countStyle, body);
    describe->setWordWrap(true);
    layout->addWidget(describe);
    // The line edit may be gone with its dialog by the time the await returns, so the text is
    // copied at each change into a string that the coroutine holds as well.
    auto typed = std::make_shared<QString>();
    QObject::connect(name, &QLineEdit::textChanged, body,
                     [typed](const QString& t) { *typed = t.trimmed(); });
    QObject::connect(name, &QLineEdit::returnPressed, body, [body] {
        if (ModalRoute* route = ModalRoute::of(body)) {
            // Return closes the dialog with the same result as the Save button. Cancel gives an
            // empty result, which fails the comparison after the await.
            route->pop(QStringLiteral("save"));
        }
    });
    auto* cancel = rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                              KitButton::Tone::Primary, QVariant());
    auto* save = rPopButton(QStringLiteral("Save"), KitButton::Variant::Filled,
                            KitButton::Tone::Primary, QStringLiteral("save"));
    save->setObjectName(QStringLiteral("report-view-save"));
    RAlertDialog::Fields fields;
    fields.title = rAlertTitle(QStringLiteral("Save current search"));
    fields.content = body;
    fields.actions = {cancel, save};
    auto* dialog = new RAlertDialog(fields);
    dialog->setObjectName(QStringLiteral("report-save-view-dialog"));
    name->setFocus();
    const ModalOptions options;
    QWidget* host = this;
    const QVariant closed = co_await showOverlayDialog(host, dialog, options);
    // An empty or blank name ends here without saving, even when Save was pressed, since `typed`
    // holds the trimmed text.
    if (!self || closed.toString() != QLatin1String("save") || typed->isEmpty()) {
        co_return;
    }
    const QString chosen = *typed;
    co_await self->_saveAs(chosen);
}

QCoro::Task<void> ReportSearchBar::_addCondition(ReportField field)
{
    QPointer<ReportSearchBar> self(this);
    QPointer<QWidget> context(this);
    // A copy, because setReport may replace m_report while the condition dialog is open.
    const Report report = m_report;
    const std::optional<QList<RFilter>> filters =
        co_await showConditionDialog(context, report, field);
    if (!self || !filters || filters->isEmpty()) {
        co_return;
    }
    self->_addFilters(*filters);
}

QCoro::Task<void> ReportSearchBar::_saveFavourites()
{
    OrderedJson map = OrderedJson::object();
    for (const auto& [name, lens] : m_saved) {
        map.insert(name, OrderedJson::fromVariant(lens.toJson().toVariantMap()));
    }
    // Key and text are both fixed before the await, so a change of report during the write cannot
    // put one report's favourites under another's key. After the await no member is read.
    const QString key = _prefsKey();
    const QString text = map.toJson();
    const bool written = co_await platform::preferences().setString(key, text);
    if (!written) {
        qWarning().noquote() << "[report] favourites not written: the preference store refused " +
                                    key;
    }
}

QCoro::Task<void> ReportSearchBar::_loadFavourites()
{
    // Each load takes a new number and stores its result only if no later load has started, so the
    // list of a report left behind cannot replace the current one.
    const int serial = ++m_loadSerial;
    const QString key = _prefsKey();
    const std::optional<QString> stored = platform::preferences().getString(key);
    // Filled apart from m_saved and assigned at the end in any case: a report with nothing stored
    // gets an empty list instead of keeping that of the report before it.
    SavedViews next;
    if (stored && !stored->isEmpty()) {
        QString error;
        const std::optional<OrderedJson> parsed = OrderedJson::parse(*stored, &error);
        if (!parsed) {
            qWarning().noquote() << "[report] favourites unreadable: " + error;
        } else if (parsed->isObject()) {
            for (const auto& [name, value] : parsed->members()) {
                if (!value.isObject()) {
                    continue; // not a lens: skipped silently
                }
                const QJsonValue json = QJsonValue::fromVariant(value.toVariant());
                QString why;
                const std::optional<ReportLensState> lens = ReportLensState::fromJson(json, &why);
                if (!lens) {
                    qWarning().noquote() << "[report] favourites unreadable: " + why;
                    // One object that does not read as a lens drops the whole list, with the
                    // entries already taken, while an entry that is no object at all is merely
                    // passed over.
                    next.clear();
                    break;
                }
                next.append({name, *lens});
            }
        }
    }
    if (serial == m_loadSerial) {
        m_saved = next;
        rebuild();
    }
    co_return;
}

void ReportSearchBar::openFiltersMenu()
{
    QMenu* menu = _filtersMenu();
    menu->popup(m_filters->mapToGlobal(QPoint(0, m_filters->height())));
}

QMenu* ReportSearchBar::_filtersMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("report-filters-menu"));
    // Each opening makes a new menu, and this frees it on closing; without it they would pile up
    // as children of the bar.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const ReportField& field : reportFields(m_report)) {
        QAction* a = menu->addAction(typeIcon(field.type), field.label);
        a->setData(field.key);
    }
    connect(menu, &QMenu::triggered, this, [this](QAction* a) {
        const QString key = a->data().toString();
        // The action carries just the key, and the field is looked up again in the report held at
        // the time of the click. If the report has changed and lacks that key, nothing happens.
        for (const ReportField& field : reportFields(m_report)) {
            if (field.key == key) {
                diagnostics::safeRun([this, field] { return _addCondition(field); });
                return;
            }
        }
    });
    return menu;
}

QMenu* ReportSearchBar::_groupByMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("report-groupby-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* none = menu->addAction(QStringLiteral("No grouping"));
    none->setData(QString());
    none->setCheckable(true);
    none->setChecked(!m_lens.groupBy);
    menu->addSeparator();
    for (const ReportField& field : groupableFields(m_report)) {
        QAction* a = menu->addAction(field.label);
        a->setData(field.key);
        a->setCheckable(true);
        // Compares an optional with a key, so without a grouping no field is ticked and "No
        // grouping" is.
        a->setChecked(m_lens.groupBy == field.key);
    }
    connect(menu, &QMenu::triggered, this, [this](QAction* a) { _groupBy(a->data().toString()); });
    return menu;
}

QMenu* ReportSearchBar::_favouritesMenu()
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("report-favourites-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu deletes itself once closed, and the handlers below can run when that has happened;
    // the guard is null by then.
    QPointer<QMenu> guard(menu);
    for (const auto& entry : m_saved) {
        const QString name = entry.first;
        auto* line = new QWidgetAction(menu);
        line->setText(name);
        // The prefix keeps names apart from the menu's own "save" entry: a favourite called "save"
        // becomes "view:save", and mid(5) below takes the five characters off again.
        line->setData(QStringLiteral("view:") + name);
        auto* w = new QWidget(menu);
        auto* row = new QHBoxLayout(w);
        row->setContentsMargins(8, 2, 4, 2);
        auto* pick = new QToolButton(w);
        pick->setText(QStringLiteral("\u2605 ") + name);
        pick->setAutoRaise(true);
        pick->setToolButtonStyle(Qt::ToolButtonTextOnly);
        auto* remove = new QToolButton(w);
        remove->setObjectName(QStringLiteral("report-view-remove"));
        remove->setText(QStringLiteral("\u00d7"));
        remove->setAutoRaise(true);
        row->addWidget(pick, 1);
        row->addWidget(remove);
        line->setDefaultWidget(w);
        // A click on a button inside a QWidgetAction does not trigger the action by itself;
        // passing it on makes the menu's triggered signal fire as for a plain entry.
        connect(pick, &QToolButton::clicked, line, &QAction::trigger);
        connect(remove, &QToolButton::clicked, this, [this, guard, name] {
            if (guard) {
                // Closed by hand, since this click goes to the inner button and triggers no
                // action. The name was captured by value and so survives the removal of its entry
                // from m_saved.
                guard->close();
            }
            diagnostics::safeRun([this, name] { return _removeSaved(name); });
        });
        menu->addAction(line);
    }
    if (m_saved.isEmpty()) {
        QAction* nothing = menu->addAction(QStringLiteral("Nothing saved yet"));
        nothing->setEnabled(false);
    }
    menu->addSeparator();
    QAction* save = menu->addAction(QStringLiteral("Save current search\u2026"));
    save->setData(QStringLiteral("save"));
    // A query alone does not enable saving, because it is not stored and the favourite would be
    // empty.
    save->setEnabled(!m_lens.filters.isEmpty() || m_lens.groupBy || m_lens.sortColumn);
    connect(menu, &QMenu::triggered, this, [this, guard](QAction* a) {
        const QString value = a->data().toString();
        if (guard) {
            guard->close();
        }
        if (value == QLatin1String("save")) {
            diagnostics::safeRun([this] { return _saveCurrent(); });
        } else if (value.startsWith(QLatin1String("view:"))) {
            _applySaved(value.mid(5));
        }
    });
    return menu;
}

void ReportSearchBar::onTextEdited(const QString& text)
{
    ReportLensState lens = m_lens;
    // Kept as typed, spaces included. Trimming here would make setLens see a different text and
    // take away the space the user has just entered between two words.
    lens.query = text;
    _emit(lens);
}

void ReportSearchBar::onReturn()
{
    const QString typed = m_search->text().trimmed();
    if (typed.isEmpty()) {
        return;
    }
    // Has no field key, so the typed words are bound to no single column, unlike the filter of a
    // suggestion chip.
    _addFilters({RFilter(std::nullopt, QString(), RFilterOp::contains, typed, RFieldType::text)});
}

// Can be called at any time and as often as needed: it reads the stored state, emits nothing and
// leaves the lens alone, so a setter that calls it cannot start a loop with the host.
void ReportSearchBar::rebuild()
{
    const int filters = int(m_lens.filters.size());
    styleMenuButton(m_filters,
                    filters == 0 ? QStringLiteral("Filters")
                                 : QStringLiteral("Filters (%1)").arg(filters),
                    filters > 0);
    styleMenuButton(m_groupBy, QStringLiteral("Group By"), m_lens.groupBy.has_value());
    styleMenuButton(m_favourites, QStringLiteral("Favourites"), false);
    if (m_shown && m_total) {
        m_count->setText(reportLineCount(*m_shown, *m_total));
        m_count->show();
    } else {
        m_count->clear();
        m_count->hide();
    }
    rebuildSuggestions();
    rebuildChips();
}

void ReportSearchBar::rebuildSuggestions()
{
    clearLayout(m_suggestLayout);
    // Emptied together with the chips and refilled in the same loop, so suggestedFields() gives
    // what is on screen, and nothing when no text is typed.
    m_suggested.clear();
    const QString typed = m_lens.query.trimmed();
    QWidget* scroll = m_suggestScroll;
    if (typed.isEmpty()) {
        if (scroll) {
            scroll->hide();
        }
        return;
    }
    const bool monthFirst = m_monthFirst.value_or(reportSlashDatesMonthFirst());
    m_suggestLayout->addWidget(new ThemedLabel(QStringLiteral("Search"), countStyle, m_suggestRow));
    for (const ReportField& field : reportFields(m_report)) {
        if (!reportSuggestionFits(field, typed, monthFirst)) {
            continue;
        }
        m_suggested.append(field);
        auto* chip = new QPushButton(m_suggestRow);
        chip->setObjectName(QStringLiteral("report-suggest"));
        chip->setProperty("field", field.key);
        chip->setFlat(true);
        auto* inner = new QHBoxLayout(chip);
        inner->setContentsMargins(8, 2, 8, 2);
        auto* caption = new ThemedLabel(QString(), bodyStyle, chip);
        caption->setTextFormat(Qt::RichText);
        // The caption is rich text, so the label and the typed text are escaped; a typed "<" would
        // otherwise be read as the start of a tag.
        caption->setText(QStringLiteral("<b>") + field.label.toHtmlEscaped() +
                         QStringLiteral("</b> for: <i>") + typed.toHtmlEscaped() +
                         QStringLiteral("</i>"));
        // The label covers the button, and a click on it has to reach the button beneath.
        caption->setAttribute(Qt::WA_TransparentForMouseEvents);
        inner->addWidget(caption);
        // A push button sizes itself by its own text, which is empty here. The added 16 and 4 are
        // the inner margins, 8 + 8 across and 2 + 2 down.
        chip->setMinimumSize(caption->sizeHint() + QSize(16, 4));
        connect(chip, &QPushButton::clicked, this, [this, field] { _chooseSuggestion(field); });
        m_suggestLayout->addWidget(chip);
    }
    m_suggestLayout->addStretch(1);
    if (scroll) {
        scroll->show();
    }
}

void ReportSearchBar::rebuildChips()
{
    clearLayout(m_chipLayout);
    m_chipCaptions.clear();
    const auto addChip = [this](const QString& text, std::function<void()> onRemove) {
        // The full text is recorded for chipCaptions(), while the label shows it cut to 260 pixels
        // with an ellipsis.
        m_chipCaptions.append(text);
        auto* chip = new QWidget(m_chipRow);
        chip->setObjectName(QStringLiteral("report-chip"));
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(8, 2, 2, 2);
        auto* label = new ThemedLabel(text, bodyStyle, chip);
        label->setMaximumWidth(260);
        label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, 260));
        row->addWidget(label);
        auto* close = new QToolButton(chip);
        close->setObjectName(QStringLiteral("report-chip-remove"));
        close->setText(QStringLiteral("\u00d7"));
        close->setAutoRaise(true);
        connect(close, &QToolButton::clicked, this, [onRemove] { onRemove(); });
        row->addWidget(close);
        m_chipLayout->addWidget(chip);
    };
    for (const RFilter& f : m_lens.filters) {
        addChip(chipCaption(f), [this, f] { _removeFilter(f); });
    }
    if (m_lens.groupBy) {
        // The bare key serves as the label if the report has no field by that name, so the
        // grouping can still be seen and removed.
        QString label = *m_lens.groupBy;
        for (const ReportField& field : reportFields(m_report)) {
            if (field.key == *m_lens.groupBy) {
                label = field.label;
                break;
            }
        }
        addChip(QStringLiteral("Group by ") + label, [this] { _groupBy(std::nullopt); });
    }
    // One chip has its own × and needs no more. One filter with a grouping already makes two chips
    // and brings the button up.
    m_clearAll = m_chipCaptions.size() >= 2;
    if (m_clearAll) {
        auto* clear = new QPushButton(QStringLiteral("Clear all"), m_chipRow);
        clear->setObjectName(QStringLiteral("report-clear-all"));
        clear->setFlat(true);
        connect(clear, &QPushButton::clicked, this, &ReportSearchBar::_clearAll);
        m_chipLayout->addWidget(clear);
    }
    m_chipLayout->addStretch(1);
    m_chipRow->setVisible(!m_chipCaptions.isEmpty());
}
