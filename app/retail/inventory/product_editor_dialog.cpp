/*
 * Runs the form for adding a product, new or started as a copy, and gives its opener true once the
 * server has accepted it. One draft object holds what is typed or picked: input handlers write
 * into it, and a refresh step derives visibility, button state and messages from it. The form is
 * built once, after the units, categories, tax rates and variation groups have been fetched, so
 * the refresh and row-building code must cope with widgets that do not exist yet. Saving validates
 * the draft, turns it into a request body, posts it, pulls the new rows into the local catalogue
 * and then closes the dialog. A second small dialog picks the items of a group product and hands
 * the chosen one back as its dialog result. Because the work is spread over coroutines, the editor
 * is checked for being alive after each wait before it is used again.
 */
#include "retail/inventory/product_editor_dialog.h"

#include "diagnostics/safe_run.h"
#include "retail/services/books_access.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_stock_service.h"
#include "retail/services/search_match.h"
#include "retail/widgets/doc_dialog_parts.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_form.h"
#include "retail/widgets/r_kit_style.h"
#include "retail/widgets/r_movable_dialog.h"
#include "services/app_product_service.h"
#include "services/master_data_completeness.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace product_editor_dialog {

namespace {

// Reads a JSON number or a numeric string, so 12.5 and " 12.5 " both give 12.5. Text with a
// thousands comma, such as "1,200", does not parse here; typedNumber is the one that drops commas.
std::optional<double> numberOf(const QJsonValue& value)
{
    if (value.isDouble()) {
        return value.toDouble();
    }
    if (value.isString()) {
        bool ok = false;
        const double d = value.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(d)) {
            return d;
        }
    }
    return std::nullopt;
}

// The trimmed text of an integer id; none when unreadable or below 1.
std::optional<qint64> copiedId(const QJsonValue& value)
{
    bool ok = false;
    // Going through text lets the number 12 and the string "12" take the same path. A fraction
    // such as 12.5 fails to parse as an integer and gives none instead of being cut to 12.
    const qint64 id = value.toVariant().toString().trimmed().toLongLong(&ok);
    return ok && id >= 1 ? std::optional<qint64>(id) : std::nullopt;
}

// Reads the id of an entry in a fetched list. Unlike copiedId it puts no lower bound on the value,
// and a JSON number is cut to its whole part, while a string must be a whole number: "12" gives 12
// and "12.5" gives none.
std::optional<qint64> entryId(const QJsonValue& id)
{
    if (id.isDouble()) {
        return qint64(id.toDouble());
    }
    if (id.isString()) {
        bool ok = false;
        const qint64 v = id.toString().trimmed().toLongLong(&ok);
        if (ok) {
            return v;
        }
    }
    return std::nullopt;
}

// A number typed into a field: commas dropped, trimmed; none when it is not a number.
std::optional<double> typedNumber(const QString& text)
{
    // The copy is needed because remove() edits the string in place. "1,200.50" becomes "1200.50"
    // before it is parsed.
    return ProductDraft::decimalOf(QString(text).remove(QLatin1Char(',')));
}

QString twoDecimals(double v)
{
    return QString::number(v, 'f', 2);
}

} // namespace

// Decides which field a seed text starts in. Six or more digits and nothing else count as a code,
// so "012345" goes to the SKU, while "12345" and "M8 123456" go to the name.
bool seedIsSku(const QString& seedName)
{
    // Static, so the pattern is built on the first call and reused afterwards.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{6,}$"));
    return digits.match(seedName.trimmed()).hasMatch();
}

// Turns a stored number into the text a field starts with. Zero and unreadable values give an
// empty field, 12 gives "12.00", and 12.5 keeps its own digits as "12.5".
QString _seedNumber(const QJsonValue& value)
{
    const std::optional<double> n = numberOf(value);
    if (!n || *n == 0) {
        return {};
    }
    const double v = *n;
    // Whole values below a billion are shown with two decimals. Larger whole values fall through
    // to the shortest form, which has no point, so ".0" is added: 1000000000 gives "1000000000.0".
    if (v == std::floor(v) && std::fabs(v) < 1e9) {
        return twoDecimals(v);
    }
    QString text = QString::number(v, 'f', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.'))) {
        text += QStringLiteral(".0");
    }
    return text;
}

// Supplies the default choice for a picker. Entries that are not objects or have no id are passed
// over, so [{"name":"x"}, {"id":"7"}] gives 7. The first entry that does have an id settles the
// result, even when that id cannot be read and the answer is none.
std::optional<qint64> _firstId(const QJsonArray& list)
{
    for (const QJsonValue& v : list) {
        if (!v.isObject()) {
            continue;
        }
        const QJsonValue id = v.toObject().value(QStringLiteral("id"));
        if (id.isUndefined() || id.isNull()) {
            continue;
        }
        return entryId(id);
    }
    return std::nullopt;
}

// Takes the first non-blank text among the three keys, in this order, because the lists do not
// have to use the same key for their display name. A value that is not a string counts as blank,
// and an entry with no usable text still gets a visible label.
QString _label(const QJsonObject& entry)
{
    for (const char* key : {"name", "actual_name", "label"}) {
        const QJsonValue v = entry.value(QLatin1String(key));
        const QString text = v.isString() ? v.toString().trimmed() : QString();
        if (!text.isEmpty()) {
            return text;
        }
    }
    return QStringLiteral("Untitled");
}

// Builds one sentence naming each empty list, or gives none when all three have entries. With
// units and tax rates empty it starts "No units, tax rates set up yet". Variation groups are left
// out because a product can be made without them; _form shows its own note for those.
std::optional<QString> missingListsNotice(const QJsonArray& units, const QJsonArray& categories,
                                          const QJsonArray& taxRates)
{
    QStringList missing;
    if (units.isEmpty()) {
        missing << QStringLiteral("units");
    }
    if (categories.isEmpty()) {
        missing << QStringLiteral("categories");
    }
    if (taxRates.isEmpty()) {
        missing << QStringLiteral("tax rates");
    }
    if (missing.isEmpty()) {
        return std::nullopt;
    }
    return QStringLiteral("No ") + missing.join(QStringLiteral(", ")) +
           QStringLiteral(" set up yet — add them in Admin before creating a product.");
}

