/*
 * Shows the accounting classes in a table with their income, cost and profit, and lets the user
 * add, edit, close or delete one. _load reads through the loader, which is wired to the screen's
 * state fields and to build; build drops the old page and makes a new one from those fields. The
 * buttons and row menus start _edit or _delete, which check the right, ask in a dialog, call the
 * backend and then run _load again. The screen can go away during a wait, so both hold a QPointer
 * and test it before touching the screen again.
 */
#include "retail/accounting/classes_screen.h"

#include "diagnostics/safe_run.h"
#include "retail/accounting/accounting_page.h"
#include "retail/accounting/accounting_shared.h"
#include "retail/services/books_access.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/class_picker.h"
#include "retail/widgets/doc_dialog_parts.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_data_table_view.h"
#include "retail/widgets/r_form.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QAbstractButton>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantMap>

#include <cmath>

namespace {

constexpr const char* kClassesCacheKey = "acct_classes";
constexpr int kClassFormWidth = 440;

// Reads a field as text whatever simple JSON type it has: a code sent as the number 42 comes out
// as "42", and a missing or null field as an empty string.
QString classText(const QJsonObject& cls, const char* key)
{
    const QJsonValue v = cls.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        return {};
    }
    return v.toVariant().toString();
}

QJsonArray classList(const QJsonObject& data)
{
    return data.value(QStringLiteral("classes")).toArray();
}

QJsonObject unclassifiedOf(const QJsonObject& data)
{
    return data.value(QStringLiteral("unclassified")).toObject();
}

// Does nothing once the context is gone, so a caller can report after a wait. `ok` picks the
// success or the danger colour.
void tellClasses(const QPointer<QWidget>& context, const QString& text, bool ok)
{
    if (context) {
        showSnackBar(context, text, std::chrono::seconds(4),
                     ok ? r_kit::success() : r_kit::danger());
    }
}

// Asks for one right on the classes sub-tab; _edit and _delete pass "create", "edit" or "delete".
// The answer comes after a suspension, so the caller has to test its own screen pointer again even
// when this returns true.
QCoro::Task<bool> mayChangeClasses(QPointer<QWidget> context, QString action)
{
    const QString module = QStringLiteral("accounting");
    const QString subTab = QStringLiteral("classes");
    const bool allowed =
        co_await BooksAccess::instance().ensureAction(context, module, subTab, action);
    co_return allowed;
}

// Turns the backend's reply, good or failed, into the LedgerFetch the loader's fetch function
// returns. The filter comes in by value, so the read does not depend on the screen still being
// there.
QCoro::Task<LedgerFetch> fetchClasses(bool includeClosed)
{
    const RetailResult<QJsonObject> r =
        co_await RetailApi::instance().accountingClasses(includeClosed);
    co_return LedgerFetch::from(r);
}

RButton::Options classesButtonOptions(const QString& icon, bool primary = false)
{
    RButton::Options o;
    o.icon = icon;
    o.primary = primary;
    return o;
}

QLineEdit* classField(const QString& text)
{
    auto* box = new QLineEdit(text);
    rFieldBox(box);
    return box;
}

} // namespace

// Gives the two filter settings different signatures, "classes:true" and "classes:false", because
// both lists are loaded under the same cache key.
QString classesSignature(bool includeClosed)
{
    return QStringLiteral("classes:") +
           (includeClosed ? QStringLiteral("true") : QStringLiteral("false"));
}

// The nesting level, counted from 1 for a top-level class. A missing, null or unusable value
// counts as top level: 0 gives 1, 2.7 gives 2 and 500 gives 64. classRowName needs the result to
// be at least 1, or its indent would go negative.
int classDepth(const QJsonObject& cls)
{
    const QJsonValue v = cls.value(QStringLiteral("depth"));
    if (v.isUndefined() || v.isNull()) {
        return 1;
    }
    const double d = asNum(v);
    // The finite test has to come before the cast: NaN compares false with everything, so `d < 1`
    // alone would let it through, and converting it to int is undefined.
    if (!std::isfinite(d) || d < 1) {
        return 1;
    }
    // A level past any real tree is as deep as anyone will read; it keeps the indent sane.
    return static_cast<int>(std::min(std::trunc(d), 64.0));
}

