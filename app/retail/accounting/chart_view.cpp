/*
 * Turns chart of accounts and trial balance data into table options and footer bars, and carries
 * out the two changes an account row offers. The table builders do no requests themselves: each
 * row holds a copy of its account and passes it to a callback. `toggleAccountStatus` and
 * `mergeAccount` first ask `mayChangeChart`, then check the id, send the request and report in a
 * snack bar; merging also asks for a target through `askMergeTarget`. Both give true only once the
 * backend has accepted the change.
 */
#include "retail/accounting/chart_view.h"

#include "retail/accounting/account_types.h"
#include "retail/accounting/accounting_screen.h"
#include "retail/accounting/accounting_shared.h"
#include "retail/accounting/chart_rows.h"
#include "retail/services/books_access.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>


namespace {

const QColor kGreen(0x0B, 0x8A, 0x5C);
const QColor kRed(0xC2, 0x2F, 0x2F);
const QColor kNeutral(0x6B, 0x72, 0x80);
// Sub-accounts are drawn indented under their parent.
const QString kIndent = QStringLiteral("\u2003\u2003");

QString textAt(const QJsonObject& row, const char* key)
{
    return accountFieldText(row.value(QLatin1String(key)));
}

double numberAt(const QJsonObject& row, const char* key)
{
    return asNum(row.value(QLatin1String(key)));
}

// The code cell: "—" when the code is missing or null, the text otherwise (even when empty).
RCell codeCell(const QJsonObject& row)
{
    const QJsonValue code = row.value(QStringLiteral("gl_code"));
    if (code.isUndefined() || code.isNull()) {
        return rCellCode(QStringLiteral("—"));
    }
    return rCellCode(accountFieldText(code));
}

// Called after awaits, when the widget may have been destroyed meanwhile; the QPointer is then
// null and the message is dropped.
void tell(const QPointer<QWidget>& context, const QString& text, const QColor& colour,
          std::chrono::milliseconds duration = std::chrono::seconds(4))
{
    if (context) {
        showSnackBar(context, text, duration, colour);
    }
}

QLabel* hint(const QString& text)
{
    auto* label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("color: #6B7280;"));
    return label;
}


} // namespace

// The parameters are taken by value because a coroutine can outlive the caller's arguments while
// it is suspended.
QCoro::Task<bool> mayChangeChart(QPointer<QWidget> context, QString action)
{
    const QString module = QStringLiteral("accounting");
    const QString subTab = QStringLiteral("coa");
    const bool allowed = co_await BooksAccess::instance().ensureAction(context, module, subTab,
                                                                        action);
    // The context is tested after the await, so a widget that disappeared during the permission
    // check counts as a refusal. Callers can thus treat true as both allowed and still on screen
    // at that moment.
    co_return allowed && context;
}

