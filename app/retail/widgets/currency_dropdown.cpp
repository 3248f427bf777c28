/*
 * Runs a currency drop-down and the searchable picker behind its last entry. Entries are computed
 * by a pure model function from the value, the home code and the active codes, and rebuild()
 * copies them into the combo box. A plain choice goes straight to the host's callback; the "other"
 * entry opens the picker, switches an inactive currency on, reloads the shared list and then
 * reports the code. The home currency is reported as an empty string. Coroutines hold the widget
 * through a QPointer and check it after waiting, since the form may close meanwhile.
 */
#include "retail/widgets/currency_dropdown.h"

#include "retail/services/business_currencies.h"
#include "retail/services/retail_api.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_form.h"
#include "retail/widgets/r_kit_style.h"
#include "widgets/app_modal.h"
#include "widgets/overlay_layer.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QVBoxLayout>

// Only the value is cleaned up; `home` is compared as it stands, so it has to be trimmed and
// upper-case already. With home "CAD", " cad " gives "" and " usd " gives "USD".
QString CurrencyDropdown::normalised(const QString& value, const QString& home)
{
    const QString v = value.trimmed().toUpper();
    return v == home ? QString() : v;
}

CurrencyDropdown::Model CurrencyDropdown::model(const QString& value, const QString& home,
                                                const QStringList& active)
{
    const QString v = normalised(value, home);
    // Drops the home code, which has its own first entry, and repeated codes, keeping the order.
    // Home "CAD" with active USD, CAD, USD, EUR leaves USD, EUR.
    QStringList others;
    for (const QString& code : active) {
        if (code != home && !others.contains(code)) {
            others << code;
        }
    }
    Model m;
    const QString homeLabel =
        home.isEmpty() ? QStringLiteral("Home currency") : home + QStringLiteral(" (home)");
    m.entries.append({QString(), homeLabel});
    for (const QString& code : others) {
        m.entries.append({code, code});
    }
    // A value that is not among the active codes still gets an entry, but `selected` stays unset.
    // Value "GBP" over USD and EUR gives home, USD, EUR, GBP, other, with no entry marked as
    // selected.
    if (!v.isEmpty() && !others.contains(v)) {
        m.entries.append({v, v});
    }
    m.entries.append({kOtherValue, kOtherLabel});
    if (v.isEmpty()) {
        m.selected = 0;
    } else if (const qsizetype at = others.indexOf(v); at >= 0) {
        // Entry 0 is the home currency, so positions in `others` shift by one: EUR at index 1 of
        // USD, EUR is entry 2.
        m.selected = int(at) + 1;
    }
    return m;
}

CurrencyDropdown::CurrencyDropdown(const QString& value,
                                   std::function<void(const QString&)> onChanged, bool enabled,
                                   int width, const std::optional<QString>& label, QWidget* parent)
    : QWidget(parent), m_value(value), m_onChanged(std::move(onChanged)), m_enabled(enabled)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(4);
    if (label) {
        m_label = new QLabel(*label);
        m_label->setStyleSheet(QStringLiteral("font-size:12px;font-weight:600;color:%1;")
                                   .arg(r_kit::bodyText().name()));
        col->addWidget(m_label);
    }
    m_box = new QComboBox;
    m_box->setObjectName(QStringLiteral("currency_dropdown"));
    m_box->setFixedWidth(width);
    col->addWidget(m_box);
    // `activated` is emitted for a user's choice and not for setCurrentIndex, so refilling the box
    // does not report a change to the host. The m_rebuilding test guards the same rule a second
    // time.
    connect(m_box, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && !m_rebuilding) {
            choose(m_box->itemData(index).toString());
        }
    });
    // Fills the box at once from the currencies held now, then again when loading ends, so the
    // field is usable without waiting.
    rebuild();
    loadThenRebuild(QPointer<CurrencyDropdown>(this));
}

QString CurrencyDropdown::fieldKey() const
{
    const QString home = BusinessCurrencies::home();
    return QStringLiteral("currency-dropdown-") + normalised(m_value, home) + QLatin1Char('-') +
           home;
}

// Does not call m_onChanged, so a host can set the value from inside its own change handler
// without starting a loop.
void CurrencyDropdown::setValue(const QString& value)
{
    m_value = value;
    rebuild();
}