// Gives the line under the prices, or none when the draft has no margin to show. _refresh hides
// the label in that case.
std::optional<MarginLine> marginLine(const ProductDraft& draft)
{
    const std::optional<double> margin = draft.margin();
    if (!margin) {
        return std::nullopt;
    }
    MarginLine line;
    line.red = *margin < 0;
    // With no cost the percentage would say nothing useful, so a sentence takes its place.
    // Otherwise the margin has one decimal: 33.333 reads "Margin 33.3%".
    line.text =
        draft.costPrice() > 0
            ? QStringLiteral("Margin ") + QString::number(*margin, 'f', 1) + QLatin1Char('%')
            : QStringLiteral("No cost yet — margin will read 100% until a bill sets one.");
    return line;
}

// Maps the draft to the keys of the create request. It does no checking of its own: an unset id
// goes out as 0 and an unreadable price as 0, so _save runs the draft's validate() first. Optional
// values are left out altogether when they are blank or unusable.
QJsonObject createProductBody(const ProductDraft& draft)
{
    QJsonObject body{
        {QStringLiteral("name"), draft.nameText.trimmed()},
        {QStringLiteral("type"), draft.productType},
        {QStringLiteral("enable_stock"), 1},
        {QStringLiteral("unit_id"), draft.unitId.value_or(0)},
        {QStringLiteral("category_id"), draft.categoryId.value_or(0)},
        {QStringLiteral("tax"), draft.taxId.value_or(0)},
        {QStringLiteral("tax_type"),
         draft.taxInclusive ? QStringLiteral("inclusive") : QStringLiteral("exclusive")},
        {QStringLiteral("enable_sr_no"), draft.trackSerials},
    };
    // A variable product has its prices on its variation rows, so the single-product price keys
    // are not sent for it.
    if (draft.productType != QLatin1String("variable")) {
        // The typed price fills both keys; `tax_type` says which of the two was meant.
        const double sell = typedNumber(draft.sellText).value_or(0);
        const double cost = typedNumber(draft.costText).value_or(0);
        body.insert(QStringLiteral("single_dsp"), sell);
        body.insert(QStringLiteral("single_dsp_inc_tax"), sell);
        body.insert(QStringLiteral("single_dpp"), cost);
        body.insert(QStringLiteral("single_dpp_inc_tax"), cost);
    }
    const QString sku = draft.skuText.trimmed();
    // The key is left out when blank instead of being sent as empty text; the field's hint
    // promises a generated code in that case.
    if (!sku.isEmpty()) {
        body.insert(QStringLiteral("sku"), sku);
    }
    // Zero, negative and unreadable amounts all leave the key out, and the same holds for the
    // reorder quantity below. "1,000" is sent as the number 1000.
    if (const auto alert = typedNumber(draft.alertQtyText); alert && *alert > 0) {
        body.insert(QStringLiteral("alert_quantity"), *alert);
    }
    if (const auto reorder = typedNumber(draft.reorderQtyText); reorder && *reorder > 0) {
        body.insert(QStringLiteral("reorder_quantity"), *reorder);
    }
    bool wholeOk = false;
    const qint64 lead = draft.leadTimeText.trimmed().toLongLong(&wholeOk);
    // Zero is a valid lead time and is sent, unlike a zero alert or reorder quantity. Only whole
    // days parse, so "2.5" or a blank field leaves the key out.
    if (wholeOk && lead >= 0) {
        body.insert(QStringLiteral("lead_time_days"), lead);
    }
    if (const auto block = draft.variationPayload()) {
        // The create request carries the profit percent as the number 0; prices stay as typed.
        QJsonArray variations = *block;
        // first() must not be called on an empty array, so this relies on variationPayload()
        // returning at least one group whenever it returns anything.
        QJsonObject group = variations.first().toObject();
        QJsonArray rows = group.value(QStringLiteral("variations")).toArray();
        // QJsonValue hands out copies, so changing a row does not change the array it came from.
        // Each level has to be put back into its parent: row into rows, rows into group, group
        // into variations.
        for (qsizetype i = 0; i < rows.size(); ++i) {
            QJsonObject row = rows.at(i).toObject();
            row.insert(QStringLiteral("profit_percent"), 0);
            rows.replace(i, row);
        }
        group.insert(QStringLiteral("variations"), rows);
        variations.replace(0, group);
        // The block travels as compact JSON text inside a string value, not as a nested array. The
        // combo parts below are sent the same way.
        body.insert(QStringLiteral("product_variation"),
                    QString::fromUtf8(QJsonDocument(variations).toJson(QJsonDocument::Compact)));
    }
    if (const auto parts = draft.comboPayload()) {
        body.insert(QStringLiteral("combo_variations"),
                    QString::fromUtf8(QJsonDocument(*parts).toJson(QJsonDocument::Compact)));
    }
    return body;
}

// Checks permission, shows the editor and waits for the dialog to close. The result is true only
// when the dialog was closed with true, which _save does after a successful create; Cancel carries
// false, and a close without a value also counts as false. The arguments are taken by value
// because a coroutine can outlive the caller's own variables.
QCoro::Task<bool> showNewProductDialog(QWidget* context, QString seedName,
                                       std::optional<QVariantMap> copyFrom)
{
    // The opener can be destroyed while permission is being decided, so it is tracked here and
    // tested again after the wait.
    QPointer<QWidget> guard(context);
    const QString module = QStringLiteral("inventory");
    const QString subTab = QStringLiteral("products");
    const QString action = QStringLiteral("edit");
    const bool allowed =
        co_await BooksAccess::instance().ensureAction(guard, module, subTab, action);
    if (!allowed || !guard) {
        co_return false;
    }
    // The editor has to exist before the dialog fields are filled, since its constructor creates
    // the two buttons that go into the footer. It is created without a parent and handed over as
    // the dialog's child.
    auto* editor = new _ProductEditor(seedName, copyFrom);
    RMovableDialog::Fields f;
    const bool copy = copyFrom.has_value();
    f.title = copy ? QStringLiteral("Duplicate product") : QStringLiteral("New product");
    f.subtitle =
        copy ? QStringLiteral("A new product, started as a copy — give it its own name and code")
             : QStringLiteral("Something you keep on a shelf and count");
    f.child = editor;
    f.id = QStringLiteral("new_product");
    f.width = 720;
    f.height = 720;
    f.minWidth = 480;
    f.minHeight = 420;
    f.footerActions = {editor->cancelButton(), editor->addButton()};
    f.bodyPadding = QMargins(16, 12, 16, 8);
    QCoro::Task<QVariant> shown = showMovableFields(guard, std::move(f), false);
    const QVariant v = co_await shown;
    co_return v.isValid() && v.toBool();
}

} // namespace product_editor_dialog