// Shows the tree in a flat table by indenting four spaces for each level below the first: depth 1
// gets none, depth 3 gets 4 * (3 - 1) = 8. The limit in classDepth keeps this to 252 spaces at
// most.
QString classRowName(const QJsonObject& cls)
{
    return QString(4 * (classDepth(cls) - 1), QLatin1Char(' ')) + classText(cls, "name");
}

// Only an explicit false means the server lacks classes. A missing key counts as migrated, so an
// empty data object gives the ordinary empty table and not the text about a server that needs
// updating.
bool classesMigrated(const QJsonObject& data)
{
    return data.value(QStringLiteral("migrated")) != QJsonValue(false);
}

QString classesSubtitle(const QJsonObject& data)
{
    if (!classesMigrated(data)) {
        return QStringLiteral("Not set up on this server yet");
    }
    return QString::number(classList(data).size()) + QStringLiteral(" class(es)");
}

// Decides whether the amounts coded to no class deserve a banner. A server without classes never
// gets one, since there is no split for the amounts to be missing from.
bool showsUnclassifiedBanner(const QJsonObject& data)
{
    if (!classesMigrated(data)) {
        return false;
    }
    const QJsonObject u = unclassifiedOf(data);
    // The sizes are added, not the signed amounts, so opposite figures cannot cancel out: income
    // 50 and cost -50 give 100 and the banner shows, where a plain sum would give 0 and hide it.
    const double size = std::abs(asNum(u.value(QStringLiteral("income")))) +
                        std::abs(asNum(u.value(QStringLiteral("cost"))));
    // Less than half a cent, so rounding residue in the doubles stays quiet while a single cent,
    // 0.01, still shows the banner.
    return size > 0.004;
}

QString unclassifiedText(const QJsonObject& data)
{
    const QJsonObject u = unclassifiedOf(data);
    return QStringLiteral("On no class: ") +
           RetailFmt::money(asNum(u.value(QStringLiteral("income")))) +
           QStringLiteral(" income and ") +
           RetailFmt::money(asNum(u.value(QStringLiteral("cost")))) +
           QStringLiteral(" cost. Those figures are in the business totals and in none of the "
                          "columns below, so a Profit & Loss by class will not add up to the "
                          "whole.");
}

// The classes that may hold the edited one: all readable ones except itself and its descendants,
// since choosing one of those would close a loop. With 2 under 1, 3 under 2 and 4 on its own,
// editing 2 leaves 1 and 4, and editing 1 leaves only 4. For a new class `editingId` is empty and
// nothing is held back.
QList<RetailClass> classParentCandidates(const QJsonArray& classes, std::optional<qint64> editingId)
{
    // Every class below the edited one: walk up each class's parents until the edited class, the
    // top or a loop the backend already holds.
    QHash<qint64, qint64> parentOf;
    for (const QJsonValue& v : classes) {
        const QJsonObject c = v.toObject();
        const std::optional<qint64> id = ledgerId(c.value(QStringLiteral("id")));
        const std::optional<qint64> parent = ledgerId(c.value(QStringLiteral("parent_id")));
        // Only real links go into the map. A class with no parent, or a parent id of 0 or less,
        // gets no entry, and that missing entry is what ends the upward walk at the top.
        if (id && parent && *parent > 0) {
            parentOf.insert(*id, *parent);
        }
    }
    // True when the edited class is somewhere above `id`. Editing 1 with 3 under 2 under 1, the
    // walk from 3 goes to 2, then to 1, and matches. The starting id itself is not compared, so
    // the edited class is excluded separately in the loop below.
    const auto below = [&](qint64 id) {
        if (!editingId) {
            return false;
        }
        // Ids already walked through. If the data has 5 under 6 and 6 under 5, the walk from 5
        // returns to 5, finds it here and stops; without the set it would run forever.
        QSet<qint64> seen;
        qint64 at = id;
        while (parentOf.contains(at) && !seen.contains(at)) {
            seen.insert(at);
            at = parentOf.value(at);
            if (at == *editingId) {
                return true;
            }
        }
        return false;
    };
    QList<RetailClass> out;
    for (const QJsonValue& v : classes) {
        if (!v.isObject()) {
            continue;
        }
        const std::optional<RetailClass> c = RetailClass::fromJson(v);
        if (!c || (editingId && c->id == *editingId) || below(c->id)) {
            continue;
        }
        out.append(*c);
    }
    return out;
}