void CurrencyDropdown::rebuild()
{
    const QString home = BusinessCurrencies::home();
    const Model m = model(m_value, home, BusinessCurrencies::active());
    m_rebuilding = true;
    m_box->clear();
    for (const Entry& e : m.entries) {
        m_box->addItem(e.label, e.value);
    }
    // With no selected entry the index becomes -1 and the box shows a blank choice, instead of the
    // first entry that addItem selects by default.
    m_box->setCurrentIndex(m.selected.value_or(-1));
    m_box->setProperty("fieldKey", fieldKey());
    // Without a callback a choice could not reach anyone, so the box is disabled even when the
    // caller asked for it enabled.
    m_box->setEnabled(m_enabled && bool(m_onChanged));
    m_rebuilding = false;
}

// m_value is left alone here. The host is expected to answer the callback with setValue; until
// then, any rebuild goes back to the old value.
void CurrencyDropdown::choose(const QString& value)
{
    // The marker value stays inside this class: it opens the picker and is not passed to the host.
    if (value == kOtherValue) {
        // Show the value again while the picker is open.
        rebuild();
        pickOther(QPointer<CurrencyDropdown>(this));
        return;
    }
    if (m_onChanged) {
        m_onChanged(value);
    }
}

// Static, with the widget passed as a QPointer, so that resuming after the widget is destroyed
// finds a null pointer instead of using a dead `this`.
QCoro::Task<void> CurrencyDropdown::loadThenRebuild(QPointer<CurrencyDropdown> self)
{
    co_await BusinessCurrencies::load();
    if (self) {
        self->rebuild();
    }
}

QCoro::Task<void> CurrencyDropdown::pickOther(QPointer<CurrencyDropdown> self)
{
    QWidget* context = self.data();
    const std::optional<QString> picked = co_await showCurrencyPicker(context);
    // `self` is tested again after each wait in this coroutine, because the form can be closed
    // while the picker or a request is pending.
    if (!picked || !self) {
        co_return;
    }
    const QString code = *picked;
    const QString home = BusinessCurrencies::home();
    // The home currency is always on.
    if (code != home && !BusinessCurrencies::active().contains(code)) {
        const RetailResult<QJsonObject> turned =
            co_await RetailApi::instance().setCurrencyActive(code, true);
        if (!self) {
            co_return;
        }
        // When switching on fails, the host is not told of any choice and the box keeps the old
        // value, which choose() had already put back. A non-blank message from the service is
        // preferred to the general one.
        if (!turned.ok()) {
            const QString msg = turned.msg().value_or(QString()).trimmed();
            const QString text =
                msg.isEmpty() ? QStringLiteral("Could not turn ") + code + QStringLiteral(" on.")
                              : msg;
            showSnackBar(self, text, std::chrono::seconds(4), r_kit::danger());
            co_return;
        }
        // Reloading comes before the rebuild below, so that the currency just switched on can be
        // listed among the active ones.
        co_await BusinessCurrencies::load(true);
        if (!self) {
            co_return;
        }
    }
    self->rebuild();
    // Home is asked for again because it may have been reloaded since. A picked home code becomes
    // "", the same value the home entry of the drop-down carries.
    const QString chosen = code == BusinessCurrencies::home() ? QString() : code;
    if (self->m_onChanged) {
        self->m_onChanged(chosen);
    }
}

QJsonArray currencyPickerRows(const QJsonArray& all, const QString& search)
{
    const QString q = search.trimmed().toLower();
    QJsonArray rows;
    for (const QJsonValue& v : all) {
        const QJsonObject c = v.toObject();
        const QString hay = (c.value(QStringLiteral("code")).toString() + QLatin1Char(' ') +
                             c.value(QStringLiteral("name")).toString())
                                .toLower();
        // Matches anywhere in the joined text, not just at the start: "us" finds "usd us dollar"
        // and also "aud australian dollar". The incoming order is kept.
        if (q.isEmpty() || hay.contains(q)) {
            rows.append(c);
        }
    }
    return rows;
}

