/*
 * Joins a host's line edit to a wide autocomplete, so that typing lists matching entries and
 * offers the typed text as a new name. The autocomplete passes options around as JSON objects;
 * here they carry an id alone, and nameOf looks the name up in m_in.options for display. On an
 * edit the host is told there is no id, and on a pick it gets the entry's id. buildList draws the
 * rows and the add hint, which shownHint later reads back from the widget.
 */
#include "retail/widgets/r_pick_or_create.h"

#include "retail/services/search_match.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/contact_option_tile.h"
#include "retail/widgets/r_wide_autocomplete.h"
#include "ui_widgets/asset_icon.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// One entry of the list, picked like an option tile.
QWidget* pickRow(const QString& name, bool highlighted, std::function<void()> pick)
{
    return new PickOnMouseDown(std::move(pick), [name, highlighted](std::function<void()>) {
        auto* label = new QLabel(name);
        // Plain text keeps a name that contains markup characters from being rendered as rich
        // text.
        label->setTextFormat(Qt::PlainText);
        label->setContentsMargins(12, 9, 12, 9);
        if (highlighted) {
            QColor fill = RetailTheme::primary();
            fill.setAlphaF(0.10f);
            // HexArgb keeps the 10% alpha in the colour string; the default name() would drop it
            // and paint a solid fill.
            label->setStyleSheet(QStringLiteral("background: %1;").arg(fill.name(QColor::HexArgb)));
        }
        return label;
    });
}

} // namespace

RPickOrCreate::RPickOrCreate(QLineEdit* controller, Inputs inputs, QWidget* parent)
    : QWidget(parent), m_field(controller), m_in(std::move(inputs))
{
    controller->setPlaceholderText(m_in.hint);
    auto* search = new QAction(QStringLiteral("⌕"), controller);
    controller->addAction(search, QLineEdit::TrailingPosition);
    // Every edit by the user forgets an earlier pick.
    connect(controller, &QLineEdit::textEdited, this, [this] {
        if (m_in.onChanged) {
            m_in.onChanged(std::nullopt);
        }
    });
    RWideAutocomplete::Inputs in;
    in.labelOf = [this](const QJsonObject& o) {
        return nameOf(o.value(QStringLiteral("id")).toInt());
    };
    in.findOptions = [this](const QString& text,
                            std::function<void(RWideAutocomplete::Options)> answer) {
        RWideAutocomplete::Options options;
        for (const int id : matchesFor(m_in.options, text)) {
            options.append(QJsonObject{{QStringLiteral("id"), id}});
        }
        // The matches are at hand, so the answer is given before this function returns.
        answer(options);
    };
    in.buildOptions = [this](const RWideAutocomplete::Pick& pick,
                             const RWideAutocomplete::Options& options, int highlighted) {
        QList<int> ids;
        for (const QJsonObject& o : options) {
            ids.append(o.value(QStringLiteral("id")).toInt());
        }
        // Ids are unwrapped for drawing, and a picked id is wrapped again in the form onPicked
        // reads.
        return buildList(
            [pick](int id) {
                pick(QJsonObject{{QStringLiteral("id"), id}});
            },
            ids, highlighted);
    };
    in.onPicked = [this](const QJsonObject& o) {
        if (m_in.onChanged) {
            m_in.onChanged(o.value(QStringLiteral("id")).toInt());
        }
    };
    m_autocomplete = new RWideAutocomplete(controller, std::move(in), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_autocomplete);
    setFocusProxy(controller);
    setInputEnabled(m_in.enabled);
}

QList<int> RPickOrCreate::matchesFor(const Entries& options, const QString& text)
{
    // Entries keep the host's order and are not ranked; the search stops at the limit, so with 50
    // matches the last 20 are left out.
    const QString query = text.trimmed().toLower();
    QList<int> ids;
    for (const auto& [id, name] : options) {
        if (ids.size() >= kMaxMatches) {
            break;
        }
        if (matchesSearch(query, QVariantList{name})) {
            ids.append(id);
        }
    }
    return ids;
}