using namespace product_editor_dialog;

// ---- the editor -------------------------------------------------------------------------------

_ProductEditor::_ProductEditor(QString seedName, std::optional<QVariantMap> copyFrom,
                               QWidget* parent)
    : QWidget(parent), m_seedName(std::move(seedName)), m_copyFrom(std::move(copyFrom))
{
    setObjectName(QStringLiteral("productEditor"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_spinner = new QProgressBar(this);
    m_spinner->setObjectName(QStringLiteral("pe-loading"));
    // An equal minimum and maximum make Qt show a busy indicator without a percentage.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_column->addWidget(m_spinner, 0, Qt::AlignVCenter);

    // The value carried by this button becomes the dialog's result, so pressing Cancel makes
    // showNewProductDialog return false.
    m_cancel = rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                          KitButton::Tone::Primary, QVariant(false));
    m_cancel->setObjectName(QStringLiteral("pe-cancel"));
    m_add = new KitButton(QStringLiteral("Add product"), KitButton::Variant::Filled,
                          KitButton::Tone::Primary);
    m_add->setObjectName(QStringLiteral("pe-add"));
    QPointer<_ProductEditor> self(this);
    // The button sits in the dialog's footer and not inside the editor, so its action holds a
    // guarded pointer and checks it. Presses during loading or saving are dropped here, and _save
    // tests the same two flags again.
    m_add->setAction([self] {
        if (self && !self->m_loading && !self->m_saving) {
            diagnostics::safeRun([self] { return self->_save(); });
        }
    });

    const QString seed = m_seedName.trimmed();
    if (!seed.isEmpty()) {
        (seedIsSku(seed) ? m_draft.skuText : m_draft.nameText) = seed;
    }
    // The copy is applied after the seed. Its name therefore replaces a seeded name, even with
    // nothing when the copy has none, while a seeded SKU stays because _seedFromCopy does not
    // touch that field.
    if (m_copyFrom) {
        _seedFromCopy(*m_copyFrom);
    }
    _refresh();
    // Loading starts after the draft has been seeded, because _load fills in default ids only
    // where none is set yet.
    diagnostics::safeRun([self] { return self->_load(); });
}

_ProductEditor::~_ProductEditor() = default;

// Fills the draft from an existing product's values. A product named "Bolt" starts as "Bolt
// (copy)", and a blank name stays blank so that the suffix never stands alone.
void _ProductEditor::_seedFromCopy(const QVariantMap& copy)
{
    const QJsonObject c = QJsonObject::fromVariantMap(copy);
    const QString name = c.value(QStringLiteral("name")).toVariant().toString().trimmed();
    m_draft.nameText = name.isEmpty() ? QString() : name + QStringLiteral(" (copy)");
    // The code is never copied: the copy needs its own.
    m_draft.sellText = _seedNumber(c.value(QStringLiteral("default_sell_price")));
    m_draft.costText = _seedNumber(c.value(QStringLiteral("default_purchase_price")));
    m_draft.alertQtyText = _seedNumber(c.value(QStringLiteral("alert_quantity")));
    m_draft.reorderQtyText = _seedNumber(c.value(QStringLiteral("reorder_quantity")));
    m_draft.leadTimeText = _seedNumber(c.value(QStringLiteral("lead_time_days")));
    // An id that is missing, unreadable or below 1 stays unset, and _load then replaces it with
    // the first entry of the matching list.
    m_draft.unitId = copiedId(c.value(QStringLiteral("unit_id")));
    m_draft.categoryId = copiedId(c.value(QStringLiteral("category_id")));
    m_draft.taxId = copiedId(c.value(QStringLiteral("tax")));
    // Case and surrounding spaces are ignored. Any value other than "inclusive", a missing one
    // included, is taken as exclusive.
    m_draft.taxInclusive =
        c.value(QStringLiteral("tax_type")).toVariant().toString().trimmed().toLower() ==
        QLatin1String("inclusive");
    m_draft.trackSerials =
        c.value(QStringLiteral("enable_sr_no")).toVariant().toString().trimmed() ==
        QLatin1String("1");
}

// Fetches the four lists, fills the gaps in the draft and swaps the spinner for the form. The
// draft's ids and the notice must be ready before _form and _refresh run, because the pickers take
// their starting choice from the draft when they are created.
QCoro::Task<void> _ProductEditor::_load()
{
    QPointer<_ProductEditor> self(this);
    RetailApi& api = RetailApi::instance();
    // All four calls are made before the first wait, so no request is held back until the previous
    // one has been answered.
    auto units = api.retailUnits();
    auto categories = api.retailCategories();
    auto taxes = api.taxRates();
    auto groups = api.retailVariationTemplates();
    const RetailResult<QJsonArray> u = co_await units;
    const RetailResult<QJsonArray> c = co_await categories;
    const RetailResult<QJsonArray> t = co_await taxes;
    const RetailResult<QJsonArray> g = co_await groups;
    // One check after the last wait is enough, since no member is touched between the four waits.
    if (!self) {
        co_return;
    }
    // A failed request counts as an empty list. The form still opens, and the notice then names
    // that list as not set up.
    const auto listOf = [](const RetailResult<QJsonArray>& r) {
        return r.ok() && r.data() ? *r.data() : QJsonArray();
    };
    m_loading = false;
    m_units = listOf(u);
    m_categories = listOf(c);
    m_taxRates = listOf(t);
    m_groups = listOf(g);
    // Defaults go only into unset ids, so the choices of a copied product survive.
    if (!m_draft.unitId) {
        m_draft.unitId = _firstId(m_units);
    }
    if (!m_draft.categoryId) {
        m_draft.categoryId = _firstId(m_categories);
    }
    if (!m_draft.taxId) {
        m_draft.taxId = _firstId(m_taxRates);
    }
    m_notice = missingListsNotice(m_units, m_categories, m_taxRates);
    _form();
    _refresh();
    if (m_name) {
        m_name->setFocus();
    }
}

// Builds a drop-down whose items show a label and carry the id as data. Entries without a readable
// id are skipped. With no current id nothing is selected; with a current id of 42 that the list
// lacks, an item "#42" is put at the top and selected.
QComboBox* _ProductEditor::_picker(const QString& objectName, const QJsonArray& list,
                                   std::optional<qint64> current,
                                   std::function<void(qint64)> onChoice)
{
    auto* box = new QComboBox;
    box->setObjectName(objectName);
    // Sizing by a fixed minimum of characters keeps a long entry from widening the whole form.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(10);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (const QJsonValue& v : list) {
        const QJsonObject entry = v.toObject();
        const QJsonValue id = entry.value(QStringLiteral("id"));
        if (!v.isObject() || id.isNull() || id.isUndefined()) {
            continue;
        }
        if (const auto i = entryId(id)) {
            box->addItem(_label(entry), *i);
        }
    }
    // An id the lists do not hold (a copy's) stays chosen and shows as its number.
    if (current && box->findData(*current) < 0) {
        box->insertItem(0, QLatin1Char('#') + QString::number(*current), *current);
    }
    box->setCurrentIndex(current ? box->findData(*current) : -1);
    // activated fires for a choice made by the user and not for setCurrentIndex, so filling the
    // box does not call onChoice. The box itself is the connection's context, which is why the
    // callbacks passed in check that the editor still exists.
    connect(box, &QComboBox::activated, box, [box, onChoice](int index) {
        const QVariant v = box->itemData(index);
        if (v.isValid()) {
            onChoice(v.toLongLong());
        }
    });
    return box;
}