// ---- the class form --------------------------------------------------------------------------

_ClassForm::_ClassForm(std::optional<QJsonObject> existing, QJsonArray classes, QWidget* parent)
    : QWidget(parent), m_existing(std::move(existing))
{
    setObjectName(QStringLiteral("classForm"));
    const QJsonObject cls = m_existing.value_or(QJsonObject());
    // Stays empty for a new class, and also for an existing one whose id cannot be read; then the
    // parent list is not narrowed, and ClassesScreen::_edit refuses the save later.
    const std::optional<qint64> editingId =
        m_existing ? ledgerId(cls.value(QStringLiteral("id"))) : std::nullopt;
    m_parents = classParentCandidates(classes, editingId);
    // Kept as the backend's own text until the user moves the switch, so saving without touching
    // it sends back the same status.
    m_status = m_existing ? classText(cls, "status") : QStringLiteral("active");
    const std::optional<qint64> parentId = ledgerId(cls.value(QStringLiteral("parent_id")));
    // A parent id of 0 or less means top level and leaves m_parentId empty. The parent is stored
    // apart from the picker, so it is sent back unchanged even when there is no picker to show it.
    if (parentId && *parentId > 0) {
        m_parentId = parentId;
    }

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(RFormRow::kAfter);
    m_name = classField(classText(cls, "name"));
    m_name->setObjectName(QStringLiteral("classFormName"));
    col->addWidget(new RField(QStringLiteral("Name (Workshop, Online, Vessel 2…)"), m_name));
    m_code = classField(classText(cls, "code"));
    m_code->setObjectName(QStringLiteral("classFormCode"));
    col->addWidget(new RField(QStringLiteral("Code (optional)"), m_code));
    // With no possible parent, as for the very first class, the picker is left out and
    // m_parentPicker is not assigned, so code that uses it has to allow for that.
    if (!m_parents.isEmpty()) {
        RetailClassPicker::Inputs in;
        in.classes = m_parents;
        in.classId = m_parentId;
        in.hint = QStringLiteral("Top level");
        in.noneLabel = QStringLiteral("Top level — not inside another class");
        QPointer<_ClassForm> self(this);
        in.onChanged = [self](std::optional<qint64> id) {
            if (self) {
                self->m_parentId = id;
            }
        };
        m_parentPicker = new RetailClassPicker(in);
        col->addWidget(m_parentPicker);
    }
    m_note = classField(classText(cls, "note"));
    m_note->setObjectName(QStringLiteral("classFormNote"));
    col->addWidget(new RField(QStringLiteral("Note (optional)"), m_note));
    QPointer<_ClassForm> self(this);
    // The switch knows only on and off; the callback writes "active" or "closed" to m_status first
    // and then calls showStatus, which takes its texts from m_status.
    m_switch = new RFormSwitch(switchTitleFor(m_status), m_status == QLatin1String("active"),
                               switchSubtitleFor(m_status), [self](bool on) {
                                   if (self) {
                                       self->m_status =
                                           on ? QStringLiteral("active") : QStringLiteral("closed");
                                       self->showStatus();
                                   }
                               });
    col->addWidget(m_switch);
    // Enter in the name field goes through the same save as the button, so a blank name is stopped
    // there too.
    connect(m_name, &QLineEdit::returnPressed, this, &_ClassForm::save);
}

QString _ClassForm::switchTitleFor(const QString& status)
{
    return status == QLatin1String("active") ? QStringLiteral("Active") : QStringLiteral("Closed");
}

