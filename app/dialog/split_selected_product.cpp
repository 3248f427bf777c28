/*
 * Draws and runs the product chooser for one split of a payment. The list is shared with the
 * caller through a shared pointer, and a tap changes it in place through
 * split_selection::toggleProduct, so there is no separate save step. After a tap, sync() copies
 * the entries into their painted buttons and refreshes the summary, the confirm label and the
 * layout. Buttons and entries are matched by position alone, so the list must keep its length and
 * order while the dialog is open. open() waits for the dialog to close and answers a copy of the
 * list.
 */
#include "dialog/split_selected_product.h"

#include "dialog/line_dialog_parts.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/dialog_components.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr double kSplitListShare = 0.4;

// One entry of the list: a checkbox, the name (semi-bold when selected), the split holding it
// in small italics, and a check mark when selected.
class SplitEntryButton : public QAbstractButton {
public:
    explicit SplitEntryButton(QWidget* parent = nullptr) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The entry is kept as a copy, so a later change to the list shows only after another call;
    // sync() makes that call for each button. The two properties carry the split line and the
    // selected state, which are otherwise only painted.
    void showEntry(const SelectedProducts& entry)
    {
        m_entry = entry;
        setText(entry.productName);
        setProperty("kbSplitLine", splitLine());
        setProperty("kbSelected", entry.isSelected);
        // The size hint depends on the row (58 high with a split line, 48 without), so the layout
        // has to be told when the entry changes.
        updateGeometry();
        update();
    }
    QString splitLine() const
    {
        return m_entry.row != 0 ? QStringLiteral(" (Split ") + QString::number(m_entry.row) + u')' : QString();
    }
    QSize sizeHint() const override { return {280, m_entry.row != 0 ? 58 : 48}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppTheme& t = ThemeApplier::current();
        const ThemeTextRoles roles = textRoles(t);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box(8, (height() - 20) / 2.0, 20, 20);
        p.setPen(QPen(m_entry.isSelected ? t.primary : roles.outline, 2));
        p.setBrush(m_entry.isSelected ? t.primary : Qt::transparent);
        p.drawRoundedRect(box, 3, 3);
        if (m_entry.isSelected) {
            p.setPen(QPen(roles.onPrimary, 2.2));
            p.drawPolyline(QPolygonF{QPointF(box.left() + 4, box.center().y()),
                                     QPointF(box.left() + 8.5, box.bottom() - 5),
                                     QPointF(box.right() - 4, box.top() + 5)});
        }
        // The checkbox ends at 28 and the check mark starts 30 from the right edge, so 40 is kept
        // free on both sides: a button 280 wide leaves 200 for the text, and a longer name is
        // elided.
        const double textLeft = 40;
        const double textWidth = width() - textLeft - 40;
        const QFont nameFont = kitFont(QString(), 14, m_entry.isSelected ? 600 : 400);
        QFont splitFont = kitFont(QString(), 11, 400);
        splitFont.setItalic(true);
        const QFontMetricsF nm(nameFont);
        const QFontMetricsF sm(splitFont);
        const bool twoLines = m_entry.row != 0;
        // Centres the text block as a whole. With a name line of 17 and a split line of 13 in a
        // height of 58, the block is 17 + 15 = 32 and starts at 13.
        double y = (height() - nm.height() - (twoLines ? sm.height() + 2 : 0)) / 2;
        p.setPen(roles.onSurface);
        p.setFont(nameFont);
        p.drawText(QRectF(textLeft, y, textWidth, nm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   nm.elidedText(m_entry.productName, Qt::ElideRight, textWidth));
        if (twoLines) {
            y += nm.height() + 2;
            p.setFont(splitFont);
            p.setPen(roles.onSurfaceMuted);
            p.drawText(QRectF(textLeft, y, textWidth, sm.height()), Qt::AlignLeft | Qt::AlignVCenter, splitLine());
        }
        if (m_entry.isSelected) {
            const QIcon mark = linedlg::icon(QStringLiteral("check_circle"), roles.accent, 20);
            p.drawPixmap(QPointF(width() - 30, (height() - 20) / 2.0), mark.pixmap(20, 20));
        }
        p.setPen(QPen(withOpacity(t.outline, 0.3), 1));
        p.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
    }

private:
    SelectedProducts m_entry;
};

} // namespace

OrderedJson SelectedProducts::toJson() const
{
    return OrderedJson::object({{QStringLiteral("productName"), productName},
                                {QStringLiteral("row"), row},
                                {QStringLiteral("isSelected"), isSelected}});
}

std::optional<SelectedProducts> SelectedProducts::fromJson(const OrderedJson& json, QString* error)
{
    const OrderedJson& name = json.value(u"productName");
    const OrderedJson& row = json.value(u"row");
    const OrderedJson& selected = json.value(u"isSelected");
    if (!json.isObject() || !name.isString() || !row.isInt() || !selected.isBool()) {
        if (error) {
            *error = QStringLiteral("A split entry needs a text productName, a whole row and a true/false isSelected");
        }
        return std::nullopt;
    }
    SelectedProducts p;
    p.productName = name.toString();
    p.row = static_cast<int>(row.parseInt().value_or(0));
    p.isSelected = selected.toBool();
    return p;
}

QString SelectedProducts::toString() const
{
    return QStringLiteral("SubFilter{product: ") + productName + QStringLiteral(", row: ") + QString::number(row) +
           QStringLiteral(", isSelected: ") + (isSelected ? QStringLiteral("true") : QStringLiteral("false")) + u'}';
}