// Builds the whole form from the draft and the fetched lists. It is meant to run once, from _load.
// Start values are given to the fields before their signals are connected, so building the form
// does not write back to the draft.
void _ProductEditor::_form()
{
    // Deleting the spinner also takes it out of the column layout, which leaves the space to the
    // scroll area.
    delete m_spinner;
    m_spinner = nullptr;
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("pe-form"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 8, 0);
    col->setSpacing(RFormRow::kAfter);
    m_scroll->setWidget(body);
    m_column->addWidget(m_scroll, 1);
    QPointer<_ProductEditor> self(this);

    m_noticeLabel = new QLabel;
    m_noticeLabel->setObjectName(QStringLiteral("pe-notice"));
    m_noticeLabel->setWordWrap(true);
    m_noticeLabel->setStyleSheet(
        QStringLiteral("color: #C22F2F; background: #FDECEC; border: 1px solid "
                       "#C22F2F; border-radius: 6px; padding: 8px;"));
    col->addWidget(m_noticeLabel);

    const auto field = [](const char* name, const QString& text, const QString& hint) {
        auto* e = new QLineEdit(text);
        e->setObjectName(QString::fromLatin1(name));
        e->setPlaceholderText(hint);
        return e;
    };
    m_name =
        field("pe-name", m_draft.nameText, QStringLiteral("10 X 1 FH Socket Steel Wood Screw"));
    // The editor is the context of this connection, so Qt drops it when the editor goes and the
    // captured this cannot be used afterwards.
    connect(m_name, &QLineEdit::textChanged, this, [this](const QString& t) {
        m_draft.nameText = t;
        _refresh();
    });
    col->addWidget(new RField(QStringLiteral("Name"), m_name));
    m_sku = field("pe-sku", m_draft.skuText, QStringLiteral("Leave empty and one is generated"));
    connect(m_sku, &QLineEdit::textChanged, this, [this](const QString& t) {
        m_draft.skuText = t;
        // A new product code can change the codes of the variation rows, so those fields are
        // brought up to date instead of the general refresh.
        _reseedVariationSkus();
    });
    col->addWidget(new RField(QStringLiteral("SKU / barcode"), m_sku));

    auto* sell = field("pe-sell", m_draft.sellText, QString());
    auto* cost = field("pe-cost", m_draft.costText, QString());
    for (QLineEdit* e : {sell, cost}) {
        e->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    }
    connect(sell, &QLineEdit::textChanged, this, [this](const QString& t) {
        m_draft.sellText = t;
        _refresh();
    });
    connect(cost, &QLineEdit::textChanged, this, [this](const QString& t) {
        m_draft.costText = t;
        _refresh();
    });
    // Both price fields share one container so that _refresh can hide them together when prices
    // are set per variation.
    m_prices = new QWidget;
    auto* prices = new QHBoxLayout(m_prices);
    prices->setContentsMargins(0, 0, 0, 0);
    prices->addWidget(new RField(QStringLiteral("Selling price"), sell), 1);
    prices->addWidget(new RField(QStringLiteral("Cost"), cost), 1);
    col->addWidget(m_prices);
    m_margin = new QLabel;
    m_margin->setObjectName(QStringLiteral("pe-margin"));
    col->addWidget(m_margin);

    col->addWidget(docdialog::sectionLabel(QStringLiteral("What kind of thing is it")));
    auto* segments = new QWidget;
    auto* seg = new QHBoxLayout(segments);
    seg->setContentsMargins(0, 0, 0, 0);
    seg->setSpacing(0);
    auto* group = new QButtonGroup(segments);
    // Makes one button of the type switch. It listens to clicked, which setChecked does not emit,
    // so _refresh can set the checked button without calling _setType again.
    const auto segment = [&](const char* name, const QString& label, const QString& type) {
        auto* b = new QPushButton(label);
        b->setObjectName(QString::fromLatin1(name));
        b->setCheckable(true);
        group->addButton(b);
        seg->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, type] { _setType(type); });
        return b;
    };
    m_typeSingle = segment("pe-type-single", QStringLiteral("Single"), QStringLiteral("single"));
    m_typeVariable =
        segment("pe-type-variable", QStringLiteral("Variations"), QStringLiteral("variable"));
    // Without any variation group there would be nothing to vary by, so this type cannot be chosen
    // and the note below tells the user why.
    m_typeVariable->setEnabled(!m_groups.isEmpty());
    // Outside this mode the button is not created and its pointer stays null, which _refresh
    // allows for.
    if (AppProductService::isBooks()) {
        m_typeCombo = segment("pe-type-combo", QStringLiteral("Group"), QStringLiteral("combo"));
    }
    seg->addStretch(1);
    col->addWidget(segments);
    if (m_groups.isEmpty()) {
        auto* none = docdialog::note(QStringLiteral("No variation groups set up yet — create one "
                                                    "in Admin (Size: Small / Medium / Large) to "
                                                    "sell one product in several forms."));
        none->setObjectName(QStringLiteral("pe-no-groups"));
        none->setWordWrap(true);
        col->addWidget(none);
    }

    // The variation editor.
    m_variationEditor = new QWidget;
    auto* ve = new QVBoxLayout(m_variationEditor);
    ve->setContentsMargins(0, 0, 0, 0);
    // Choosing a group stores its id first and then rebuilds the rows, since _rebuildVariationRows
    // looks the group up by the id in the draft.
    QComboBox* variesBy = _picker(QStringLiteral("pe-varies-by"), m_groups,
                                  m_draft.variationGroupId, [self](qint64 id) {
                                      if (self) {
                                          self->m_draft.variationGroupId = id;
                                          self->_rebuildVariationRows();
                                      }
                                  });
    ve->addWidget(new RField(QStringLiteral("Varies by"), variesBy));
    m_rowsHost = new QWidget;
    // Passing the host to the constructor installs the layout and gives the host ownership of it.
    // _showVariationRows later reaches it through layout().
    new QVBoxLayout(m_rowsHost);
    m_rowsHost->layout()->setContentsMargins(0, 0, 0, 0);
    ve->addWidget(m_rowsHost);
    col->addWidget(m_variationEditor);

    // The group editor.
    m_groupEditor = new QWidget;
    auto* ge = new QVBoxLayout(m_groupEditor);
    ge->setContentsMargins(0, 0, 0, 0);
    auto* intro = docdialog::note(QStringLiteral(
        "Sold as one line and delivered as several. Each item comes off its own stock; the group "
        "itself is never stocked."));
    intro->setWordWrap(true);
    ge->addWidget(intro);
    m_partsHost = new QWidget;
    new QVBoxLayout(m_partsHost);
    m_partsHost->layout()->setContentsMargins(0, 0, 0, 0);
    ge->addWidget(m_partsHost);
    auto* addPart = new QPushButton(QStringLiteral("+ Add an item"));
    addPart->setObjectName(QStringLiteral("pe-add-part"));
    addPart->setFlat(true);
    connect(addPart, &QPushButton::clicked, this,
            [self] { diagnostics::safeRun([self] { return self->_pickGroupPart(); }); });
    ge->addWidget(addPart, 0, Qt::AlignLeft);
    col->addWidget(m_groupEditor);

    col->addWidget(
        new RField(QStringLiteral("Category"), _picker(QStringLiteral("pe-category"), m_categories,
                                                       m_draft.categoryId, [self](qint64 id) {
                                                           if (self) {
                                                               self->m_draft.categoryId = id;
                                                           }
                                                       })));
    col->addWidget(new RField(QStringLiteral("Unit"), _picker(QStringLiteral("pe-unit"), m_units,
                                                              m_draft.unitId, [self](qint64 id) {
                                                                  if (self) {
                                                                      self->m_draft.unitId = id;
                                                                  }
                                                              })));
    col->addWidget(new RField(QStringLiteral("Tax"), _picker(QStringLiteral("pe-tax"), m_taxRates,
                                                             m_draft.taxId, [self](qint64 id) {
                                                                 if (self) {
                                                                     self->m_draft.taxId = id;
                                                                 }
                                                             })));

    auto* inclusive = new QCheckBox(QStringLiteral("The price above already includes tax"));
    inclusive->setObjectName(QStringLiteral("pe-tax-inclusive"));
    inclusive->setChecked(m_draft.taxInclusive);
    connect(inclusive, &QCheckBox::toggled, this, [this](bool on) { m_draft.taxInclusive = on; });
    col->addWidget(inclusive);
    auto* serials = new QCheckBox(QStringLiteral("Track a serial / IMEI per unit"));
    serials->setObjectName(QStringLiteral("pe-serials"));
    serials->setChecked(m_draft.trackSerials);
    connect(serials, &QCheckBox::toggled, this, [this](bool on) { m_draft.trackSerials = on; });
    col->addWidget(serials);
    auto* serialNote = docdialog::note(QStringLiteral(
        "Phones, laptops, appliances — the till captures one serial per unit and sells them one "
        "line at a time."));
    serialNote->setWordWrap(true);
    col->addWidget(serialNote);

    col->addWidget(docdialog::sectionLabel(QStringLiteral("Reordering")));
    auto* reorder = new QWidget;
    auto* rr = new QHBoxLayout(reorder);
    rr->setContentsMargins(0, 0, 0, 0);
    // Makes a field tied to one text member of the draft, given as a pointer to member. The same
    // pointer is used to read the start text and to write each change, so the two cannot drift
    // apart.
    const auto bound = [this](const char* name, QString ProductDraft::*text,
                              Qt::InputMethodHints hints) {
        auto* e = new QLineEdit(m_draft.*text);
        e->setObjectName(QString::fromLatin1(name));
        e->setInputMethodHints(hints);
        connect(e, &QLineEdit::textChanged, this,
                [this, text](const QString& t) { m_draft.*text = t; });
        return e;
    };
    rr->addWidget(
        new RField(QStringLiteral("Warn me below"),
                   bound("pe-alert", &ProductDraft::alertQtyText, Qt::ImhFormattedNumbersOnly)),
        1);
    rr->addWidget(
        new RField(QStringLiteral("Reorder qty"),
                   bound("pe-reorder", &ProductDraft::reorderQtyText, Qt::ImhFormattedNumbersOnly)),
        1);
    rr->addWidget(new RField(QStringLiteral("Lead time (days)"),
                             bound("pe-lead-time", &ProductDraft::leadTimeText, Qt::ImhDigitsOnly)),
                  1);
    col->addWidget(reorder);
    auto* closing = docdialog::note(QStringLiteral(
        "Stock arrives on a bill, not here. Record a purchase and this product starts counting — "
        "with a cost and a supplier behind every unit of it."));
    closing->setWordWrap(true);
    col->addWidget(closing);
    col->addStretch(1);

    // Both hosts are filled even while hidden, so switching the type only has to change
    // visibility.
    _showVariationRows();
    _showGroupParts();
}