RDataTableOptions chartTableOptions(const QJsonArray& accounts, bool includeInactive,
                                    const ChartActions& actions)
{
    RDataTableOptions o;
    RColumn edit = RColumn::actions();
    edit.width = 70;
    RColumn status = RColumn::actions();
    status.width = 110;
    RColumn merge = RColumn::actions();
    merge.width = 80;
    o.columns = {RColumn::of(QStringLiteral("Code"), 110),
                 RColumn::of(QStringLiteral("Account"), std::nullopt, 2),
                 RColumn::of(QStringLiteral("Type"), 130),
                 RColumn::of(QStringLiteral("Sub-type"), std::nullopt),
                 RColumn::of(QStringLiteral("Status"), 100),
                 RColumn::of(QStringLiteral("Balance"), 130, 1, true),
                 edit,
                 status,
                 merge};
    // Worked out once from the full list, since the type text of each row below needs it.
    const QSet<QString> headings = bankHeadingIds(accounts);
    for (const AccountingScreen::CoaTreeRow& entry :
         AccountingScreen::_coaTree(accounts, includeInactive)) {
        const QJsonObject a = entry.account;
        const QString name = textAt(a, "name");
        const bool active = accountIsActive(a);
        const bool system = accountIsSystem(a);
        const double balance = accountBalance(a);
        // The bank type takes precedence where there is one; otherwise the cell shows the label of
        // the primary type.
        const QString type =
            chartBankType(a, headings).value_or(primaryTypeLabel(textAt(a, "account_primary_type")));
        const QString group = statementGroupName(a);
        RCell nameCell = entry.isChild ? rCellText(kIndent + name) : rCellText(name, true);
        // Only a top-level system account gets the lock and the words beside its name. A system
        // account that is a child keeps its plain indented name and shows the lock in the status
        // column alone.
        if (system && !entry.isChild) {
            nameCell = RCell::row({rCellText(name, true), RCell::icon(QStringLiteral("lock")),
                                   rCellText(QStringLiteral("System account"))});
        }
        RRow r;
        // These seven cells and the two added below make nine, one for each column.
        r.cells = {codeCell(a),
                   nameCell,
                   rCellText(type),
                   rCellText(group.isEmpty() ? QStringLiteral("—") : group),
                   RCell::pill(active ? QStringLiteral("Active") : QStringLiteral("Inactive"),
                               active ? kGreen : kNeutral),
                   rCellNum(RetailFmt::money(balance), std::nullopt, true),
                   RCell::button(QStringLiteral("Edit"), [f = actions.edit, a] {
                       if (f) {
                           f(a);
                       }
                   })};
        // A system account cannot be deactivated or merged from here. Its lock and its empty cell
        // fill the two places where other rows have buttons, so the row keeps the same nine cells.
        if (system) {
            r.cells.append(RCell::icon(QStringLiteral("lock")));
            r.cells.append(RCell());
        } else {
            // The callback and the account are copied into the button, because both `actions` and
            // the loop's variables may be gone when it is pressed.
            r.cells.append(RCell::button(
                active ? QStringLiteral("Deactivate") : QStringLiteral("Reactivate"),
                [f = actions.toggleStatus, a] {
                    if (f) {
                        f(a);
                    }
                }));
            r.cells.append(RCell::button(QStringLiteral("Merge"), [f = actions.merge, a] {
                if (f) {
                    f(a);
                }
            }));
        }
        const QJsonValue code = a.value(QStringLiteral("gl_code"));
        // One key per column, in column order. Names are lowered so that case does not affect
        // their order, the balance stays a number so that 90 sorts below 100, and the three button
        // columns have empty keys. A column added above needs a key at the same position here.
        r.sortKeys = QVariantList{code.isUndefined() ? QString() : accountFieldText(code),
                                  name.toLower(),
                                  type.toLower(),
                                  group.toLower(),
                                  textAt(a, "status"),
                                  balance,
                                  QVariant(),
                                  QVariant(),
                                  QVariant()};
        r.dimmed = !active;
        r.onOpen = [f = actions.open, a] {
            if (f) {
                f(a);
            }
        };
        o.rows.append(r);
    }
    o.title = QStringLiteral("Chart of Accounts");
    o.subtitle = QString();
    o.autofocusSearch = true;
    o.emptyText = QStringLiteral("No accounts yet — set up the chart of accounts in the back "
                                 "office, or seed a Canadian template.");
    return o;
}

QWidget* chartFooterBar(bool includeInactive, std::function<void(bool)> onIncludeInactive)
{
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 6, 0, 0);
    auto* box = new QCheckBox(QStringLiteral("Include inactive"));
    box->setObjectName(QStringLiteral("coa-include-inactive"));
    box->setChecked(includeInactive);
    // Connected after `setChecked`, so setting the initial state does not call back. With `bar` as
    // the context object, the connection ends when the bar is destroyed.
    QObject::connect(box, &QCheckBox::toggled, bar,
                     [f = std::move(onIncludeInactive)](bool on) {
                         if (f) {
                             f(on);
                         }
                     });
    row->addWidget(box);
    row->addStretch(1);
    row->addWidget(hint(QStringLiteral("Double-click an account for its ledger")));
    return bar;
}

RDataTableOptions trialBalanceTableOptions(const QJsonObject& data, const QString& endDate,
                                           std::function<void(const QJsonObject&)> open)
{
    RDataTableOptions o;
    o.columns = {RColumn::of(QStringLiteral("Code"), 110),
                 RColumn::of(QStringLiteral("Account"), std::nullopt, 2),
                 RColumn::of(QStringLiteral("Type"), 130),
                 RColumn::of(QStringLiteral("Debit"), 130, 1, true),
                 RColumn::of(QStringLiteral("Credit"), 130, 1, true)};
    const QJsonValue rows = data.value(QStringLiteral("rows"));
    // A missing or non-array `rows` gives an empty list, and the table then falls back to its
    // empty text.
    for (const QJsonValue& entry : rows.isArray() ? rows.toArray() : QJsonArray()) {
        if (!entry.isObject()) {
            continue;
        }
        const QJsonObject a = entry.toObject();
        const QString name = textAt(a, "name");
        const QString primary = textAt(a, "account_primary_type");
        const double debit = numberAt(a, "debit_balance");
        const double credit = numberAt(a, "credit_balance");
        const QJsonValue code = a.value(QStringLiteral("gl_code"));
        RRow r;
        r.cells = {codeCell(a), rCellText(name, true), rCellText(primaryTypeLabel(primary)),
                   rCellNum(_money0(debit)), rCellNum(_money0(credit))};
        r.sortKeys = QVariantList{code.isUndefined() ? QString() : accountFieldText(code),
                                  name.toLower(), primary, debit, credit};
        r.onOpen = [open, a] {
            if (open) {
                open(a);
            }
        };
        o.rows.append(r);
    }
    o.title = QStringLiteral("Trial Balance");
    o.subtitle = QStringLiteral("As at ") + endDate;
    o.autofocusSearch = true;
    o.emptyText = QStringLiteral("No journal entries in this period.");
    return o;
}