namespace split_selection {

void toggleProduct(QList<SelectedProducts>& items, int index, int splitNumber)
{
    // An index outside the list, negative ones included, changes nothing.
    if (index < 0 || index >= items.size()) {
        return;
    }
    SelectedProducts& entry = items[index];
    // The flag flips first because the row is derived from its new value. With splitNumber 2, an
    // entry held by split 1 goes to row 0 on the first tap and to row 2 on the second.
    entry.isSelected = !entry.isSelected;
    entry.row = entry.isSelected ? splitNumber : 0;
}

int selectedCount(const QList<SelectedProducts>& items)
{
    return static_cast<int>(std::count_if(items.begin(), items.end(),
                                          [](const SelectedProducts& p) { return p.isSelected; }));
}

QString summary(int count, int splitNumber)
{
    return QString::number(count) + QStringLiteral(" product") + (count == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" selected for Split ") + QString::number(splitNumber);
}

QString confirmLabel(int count)
{
    return count == 0 ? QStringLiteral("Close") : QStringLiteral("Confirm Selection");
}

} // namespace split_selection

// `items` must not be null, as it is read right here; an empty list is allowed and shows a notice
// in place of the entries.
SplitSelectProduct::SplitSelectProduct(std::shared_ptr<QList<SelectedProducts>> items, int splitNumber,
                                       QWidget* parent)
    : ResponsiveDialog(new QWidget, QStringLiteral("Split Payment Products"), std::nullopt, true, parent),
      m_items(std::move(items)), m_split(splitNumber)
{
    using namespace linedlg;
    setObjectName(QStringLiteral("kb_split_select"));
    auto* v = new QVBoxLayout(content());
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);

    v->addWidget(headerCard(QStringLiteral("split"), QStringLiteral("Split ") + QString::number(m_split),
                            QStringLiteral("Select products to include in this split payment")));

    if (m_items->isEmpty()) {
        auto* none = new QWidget;
        none->setObjectName(QStringLiteral("kb_split_empty"));
        auto* col = new QVBoxLayout(none);
        col->setSpacing(6);
        col->addWidget(iconView(QStringLiteral("info"), 36, Tone::Muted), 0, Qt::AlignHCenter);
        ThemedLabel* title = label(QStringLiteral("No Products Available"), Tone::Title, 15, 600);
        title->setAlignment(Qt::AlignHCenter);
        col->addWidget(title);
        ThemedLabel* text = label(QStringLiteral("There are no products available for split payment."), Tone::Muted, 13);
        text->setAlignment(Qt::AlignHCenter);
        col->addWidget(text);
        v->addWidget(none);
    } else {
        auto* inner = new QWidget;
        auto* col = new QVBoxLayout(inner);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        for (int i = 0; i < m_items->size(); ++i) {
            auto* entry = new SplitEntryButton;
            // The button remembers its position, not the entry, so toggle() works on the list as
            // it stands at the time of the tap.
            connect(entry, &QAbstractButton::clicked, this, [this, i] { toggle(i); });
            col->addWidget(entry);
            m_entries << entry;
        }
        auto* scroll = new FitScrollArea(inner);
        scroll->setObjectName(QStringLiteral("kb_split_list"));
        m_list = scroll;
        v->addWidget(scroll);
    }
    m_summaryRow = iconTextRow(QStringLiteral("check_circle"), QString(), Tone::Accent, 13, &m_summary);
    m_summary->setObjectName(QStringLiteral("kb_split_summary"));
    v->addWidget(m_summaryRow);
    // Both buttons only close: a tap has already written its change to the shared list, so Cancel
    // undoes nothing.
    const auto close = [this] { closeDialog(this); };
    m_buttons = DialogComponents::buttonRow(QStringLiteral("Cancel"), split_selection::confirmLabel(0), close, close);
    v->addWidget(m_buttons);
    // Runs last because it writes to the entries, the summary and the button row, which must all
    // exist; it also replaces the starting label for a count of 0.
    sync();
}

QCoro::Task<QList<SelectedProducts>> SplitSelectProduct::open(QWidget* context,
                                                              std::shared_ptr<QList<SelectedProducts>> items,
                                                              int splitNumber)
{
    // The builder and this coroutine each hold the shared pointer, so the list outlives the dialog
    // and can still be read after the wait.
    std::function<QWidget*()> builder = [items, splitNumber] { return new SplitSelectProduct(items, splitNumber); };
    const QVariant closedWith = co_await showResponsiveModalValue(context, builder, false);
    (void)closedWith;
    // Every way of closing, the frame's close button included, gives the changed list back.
    const QList<SelectedProducts> result = *items;
    co_return result;
}

void SplitSelectProduct::toggle(int index)
{
    split_selection::toggleProduct(*m_items, index, m_split);
    sync();
}

void SplitSelectProduct::sync()
{
    for (int i = 0; i < m_entries.size() && i < m_items->size(); ++i) {
        static_cast<SplitEntryButton*>(m_entries[i])->showEntry(m_items->at(i));
    }
    const int count = split_selection::selectedCount(*m_items);
    m_summary->setStyledText(split_selection::summary(count, m_split));
    m_summaryRow->setVisible(count > 0);
    linedlg::setButtonText(m_buttons->confirmButton(), split_selection::confirmLabel(count));
    // Rows change height and the summary row comes and goes, so the route places the dialog again.
    // During the constructor the dialog is in no route yet and this is skipped.
    if (ModalRoute* route = ModalRoute::of(this)) {
        route->relayout();
    }
}

QRect SplitSelectProduct::placeIn(const QSize& area)
{
    // The cap is renewed on each placement, before the base class does its part, so it follows the
    // area: a height of 800 allows a list of 320. With no entries there is no list to cap.
    if (m_list) {
        m_list->setMaximumHeight(qRound(area.height() * kSplitListShare));
    }
    return ResponsiveDialog::placeIn(area);
}