// Changes nothing but the type. Variation rows and group items stay in the draft, so they are
// still there when the user switches back.
void _ProductEditor::_setType(const QString& type)
{
    m_draft.productType = type;
    _refresh();
}

// Copies newly derived row codes from the draft into the fields on screen. For other product types
// the draft is not asked to reseed at all, and nothing is touched when it reports no change.
void _ProductEditor::_reseedVariationSkus()
{
    if (m_draft.productType != QLatin1String("variable") || !m_draft.reseedVariationSkus()) {
        return;
    }
    // m_rowSkus and the draft's rows are matched by position. Both bounds are checked in case the
    // two lists differ in length.
    for (int i = 0; i < m_rowSkus.size() && i < m_draft.variationRows.size(); ++i) {
        if (m_rowSkus[i]->text() != m_draft.variationRows[i].skuText) {
            // The text comes from the draft, so the field's textChanged handler is kept from
            // writing it straight back. Skipping fields that already match also leaves their
            // cursor where it is.
            const QSignalBlocker block(m_rowSkus[i]);
            m_rowSkus[i]->setText(m_draft.variationRows[i].skuText);
        }
    }
}

// Finds the chosen group, passes its values to the draft and redraws the rows. The first group
// with a matching id is used, values that are not objects are dropped, and no match leaves an
// empty list. The draft must be updated before the drawing, which reads only from it.
void _ProductEditor::_rebuildVariationRows()
{
    QJsonArray values;
    for (const QJsonValue& g : m_groups) {
        const QJsonObject group = g.toObject();
        if (entryId(group.value(QStringLiteral("id"))) != m_draft.variationGroupId) {
            continue;
        }
        for (const QJsonValue& v : group.value(QStringLiteral("values")).toArray()) {
            if (v.isObject()) {
                values.append(v);
            }
        }
        break;
    }
    m_draft.setVariationValues(values);
    _showVariationRows();
}