QWidget* trialBalanceFooterBar(const QJsonObject& data)
{
    auto* bar = new QWidget;
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 6, 0, 0);
    row->addWidget(hint(QStringLiteral("Double-click an account for its ledger")));
    row->addStretch(1);
    auto* total = new QLabel(trialBalanceFooter(data));
    total->setObjectName(QStringLiteral("tb-total"));
    // `font()` gives a copy, so the changed weight takes effect only through `setFont`.
    QFont f = total->font();
    f.setWeight(QFont::ExtraBold);
    total->setFont(f);
    row->addWidget(total);
    return bar;
}

QCoro::Task<bool> toggleAccountStatus(QPointer<QWidget> context, QJsonObject account)
{
    // Reactivating asks for the same `deactivate` permission; there is no separate action for it.
    const QString action = QStringLiteral("deactivate");
    const bool allowed = co_await mayChangeChart(context, action);
    if (!allowed) {
        co_return false;
    }
    // The id enters the request path: only a whole number is sent.
    const std::optional<qint64> id = ledgerId(account.value(QStringLiteral("id")));
    if (!id) {
        co_return false;
    }
    // The direction comes from the row as it was handed in. An account without a status counts as
    // active, so it is deactivated.
    const bool activate = !accountIsActive(account);
    const qint64 accountId = *id;
    const RetailResult<bool> r =
        co_await RetailApi::instance().setAccountStatus(activate, accountId);
    if (!r.ok()) {
        tell(context, QStringLiteral("Could not change it: ") + r.msg().value_or(QString()), kRed);
        co_return false;
    }
    // The wording uses the same flag that was sent, so the message matches the request even though
    // `account` still holds the old status.
    tell(context,
         textAt(account, "name") + QLatin1Char(' ') +
             (activate ? QStringLiteral("reactivated") : QStringLiteral("deactivated")) +
             QLatin1Char('.'),
         kGreen);
    co_return true;
}

// The steps run from cheap refusals to the irreversible one: permission, source id, candidates,
// the user's choice, then the request. Leaving at any step before the last changes nothing.
QCoro::Task<bool> mergeAccount(QPointer<QWidget> context, QJsonArray accounts, QJsonObject account)
{
    const QString action = QStringLiteral("merge");
    const bool allowed = co_await mayChangeChart(context, action);
    if (!allowed) {
        co_return false;
    }
    // The id enters the request: an account without a whole-number id is never merged.
    const std::optional<qint64> sourceId = ledgerId(account.value(QStringLiteral("id")));
    if (!sourceId) {
        co_return false;
    }
    // Checked before the dialog opens, so the user gets a reason instead of an empty list.
    const QList<QJsonObject> candidates = mergeCandidates(accounts, account);
    if (candidates.isEmpty()) {
        tell(context, noMergeCandidateText(account), kRed);
        co_return false;
    }
    const std::optional<qint64> target = co_await askMergeTarget(context, account, candidates);
    // Covers both a dismissed dialog and a context that vanished while it was open; in the second
    // case a choice already made is not sent.
    if (!target || !context) {
        co_return false;
    }
    const qint64 fromId = *sourceId;
    const qint64 intoId = *target;
    const RetailResult<QJsonObject> r = co_await RetailApi::instance().mergeAccounts(fromId, intoId);
    // Longer than the default of 4 seconds in `tell`, as these messages may carry the backend's
    // own wording.
    const std::chrono::milliseconds shown = std::chrono::seconds(7);
    if (!r.ok()) {
        const QString msg = r.msg().value_or(QString());
        tell(context, msg.isEmpty() ? QStringLiteral("Could not merge them.") : msg, kRed, shown);
        co_return false;
    }
    // The data is read only after the `ok` check above. A `msg` that is missing or not a string
    // gives an empty string, which leads to the plain "Merged." text.
    const QString msg = r.data()->value(QStringLiteral("msg")).toString();
    tell(context, msg.isEmpty() ? QStringLiteral("Merged.") : msg, kGreen, shown);
    co_return true;
}