QString _ClassForm::switchSubtitleFor(const QString& status)
{
    return status == QLatin1String("active")
               ? QStringLiteral("Offered on documents.")
               : QStringLiteral("Off the pickers. Everything already posted against it stays "
                                "exactly where it is.");
}

// Changes the texts of the existing switch in place, so the rest of the form keeps what the user
// has typed. The help label can be null and is tested first.
void _ClassForm::showStatus()
{
    m_switch->labelText()->setText(switchTitleFor(m_status));
    if (QLabel* help = m_switch->helpText()) {
        help->setText(switchSubtitleFor(m_status));
    }
}

QString _ClassForm::title() const
{
    return m_existing ? QStringLiteral("Edit class") : QStringLiteral("New class");
}

// Empty when the name is blank after trimming, so a name of only spaces does not count. The name
// is the only required field; code and note may be empty, and no parent id means top level.
std::optional<ClassFormResult> _ClassForm::result() const
{
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        return std::nullopt;
    }
    ClassFormResult r;
    r.name = name;
    r.code = m_code->text().trimmed();
    r.note = m_note->text().trimmed();
    r.status = m_status;
    r.parentId = m_parentId;
    return r;
}

// A blank name just returns, which leaves the dialog open for the user to fill it in. Otherwise
// the dialog is closed with a map whose keys must match the ones showClassForm reads.
void _ClassForm::save()
{
    const std::optional<ClassFormResult> r = result();
    if (!r) {
        return;
    }
    // No parent is sent as an invalid QVariant, not as 0, so showClassForm can tell top level from
    // an id.
    QVariantMap map{
        {QStringLiteral("name"), r->name},
        {QStringLiteral("code"), r->code},
        {QStringLiteral("note"), r->note},
        {QStringLiteral("status"), r->status},
        {QStringLiteral("parent_id"), r->parentId ? QVariant(*r->parentId) : QVariant()}};
    docdialog::close(this, map);
}

// Makes new buttons at each call, so it is meant to be called once for a form, as showClassForm
// does. Cancel carries an invalid QVariant, which showClassForm reads as no answer.
QList<QWidget*> _ClassForm::actions()
{
    KitButton* cancel = rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                                   KitButton::Tone::Primary, QVariant());
    cancel->setObjectName(QStringLiteral("classFormCancel"));
    auto* save =
        new KitButton(QStringLiteral("Save"), KitButton::Variant::Filled, KitButton::Tone::Primary);
    save->setObjectName(QStringLiteral("classFormSave"));
    QPointer<_ClassForm> self(this);
    save->setAction([self] {
        if (self) {
            self->save();
        }
    });
    return {cancel, save};
}

// Focus is set on the next pass of the event loop, after the show has been handled, so that
// handling does not take it away again. The timer has the form as its context and is dropped if
// the form is destroyed first.
void _ClassForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QPointer<QLineEdit> name(m_name);
    QTimer::singleShot(0, this, [name] {
        if (name) {
            name->setFocus();
        }
    });
}

// Shows the form and waits for its answer: empty for a cancelled dialog, otherwise the values as
// saved. Everything is read from the returned map and nothing from `form` after the wait, because
// the dialog may have taken the form with it.
QCoro::Task<std::optional<ClassFormResult>>
showClassForm(QWidget* context, std::optional<QJsonObject> existing, QJsonArray classes)
{
    auto* form = new _ClassForm(std::move(existing), std::move(classes));
    const QList<QWidget*> actions = form->actions();
    const QVariant v = co_await docdialog::showWithActions(context, rAlertTitle(form->title()),
                                                           form, actions, kClassFormWidth);
    if (!v.isValid()) {
        co_return std::nullopt;
    }
    const QVariantMap map = v.toMap();
    ClassFormResult r;
    r.name = map.value(QStringLiteral("name")).toString();
    r.code = map.value(QStringLiteral("code")).toString();
    r.note = map.value(QStringLiteral("note")).toString();
    r.status = map.value(QStringLiteral("status")).toString();
    const QVariant parent = map.value(QStringLiteral("parent_id"));
    if (parent.isValid() && !parent.isNull()) {
        r.parentId = parent.toLongLong();
    }
    co_return r;
}