// Throws the row widgets away and builds them again from the draft.
void _ProductEditor::_showVariationRows()
{
    if (!m_rowsHost) {
        return;
    }
    // Cleared before the fields are deleted, so _reseedVariationSkus cannot meet a pointer to a
    // deleted field.
    m_rowSkus.clear();
    QLayout* layout = m_rowsHost->layout();
    // takeAt hands the item over to the caller, so the widget and the layout item are both deleted
    // here.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (m_draft.variationRows.isEmpty()) {
        layout->addWidget(docdialog::note(QStringLiteral("Pick a group to price its variations.")));
        return;
    }
    // Lays out the heading and the data rows with the same stretch factors so that the columns
    // line up. There are four factors, so a line must not have more than four cells.
    const auto line = [](const QList<QWidget*>& cells) {
        auto* row = new QWidget;
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        const int stretch[] = {3, 4, 3, 3};
        for (int i = 0; i < cells.size(); ++i) {
            h->addWidget(cells[i], stretch[i]);
        }
        return row;
    };
    QList<QWidget*> head;
    for (const char* title : {"VARIATION", "SKU", "COST", "PRICE"}) {
        head << docdialog::note(QString::fromLatin1(title));
    }
    layout->addWidget(line(head));
    for (int i = 0; i < m_draft.variationRows.size(); ++i) {
        const ProductVariationDraft& r = m_draft.variationRows[i];
        auto* name = new QLabel;
        name->setText(name->fontMetrics().elidedText(r.valueName, Qt::ElideRight, 160));
        name->setToolTip(r.valueName);
        // Makes one field for row i that writes into the given member. The handler keeps the index
        // and looks the row up again on each change, because a reference into the list would not
        // survive a rebuild of the rows.
        const auto cell = [this, i](const QString& id, const QString& text,
                                    QString ProductVariationDraft::*member,
                                    Qt::InputMethodHints hints) {
            auto* e = new QLineEdit(text);
            e->setObjectName(id + QString::number(i));
            e->setInputMethodHints(hints);
            connect(e, &QLineEdit::textChanged, this, [this, i, member](const QString& t) {
                // Guards against an index beyond the end if the draft's list has become shorter
                // than the rows on screen.
                if (i < m_draft.variationRows.size()) {
                    m_draft.variationRows[i].*member = t;
                }
            });
            return e;
        };
        auto* sku = cell(QStringLiteral("pe-row-sku-"), r.skuText, &ProductVariationDraft::skuText,
                         Qt::ImhNone);
        m_rowSkus << sku;
        layout->addWidget(
            line({name, sku,
                  cell(QStringLiteral("pe-row-cost-"), r.costText, &ProductVariationDraft::costText,
                       Qt::ImhFormattedNumbersOnly),
                  cell(QStringLiteral("pe-row-price-"), r.priceText,
                       &ProductVariationDraft::priceText, Qt::ImhFormattedNumbersOnly)}));
    }
    auto* hint = docdialog::note(QStringLiteral(
        "SKUs are filled in from the product code and can be typed over. Leave one empty and the "
        "server generates it."));
    hint->setWordWrap(true);
    layout->addWidget(hint);
}