// Gives the id of the account to keep, or nothing when the dialog closes without a choice. It
// sends no request itself; `mergeAccount` does that with the answer.
QCoro::Task<std::optional<qint64>> askMergeTarget(QWidget* context, QJsonObject source,
                                               QList<QJsonObject> candidates)
{
    const QString quoted = QLatin1Char('"') + textAt(source, "name") + QLatin1Char('"');
    auto* content = new QWidget;
    content->setFixedWidth(460 - 48);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    auto* text = new QLabel(QStringLiteral("Every entry on ") + quoted +
                            QStringLiteral(" moves to the account you pick, and ") + quoted +
                            QStringLiteral(" is deleted. Reports run before today will not match "
                                           "reports run after. THIS CANNOT BE UNDONE."));
    text->setWordWrap(true);
    text->setObjectName(QStringLiteral("kb_alert_body"));
    column->addWidget(text);
    column->addSpacing(12);
    column->addWidget(new QLabel(QStringLiteral("Keep this account")));
    auto* choice = new QComboBox;
    choice->setObjectName(QStringLiteral("merge-keep-account"));
    choice->view()->setTextElideMode(Qt::ElideRight);
    // Sizes the box by the minimum length of 20 characters rather than by its longest entry, so a
    // long account name cannot push the dialog wider. The popup list shortens such names with an
    // ellipsis.
    choice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    choice->setMinimumContentsLength(20);
    int listed = 0;
    for (const QJsonObject& c : candidates) {
        // The limit counts candidates looked at, so one without a whole-number id uses up a place
        // although it is not offered.
        if (listed == kMergeChoiceLimit) {
            break;
        }
        ++listed;
        if (const std::optional<qint64> id = ledgerId(c.value(QStringLiteral("id")))) {
            // The id travels with the entry as item data, so the choice does not depend on names,
            // which may repeat.
            choice->addItem(textAt(c, "name"), QVariant::fromValue(*id));
        }
    }
    // Qt selects the first entry when items are added to an empty box. Clearing that shows the
    // placeholder and makes the user pick, so no account is merged into by default.
    choice->setCurrentIndex(-1);
    choice->setPlaceholderText(QStringLiteral("Choose an account"));
    column->addWidget(choice);

    auto* go = new KitButton(QStringLiteral("Merge"), KitButton::Variant::Filled,
                             KitButton::Tone::Danger);
    go->setObjectName(QStringLiteral("merge-confirm"));
    go->setAccent(kRed);
    go->setAction({}); // nothing chosen yet
    // Each change of choice replaces the button's action, so it carries the id currently shown. An
    // index of -1 takes the action away again.
    QObject::connect(choice, &QComboBox::currentIndexChanged, go, [go, choice](int index) {
        if (index < 0) {
            go->setAction({});
            return;
        }
        const qint64 id = choice->itemData(index).toLongLong();
        go->setAction([go, id] {
            // The route is looked up when the button is pressed, because the dialog is not yet on
            // screen when this handler is set up. Popping it with the id is what ends the wait
            // further down.
            if (ModalRoute* route = ModalRoute::of(go)) {
                route->pop(QVariant::fromValue(id));
            }
        });
    });

    RAlertDialog::Fields f;
    f.title = rAlertTitle(QStringLiteral("Merge ") + quoted + QStringLiteral(" into…"));
    f.content = content;
    // Cancel pops an invalid QVariant, which the type check after the await reads as no choice.
    f.actions = {rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                            KitButton::Tone::Primary, QVariant()),
                 go};
    f.backgroundColor = QColor(Qt::white);
    f.radius = 14;
    auto* dialog = new RAlertDialog(f);
    dialog->setObjectName(QStringLiteral("merge-account-dialog"));
    const ModalOptions options;
    const QVariant v = co_await showOverlayDialog(context, dialog, options);
    // The type is tested rather than the value, since `toLongLong` would turn an empty result into
    // 0 and pass it on as an account id. `qint64` is stored as LongLong, so the merge button's
    // result passes; if the popped type changes, this test must change with it.
    if (v.typeId() != QMetaType::LongLong) {
        co_return std::nullopt;
    }
    const qint64 chosen = v.toLongLong();
    co_return chosen;
}