// ---- the screen ------------------------------------------------------------------------------

ClassesScreen::ClassesScreen(QWidget* parent)
    : QWidget(parent), m_loader(new AccountingLoader(this))
{
    setObjectName(QStringLiteral("ClassesScreen"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Wires the loader to the state fields and to build. The screen's own methods only read these
    // fields. m_layout has to exist by now, as build adds the page to it.
    m_loader->follow(this, _loading, _error, _stale, _data, [this] { build(); });
    // Puts the page up at once, before the load started below has anything to show.
    build();
    diagnostics::safeRun([this] { return _load(); });
}

ClassesScreen::~ClassesScreen() = default;

// Loads the list for the current filter. The flag is copied first so that the fetch and the
// signature agree even if the user toggles the filter during the wait. After the wait no member of
// the screen is used.
QCoro::Task<void> ClassesScreen::_load()
{
    const bool includeClosed = _includeClosed;
    AccountingLoader::Fetch fetch = [includeClosed] { return fetchClasses(includeClosed); };
    AccountingLoader* loader = m_loader;
    const QString key = QString::fromUtf8(kClassesCacheKey);
    const QString sig = classesSignature(includeClosed);
    const bool taken = co_await loader->load(key, sig, fetch);
    // Only a load that was taken drops the cached classes; otherwise the pickers keep what they
    // have.
    if (taken) {
        // The document pickers fetch the classes afresh next time.
        RetailClasses::cached().reset();
    }
}

// Only flips the flag and starts a load; the button's text follows when build next runs.
void ClassesScreen::toggleClosed()
{
    _includeClosed = !_includeClosed;
    diagnostics::safeRun([this] { return _load(); });
}

// Adds a class when `existing` is empty and edits that one otherwise, in the order right, form,
// save, message, reload. The row is held by value because the table it came from may be rebuilt
// while the dialog is open.
QCoro::Task<void> ClassesScreen::_edit(std::optional<QJsonObject> existing)
{
    QPointer<ClassesScreen> self(this);
    const QString action = existing ? QStringLiteral("edit") : QStringLiteral("create");
    const bool allowed = co_await mayChangeClasses(QPointer<QWidget>(self.data()), action);
    if (!allowed || !self) {
        co_return;
    }
    // Read after the rights check, so the form offers parents from the list as it stands now and
    // not as it was at the click.
    const QJsonArray classes = classList(self->_data);
    QWidget* where = self.data();
    const std::optional<ClassFormResult> r = co_await showClassForm(where, existing, classes);
    if (!r || !self) {
        co_return;
    }
    std::optional<qint64> id;
    if (existing) {
        id = ledgerId(existing->value(QStringLiteral("id")));
        // An empty id is what a new class sends, so an edit whose id cannot be read has to stop
        // here; passing it on would ask for a new class in place of the change.
        if (!id) {
            tellClasses(self.data(), QStringLiteral("Could not save it."), false);
            co_return;
        }
    }
    // The order matters: code, name, note and status are all strings, so swapping two of them
    // would still compile and save the wrong fields.
    const RetailResult<bool> saved = co_await RetailApi::instance().saveAccountingClass(
        r->code, id, r->name, r->note, r->parentId, r->status);
    if (!self) {
        co_return;
    }
    // The backend's own message is preferred, and the general text is used when it is missing or
    // empty. There is no reload, as nothing changed.
    if (!saved.ok()) {
        const QString msg = saved.msg().value_or(QString());
        tellClasses(self.data(), msg.isEmpty() ? QStringLiteral("Could not save it.") : msg, false);
        co_return;
    }
    tellClasses(self.data(), QStringLiteral("Saved."), true);
    co_await self->_load();
}

// Checks the right before asking, so a user without it never sees the question. The screen does
// not test for postings itself; if the backend refuses, its message is shown and the list stays as
// it is.
QCoro::Task<void> ClassesScreen::_delete(QJsonObject cls)
{
    QPointer<ClassesScreen> self(this);
    const bool allowed =
        co_await mayChangeClasses(QPointer<QWidget>(self.data()), QStringLiteral("delete"));
    if (!allowed || !self) {
        co_return;
    }
    const QString title =
        QStringLiteral("Delete \"") + classText(cls, "name") + QStringLiteral("\"?");
    const QString text = QStringLiteral(
        "Only a class with nothing posted against it can go. If it has been used, close it "
        "instead — it stays on every report it has appeared on and simply leaves the pickers.");
    QWidget* where = self.data();
    const bool confirmed = co_await rConfirm(where, title, text, QStringLiteral("Delete"), true);
    if (!confirmed || !self) {
        co_return;
    }
    const std::optional<qint64> id = ledgerId(cls.value(QStringLiteral("id")));
    if (!id) {
        tellClasses(self.data(), QStringLiteral("Could not delete it."), false);
        co_return;
    }
    const RetailResult<bool> removed = co_await RetailApi::instance().deleteAccountingClass(*id);
    if (!self) {
        co_return;
    }
    if (!removed.ok()) {
        const QString msg = removed.msg().value_or(QString());
        tellClasses(self.data(), msg.isEmpty() ? QStringLiteral("Could not delete it.") : msg,
                    false);
        co_return;
    }
    tellClasses(self.data(), QStringLiteral("Deleted."), true);
    co_await self->_load();
}

QWidget* ClassesScreen::_unclassifiedBanner()
{
    return amberLedgerBox(QStringLiteral("classesUnclassified"), QStringLiteral("help"),
                          unclassifiedText(_data))
        .box;
}

QWidget* ClassesScreen::_table()
{
    QPointer<ClassesScreen> self(this);
    // Starts one of the screen's coroutines from a row action. Row callbacks hold copies of this
    // and may fire late, so the screen is tested at the moment of the click and not when the table
    // is built.
    const auto run = [self](std::function<QCoro::Task<void>(ClassesScreen*)> step) {
        if (self) {
            ClassesScreen* screen = self.data();
            diagnostics::safeRun([screen, step] { return step(screen); });
        }
    };
    RDataTableOptions options;
    // The seven columns must stay in the same order and number as the cells built for each row
    // below; the last, untitled one holds the menu button.
    options.columns = {
        RColumn::of(QStringLiteral("Class"), std::nullopt, 3),
        RColumn::of(QStringLiteral("Code"), 120),
        RColumn::of(QStringLiteral("Income"), 130, 1, true),
        RColumn::of(QStringLiteral("Cost"), 130, 1, true),
        RColumn::of(QStringLiteral("Profit"), 130, 1, true),
        RColumn::of(QStringLiteral("Status"), 110),
        RColumn::of(QString(), 48, 1, false, false),
    };
    options.title = QStringLiteral("Classes");
    options.subtitle = QString();
    options.autofocusSearch = true;
    options.emptyText = classesMigrated(_data)
                            ? QStringLiteral("No classes yet. Add one for each department or "
                                             "product line you want results split by.")
                            : QStringLiteral("This server has not been updated for classes.");
    const QColor green = pillColors(RPillKind::paid).text;
    const QColor neutral = pillColors(RPillKind::neutral).text;
    for (const QJsonValue& v : classList(_data)) {
        if (!v.isObject()) {
            continue;
        }
        const QJsonObject cls = v.toObject();
        // Only the exact text "closed" marks a row as closed; a missing status shows as Active.
        const bool closed = classText(cls, "status") == QLatin1String("closed");
        RRow row;
        // Profit is the backend's figure and is not worked out here from income and cost. Only
        // names at depth 1 get the flag that sets top-level classes apart.
        row.cells = {
            rCellText(classRowName(cls), classDepth(cls) == 1),
            rCellText(classText(cls, "code")),
            rCellNum(RetailFmt::money(asNum(cls.value(QStringLiteral("income"))))),
            rCellNum(RetailFmt::money(asNum(cls.value(QStringLiteral("cost"))))),
            rCellNum(RetailFmt::money(asNum(cls.value(QStringLiteral("profit"))))),
            RCell::pill(closed ? QStringLiteral("Closed") : QStringLiteral("Active"),
                        closed ? neutral : green),
            RCell::button(QStringLiteral("⋯"),
                          [self, cls, run] {
                              if (!self) {
                                  return;
                              }
                              // The row's menu, below the pointer; it closes itself.
                              auto* menu = new QMenu(self.data());
                              menu->setObjectName(QStringLiteral("classRowMenu"));
                              menu->setToolTip(QStringLiteral("What to do with this one"));
                              menu->setAttribute(Qt::WA_DeleteOnClose);
                              menu->addAction(QStringLiteral("Edit…"), [cls, run] {
                                  // This lambda is not a coroutine itself: it copies the row into
                                  // _edit's by-value parameter and returns the task, so the task
                                  // does not depend on the lambda or its captures living on.
                                  run([cls](ClassesScreen* s) { return s->_edit(cls); });
                              });
                              menu->addSeparator();
                              menu->addAction(QStringLiteral("Delete…"), [cls, run] {
                                  run([cls](ClassesScreen* s) { return s->_delete(cls); });
                              });
                              // popup returns at once, without a nested event loop, which is why
                              // the menu has to delete itself on closing.
                              menu->popup(QCursor::pos());
                          }),
        };
        row.dimmed = closed;
        row.onOpen = [cls, run] { run([cls](ClassesScreen* s) { return s->_edit(cls); }); };
        options.rows.append(row);
    }
    auto* table = new RDataTable(options);
    table->setObjectName(QStringLiteral("classesTable"));
    return table;
}

// Rebuilds the whole page from the state fields, at construction and whenever the loader calls
// back. The old frame goes first, so m_toggle, m_refresh, m_new and m_banner are good only until
// the next build and should not be kept elsewhere.
void ClassesScreen::build()
{
    dropLedgerFrame(m_layout, m_frame);
    QPointer<ClassesScreen> self(this);
    const auto reload = ledgerReload(this, &ClassesScreen::_load);
    m_toggle = new RButton(
        _includeClosed ? QStringLiteral("Hide closed") : QStringLiteral("Show closed"),
        [self] {
            if (self) {
                self->toggleClosed();
            }
        },
        classesButtonOptions(QStringLiteral("filter")));
    m_toggle->setObjectName(QStringLiteral("classesToggle"));
    m_refresh = new RButton(QStringLiteral("Refresh"), reload,
                            classesButtonOptions(QStringLiteral("refresh")));
    m_refresh->setObjectName(QStringLiteral("classesRefresh"));
    // Off while a load is running, so the button cannot start a second one on top of it.
    m_refresh->setEnabled(!_loading);
    m_new = new RButton(
        QStringLiteral("New class"),
        [self] {
            if (self) {
                ClassesScreen* screen = self.data();
                diagnostics::safeRun([screen] { return screen->_edit(std::nullopt); });
            }
        },
        classesButtonOptions(QStringLiteral("plus"), true));
    m_new->setObjectName(QStringLiteral("classesNew"));

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // Cleared at each build, because a page without unclassified amounts makes no banner and the
    // pointer would otherwise still name the one from the dropped page.
    m_banner = nullptr;
    if (showsUnclassifiedBanner(_data)) {
        m_banner = _unclassifiedBanner();
        m_banner->setParent(body);
        column->addWidget(m_banner);
    }
    QWidget* table = _table();
    table->setParent(body);
    // The stretch of 1 gives the table all the height the banner leaves over.
    column->addWidget(table, 1);

    AccountingPage::Params params;
    params.title = QStringLiteral("Classes");
    params.subtitle = classesSubtitle(_data);
    params.intro = QStringLiteral("The cut that is not the store and not the job — departments, "
                                  "funds, product lines. Code a document to one and Profit & Loss "
                                  "by class shows what each made.");
    params.actions = {m_toggle, m_refresh, m_new};
    params.body = body;
    // A failed refresh over the cached copy says the figures are an earlier read.
    params.showLoad(_loading, _error, _stale, reload);
    m_frame = new AccountingPage(std::move(params), this);
    m_layout->addWidget(m_frame);
}