// Builds the line for one group item: name, quantity and a remove button. The handlers hold the
// index, so the line is valid only as long as the order of the items is unchanged.
QWidget* _ProductEditor::_groupPartRow(int index)
{
    // value() gives an empty object for an index out of range instead of failing.
    const QJsonObject part = m_draft.groupParts.value(index);
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto* name = new QLabel;
    const QString text = part.value(QStringLiteral("name")).toString();
    name->setText(name->fontMetrics().elidedText(text, Qt::ElideRight, 360));
    name->setToolTip(text);
    h->addWidget(name, 1);
    const double qty = part.value(QStringLiteral("quantity")).toDouble();
    auto* q = new QLineEdit(QString::number(qty, 'f', QLocale::FloatingPointShortest));
    q->setObjectName(QStringLiteral("pe-part-qty-") + QString::number(index));
    q->setPlaceholderText(QStringLiteral("Qty"));
    q->setFixedWidth(90);
    q->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    connect(q, &QLineEdit::textChanged, this, [this, index](const QString& t) {
        if (index < m_draft.groupParts.size()) {
            // The quantity is stored as a number, not as the typed text. "2.5" is kept as 2.5, and
            // an empty or unreadable field becomes 0 until something valid is typed.
            m_draft.groupParts[index].insert(QStringLiteral("quantity"),
                                             typedNumber(t).value_or(0));
        }
    });
    h->addWidget(q);
    auto* remove = new QToolButton;
    remove->setObjectName(QStringLiteral("pe-part-remove-") + QString::number(index));
    remove->setText(QStringLiteral("✕"));
    remove->setToolTip(QStringLiteral("Remove"));
    remove->setAutoRaise(true);
    QPointer<_ProductEditor> self(this);
    connect(remove, &QToolButton::clicked, this, [self, index] {
        if (self && index < self->m_draft.groupParts.size()) {
            // Removing an item moves the later ones down by one: with items 0, 1 and 2, dropping 0
            // makes the old 1 the new 0. The rebuild that follows gives the remaining lines their
            // new indexes.
            self->m_draft.groupParts.removeAt(index);
            // Rebuilt later: the button that was pressed is one of the rows.
            QMetaObject::invokeMethod(
                self,
                [self] {
                    if (self) {
                        self->_showGroupParts();
                    }
                },
                Qt::QueuedConnection);
        }
    });
    h->addWidget(remove);
    return row;
}

// Redraws all group items from the draft. It deletes the line widgets at once, so it must not run
// inside a signal sent by one of them.
void _ProductEditor::_showGroupParts()
{
    if (!m_partsHost) {
        return;
    }
    QLayout* layout = m_partsHost->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (m_draft.groupParts.isEmpty()) {
        layout->addWidget(docdialog::note(QStringLiteral("Nothing in it yet.")));
        return;
    }
    for (int i = 0; i < m_draft.groupParts.size(); ++i) {
        layout->addWidget(_groupPartRow(i));
    }
}

// Lets the user choose one item and adds it to the group. Nothing is added when the dialog closes
// without a value.
QCoro::Task<void> _ProductEditor::_pickGroupPart()
{
    QPointer<_ProductEditor> self(this);
    // The list is kept for as long as the editor lives, so later picks reuse it. An empty result
    // is not treated as loaded, and the next press asks again.
    if (m_pickable.isEmpty()) {
        const QList<QJsonObject> loaded = co_await RetailStock::pickableVariations();
        if (!self) {
            co_return;
        }
        m_pickable = loaded;
    }
    // Items already in the group are passed along so that the picker leaves them out, which keeps
    // one variation from being added twice.
    QSet<qint64> taken;
    for (const QJsonObject& part : m_draft.groupParts) {
        taken.insert(qint64(part.value(QStringLiteral("variation_id")).toDouble()));
    }
    auto* picker = new _PartPicker(m_pickable, taken);
    // An invalid QVariant is the sign for "nothing chosen", which the check after the wait tests
    // for.
    auto* cancel = rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                              KitButton::Tone::Primary, QVariant());
    cancel->setObjectName(QStringLiteral("pp-cancel"));
    RMovableDialog::Fields f;
    f.title = QStringLiteral("Add to group");
    f.child = picker;
    f.id = QStringLiteral("group_part_picker");
    f.width = 480;
    f.height = 460;
    f.minWidth = 360;
    f.minHeight = 320;
    f.footerActions = {cancel};
    f.bodyPadding = QMargins(16, 12, 16, 8);
    QCoro::Task<QVariant> shown = showMovableFields(this, std::move(f));
    const QVariant v = co_await shown;
    if (!self || !v.isValid()) {
        co_return;
    }
    const QJsonObject chosen = QJsonObject::fromVariantMap(v.toMap());
    // Only the id and the name are kept from the chosen entry, and the quantity starts at 1. The
    // price shown in the picker is not carried over.
    m_draft.groupParts.append(
        QJsonObject{{QStringLiteral("variation_id"), chosen.value(QStringLiteral("variation_id"))},
                    {QStringLiteral("name"), chosen.value(QStringLiteral("name"))},
                    {QStringLiteral("quantity"), 1.0}});
    _showGroupParts();
}

// Brings the widgets in line with the draft, the notice and the two busy flags. It already runs
// from the constructor, before _form has made the fields, so each form widget is tested first. The
// two footer buttons exist from the start and need no test.
void _ProductEditor::_refresh()
{
    if (m_noticeLabel) {
        m_noticeLabel->setVisible(m_notice.has_value());
        m_noticeLabel->setText(m_notice.value_or(QString()));
    }
    const bool variable = m_draft.productType == QLatin1String("variable");
    const bool combo = m_draft.productType == QLatin1String("combo");
    if (m_prices) {
        m_prices->setVisible(!variable);
    }
    if (m_margin) {
        // A variable product has a price on each row and no single margin, so the line is hidden
        // for it.
        const std::optional<MarginLine> line = variable ? std::nullopt : marginLine(m_draft);
        m_margin->setVisible(line.has_value());
        if (line) {
            m_margin->setText(line->text);
            m_margin->setStyleSheet(
                QStringLiteral("color: %1;")
                    .arg((line->red ? r_kit::danger() : r_kit::mutedText()).name()));
        }
    }
    if (m_typeSingle) {
        // The buttons share an exclusive group, in which the checked button cannot be unchecked
        // directly. It is the call with true that moves the selection; the calls with false merely
        // agree with it.
        m_typeSingle->setChecked(!variable && !combo);
        m_typeVariable->setChecked(variable);
        if (m_typeCombo) {
            m_typeCombo->setChecked(combo);
        }
    }
    if (m_variationEditor) {
        m_variationEditor->setVisible(variable);
    }
    if (m_groupEditor) {
        m_groupEditor->setVisible(combo);
    }
    m_add->labelWidget()->setText(m_saving ? QStringLiteral("Adding…")
                                           : QStringLiteral("Add product"));
    m_add->setEnabled(!m_saving && !m_loading);
    m_cancel->setEnabled(!m_saving);
}