std::optional<QString> RPickOrCreate::addHintFor(const Entries& options, const QString& createLabel,
                                                 const QString& text)
{
    const QString typed = text.trimmed();
    if (typed.isEmpty()) {
        return std::nullopt;
    }
    // The text is compared with all entries, not just the listed ones, so a name cut off by the
    // match limit still prevents the hint. Whole names count: with only "Anna" on file, "ann"
    // gives the hint Add "ann", while "ANNA" gives none.
    for (const auto& entry : options) {
        if (entry.second.compare(typed, Qt::CaseInsensitive) == 0) {
            return std::nullopt;
        }
    }
    return createLabel + QStringLiteral(" \"") + typed + QLatin1Char('"');
}

void RPickOrCreate::setInputEnabled(bool enabled)
{
    m_in.enabled = enabled;
    m_field->setEnabled(enabled); // a disabled field takes no focus, so it shows no list
}

bool RPickOrCreate::listShowing() const
{
    return m_autocomplete->optionsShowing();
}

std::optional<QString> RPickOrCreate::shownHint() const
{
    if (!listShowing()) {
        return std::nullopt;
    }
    // Reads the text stored on the line when the list was built, not one worked out anew from the
    // field. The object name and the property must match those set in buildList.
    if (const auto* hint =
            m_autocomplete->optionsView()->findChild<QWidget*>(QStringLiteral("addHint"))) {
        return hint->property("hint").toString();
    }
    return std::nullopt;
}

// An unknown id gives an empty name, and if two entries share an id the first one wins.
QString RPickOrCreate::nameOf(int id) const
{
    for (const auto& entry : m_in.options) {
        if (entry.first == id) {
            return entry.second;
        }
    }
    return {};
}

QWidget* RPickOrCreate::buildList(const std::function<void(int)>& pick, const QList<int>& ids,
                                  int highlighted) const
{
    auto* holder = new QWidget;
    auto* outer = new QHBoxLayout(holder);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new QFrame(holder);
    card->setObjectName(QStringLiteral("pickOrCreateList"));
    card->setStyleSheet(QStringLiteral(
        "#pickOrCreateList { background: white; border: 1px solid #E3E6EE; border-radius: 8px; }"));
    card->setMaximumWidth(kMaxListWidth);
    outer->addWidget(card, 1);
    // The card grows to its maximum width and this spacer takes what is left over.
    outer->addStretch(0);
    auto* scroll = new QScrollArea(card);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* rows = new QWidget;
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 4, 0, 4);
    column->setSpacing(0);
    for (int i = 0; i < ids.size(); ++i) {
        const int id = ids.at(i);
        // highlighted is a position in ids, not an id, and the hint line below has no position, so
        // the highlight cannot land on it. pick and id are copied because the row outlives this
        // call.
        column->addWidget(pickRow(nameOf(id), i == highlighted, [pick, id] { pick(id); }));
    }
    // The hint uses the field's text at the moment of drawing; if the field is gone the text is
    // empty and no hint is added.
    if (const std::optional<QString> hint =
            addHintFor(m_in.options, m_in.createLabel, m_field ? m_field->text() : QString())) {
        auto* divider = new QFrame(rows);
        divider->setFrameShape(QFrame::HLine);
        divider->setStyleSheet(QStringLiteral("color: #E3E6EE;"));
        column->addWidget(divider);
        // A hint only: the new name takes effect by leaving the field with it.
        auto* line = new QWidget(rows);
        line->setObjectName(QStringLiteral("addHint"));
        line->setProperty("hint", *hint);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(12, 9, 12, 9);
        h->setSpacing(8);
        auto* icon = new QLabel(line);
        icon->setPixmap(asset_icons::icon(QStringLiteral("person_add"), RetailTheme::primary(), 18)
                            .pixmap(18, 18));
        h->addWidget(icon);
        auto* text = new QLabel(*hint, line);
        text->setTextFormat(Qt::PlainText);
        text->setStyleSheet(QStringLiteral("color: %1;").arg(RetailTheme::primary().name()));
        h->addWidget(text, 1);
        column->addWidget(line);
    }
    scroll->setWidget(rows);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->addWidget(scroll);
    // Measured once all rows are in place; the 2 makes room for the card's 1-pixel border above
    // and below. Rows of 120 give 122, while rows of 400 are held to 260 and scroll.
    const int height = std::min(rows->sizeHint().height() + 2, kMaxListHeight);
    card->setFixedHeight(height);
    // The holder gets the same fixed height as the card, so no empty strip shows under a short
    // list.
    holder->setFixedHeight(height);
    return holder;
}