QString currencyPickerMark(const QJsonObject& currency)
{
    // Accepts the forms a flag may arrive in: true, 1, "1" or "true". A missing key or any other
    // value counts as off.
    const auto flag = [&](const QString& key) {
        const QJsonValue v = currency.value(key);
        return v.toBool() || v.toInt() == 1 || v.toString() == QStringLiteral("1") ||
               v.toString() == QStringLiteral("true");
    };
    // Home is tested first, so a home currency that is also active is marked "home" and not "on".
    if (flag(QStringLiteral("home"))) {
        return QStringLiteral("home");
    }
    return flag(QStringLiteral("active")) ? QStringLiteral("on") : QString();
}

namespace {

// The picker's body: the search field over the list, rebuilt at every keystroke.
class CurrencyPickerBody : public QWidget {
public:
    CurrencyPickerBody()
    {
        setFixedSize(420, 420);
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(10);
        m_search = new QLineEdit;
        m_search->setObjectName(QStringLiteral("currency_search"));
        rFieldBox(m_search, QStringLiteral("Search \u2014 USD, euro, rupee\u2026"));
        m_list = new QListWidget;
        m_list->setObjectName(QStringLiteral("currency_list"));
        m_list->setFrameShape(QFrame::NoFrame);
        col->addWidget(m_search);
        col->addWidget(m_list, 1);
        connect(m_search, &QLineEdit::textChanged, this, [this] { fill(); });
        connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
            // The popped code becomes the result that showCurrencyPicker is waiting for. Outside a
            // modal route the click does nothing.
            if (auto* route = ModalRoute::of(this)) {
                route->pop(item->data(Qt::UserRole).toString());
            }
        });
        fill();
        // Focus is set on the next turn of the event loop, since the body is not yet placed in its
        // dialog while it is being constructed. With the field as context, the call is dropped if
        // the field is destroyed first.
        QTimer::singleShot(0, m_search, [s = m_search] { s->setFocus(); });
    }

private:
    void fill()
    {
        m_list->clear();
        for (const QJsonValue& v :
             currencyPickerRows(BusinessCurrencies::all(), m_search->text())) {
            const QJsonObject c = v.toObject();
            const QString code = c.value(QStringLiteral("code")).toString();
            auto* item = new QListWidgetItem;
            item->setData(Qt::UserRole, code);
            // The item has no text of its own and a list does not size an item from its widget, so
            // the 36 px height must be given here. The code travels in UserRole for the click
            // handler.
            item->setSizeHint(QSize(0, 36));
            m_list->addItem(item);
            auto* row = new QWidget;
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(8, 0, 8, 0);
            auto* text = new QLabel(code + QStringLiteral(" \u00B7 ") +
                                    c.value(QStringLiteral("name")).toString());
            text->setStyleSheet(QStringLiteral("color:%1;").arg(r_kit::mainText().name()));
            auto* mark = new QLabel(currencyPickerMark(c));
            mark->setStyleSheet(
                QStringLiteral("font-size:12px;color:%1;").arg(r_kit::mutedText().name()));
            line->addWidget(text, 1);
            line->addWidget(mark);
            m_list->setItemWidget(item, row);
        }
    }

    QLineEdit* m_search;
    QListWidget* m_list;
};

} // namespace

QCoro::Task<std::optional<QString>> showCurrencyPicker(QWidget* context)
{
    QPointer<QWidget> screen(context);
    // The currencies are loaded before the dialog is built, because the body fills its list in its
    // constructor.
    co_await BusinessCurrencies::load();
    if (!screen) {
        co_return std::nullopt;
    }
    RAlertDialog::Fields f;
    f.title = rAlertTitle(QStringLiteral("Currency"));
    f.content = new CurrencyPickerBody;
    f.actions = {rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                            KitButton::Tone::Primary, QVariant())};
    auto* dialog = new RAlertDialog(f);
    dialog->setObjectName(QStringLiteral("currency_picker"));
    const ModalOptions options;
    QWidget* over = screen.data();
    const QVariant picked = co_await showOverlayDialog(over, dialog, options);
    // Cancel pops an invalid QVariant, which is read as no choice; a row with an empty code is
    // treated the same way.
    if (!picked.isValid() || picked.toString().isEmpty()) {
        co_return std::nullopt;
    }
    const QString code = picked.toString();
    co_return code;
}