// Validates, sends and closes. A validation message or a server error goes into the notice and
// leaves the form open with the user's input intact.
QCoro::Task<void> _ProductEditor::_save()
{
    if (m_saving || m_loading) {
        co_return;
    }
    QPointer<_ProductEditor> self(this);
    if (const std::optional<QString> failed = m_draft.validate()) {
        m_notice = failed;
        _refresh();
        co_return;
    }
    // Set before the first wait, so a second press while the request is under way returns at the
    // top instead of creating the product twice.
    m_saving = true;
    m_notice.reset();
    _refresh();
    // The body is built once before the request, so edits made while waiting do not reach it.
    const QJsonObject body = createProductBody(m_draft);
    const RetailResult<QJsonObject> r = co_await RetailApi::instance().retailCreateProduct(body);
    if (!self) {
        co_return;
    }
    if (!r.ok()) {
        // The flag is cleared only on failure, which enables the buttons for another try. After a
        // success it stays set, so both remain disabled until the dialog has closed.
        m_saving = false;
        m_notice = r.msg().value_or(QStringLiteral("The product was not added."));
        _refresh();
        co_return;
    }
    // The product reaches this computer's catalogue before the opener looks for it; a failed
    // pull is only logged and the next sync brings it.
    const QList<MasterTable> tables{MasterTable::products, MasterTable::variations};
    co_await MasterDataCompleteness::instance().pullNewestAndWait(tables);
    if (!self) {
        co_return;
    }
    showSnackBar(this, m_draft.nameText.trimmed() + QStringLiteral(" added."),
                 std::chrono::seconds(4), r_kit::success());
    // Closing with true is what showNewProductDialog reports to its caller. It comes last, after
    // the message, because the editor belongs to the dialog being closed.
    if (ModalRoute* route = ModalRoute::of(this)) {
        route->pop(true);
    }
}

// ---- the part picker --------------------------------------------------------------------------

_PartPicker::_PartPicker(QList<QJsonObject> variations, QSet<qint64> taken, QWidget* parent)
    : QWidget(parent), m_variations(std::move(variations)), m_taken(std::move(taken))
{
    setObjectName(QStringLiteral("partPicker"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("pp-search"));
    m_search->setPlaceholderText(QStringLiteral("Search products"));
    m_search->addAction(QIcon::fromTheme(QStringLiteral("edit-find")), QLineEdit::LeadingPosition);
    col->addWidget(m_search);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_listHost = new QWidget;
    m_list = new QVBoxLayout(m_listHost);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    scroll->setWidget(m_listHost);
    col->addWidget(scroll, 1);
    connect(m_search, &QLineEdit::textChanged, this, [this] { build(); });
    build();
    // Queued because the picker is not yet part of a visible dialog while it is being constructed;
    // the focus request runs once control is back in the event loop.
    QMetaObject::invokeMethod(m_search, qOverload<>(&QWidget::setFocus), Qt::QueuedConnection);
}

// Gives the entries to list, in their original order. Items already taken are dropped first,
// whatever the search text; an empty or blank search lets all the others through.
QList<QJsonObject> _PartPicker::shown() const
{
    const QString text = m_search->text().trimmed().toLower();
    QList<QJsonObject> out;
    for (const QJsonObject& v : m_variations) {
        const qint64 id = qint64(v.value(QStringLiteral("variation_id")).toDouble());
        if (m_taken.contains(id)) {
            continue;
        }
        if (text.isEmpty() ||
            matchesSearch(text, QVariantList{v.value(QStringLiteral("name")).toString()})) {
            out.append(v);
        }
    }
    return out;
}

// Rebuilds the list from scratch at the start and on each change of the search text. It is
// triggered by the search field and not by a row, so the rows can be deleted at once.
void _PartPicker::build()
{
    while (QLayoutItem* item = m_list->takeAt(0)) {
        // The stretch at the end of the list has no widget, so this is null for it, and deleting
        // null does nothing.
        delete item->widget();
        delete item;
    }
    const QList<QJsonObject> rows = shown();
    if (rows.isEmpty()) {
        auto* none = docdialog::note(QStringLiteral("Nothing matches."));
        none->setObjectName(QStringLiteral("pp-none"));
        m_list->addWidget(none, 0, Qt::AlignHCenter);
    }
    for (const QJsonObject& v : rows) {
        auto* row = new QPushButton;
        row->setObjectName(
            QStringLiteral("pp-row-") +
            QString::number(qint64(v.value(QStringLiteral("variation_id")).toDouble())));
        row->setFlat(true);
        row->setMinimumHeight(40);
        auto* h = new QHBoxLayout(row);
        auto* name = new QLabel;
        const QString text = v.value(QStringLiteral("name")).toString();
        name->setText(name->fontMetrics().elidedText(text, Qt::ElideRight, 320));
        // The labels lie on top of the button and would otherwise take the mouse themselves. With
        // this set on both, a click anywhere on the row reaches the button.
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* price =
            new QLabel(QString::number(v.value(QStringLiteral("price")).toDouble(), 'f', 2));
        price->setAttribute(Qt::WA_TransparentForMouseEvents);
        h->addWidget(name, 1);
        h->addWidget(price);
        // Each row keeps its own copy of the entry, because the list it comes from is gone when
        // build() returns.
        const QVariantMap chosen = v.toVariantMap();
        connect(row, &QPushButton::clicked, this, [this, chosen] {
            if (ModalRoute* route = ModalRoute::of(this)) {
                // The whole entry becomes the dialog's result, and _pickGroupPart takes what it
                // needs from it.
                route->pop(chosen);
            }
        });
        m_list->addWidget(row);
    }
    // Takes up the spare height so that a short list stays at the top.
    m_list->addStretch(1);
}
