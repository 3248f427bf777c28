#include "retail/purchases/purchase_search.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/inventory/product_drill_sheet.h"
#include "retail/services/tax_values.h"
#include "retail/theme/retail_theme.h"
#include "retail/widgets/item_option_line.h"

#include <QEvent>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>

namespace purchase_search {

item_lines::ItemSearch query(const QString& text, qint64 locationId)
{
    return item_lines::searchQuery(text, locationId);
}

bool searchable(const QString& text)
{
    return item_lines::searchable(text);
}

QString displayName(const QVariantMap& row)
{
    return product360DisplayName(
        taxvalues::textOf(row.value(QStringLiteral("pname"))).value_or(QString()),
        taxvalues::textOf(row.value(QStringLiteral("var_name"))).value_or(QString()));
}

int scrollFor(int row, int offset, int viewport)
{
    const int top = row * kRowHeight;
    if (top < offset) {
        return top;
    }
    if (top > offset + viewport - kRowHeight) {
        return top - viewport + kRowHeight;
    }
    return offset;
}

} // namespace purchase_search

PurchaseSearch::PurchaseSearch(QObject* parent) : QObject(parent), m_run(item_lines::searchLocalDb)
{
}

QCoro::Task<void> PurchaseSearch::search(QString text)
{
    ++m_seq;
    QString trimmed = text.trimmed();
    if (!purchase_search::searchable(trimmed)) {
        m_pending.reset();
        m_results.clear();
        m_resultsFor.clear();
        m_highlighted = -1;
        emit changed();
        co_return;
    }
    if (m_inFlight) {
        // The running query's answer will be stale: this text runs as soon as it is back.
        m_pending = trimmed;
        co_return;
    }
    m_inFlight = true;
    QPointer<PurchaseSearch> self(this);
    while (true) {
        const quint64 seq = m_seq;
        const qint64 location =
            m_locationId
                ? *m_locationId
                : platform::preferences().getInt(QStringLiteral("location_id")).value_or(0);
        const item_lines::ItemSearch q = purchase_search::query(trimmed, location);
        QList<QVariantMap> rows = co_await m_run(q);
        if (!self) {
            co_return;
        }
        if (m_pending) {
            trimmed = *m_pending;
            m_pending.reset();
            continue;
        }
        m_inFlight = false;
        // A later key (or an added line) came after this query started: its rows are for an
        // older text and would overwrite the newer state.
        if (seq != m_seq) {
            co_return;
        }
        if (rows.size() > purchase_search::kMaxRows) {
            rows = rows.mid(0, purchase_search::kMaxRows);
        }
        m_results = std::move(rows);
        m_resultsFor = trimmed;
        m_highlighted = -1;
        emit changed();
        co_return;
    }
}

void PurchaseSearch::moveCursor(int step)
{
    if (m_results.isEmpty()) {
        return;
    }
    m_highlighted = std::clamp(m_highlighted + step, 0, int(m_results.size()) - 1);
    emit changed();
}

std::optional<QVariantMap> PurchaseSearch::rowToAdd() const
{
    if (m_results.isEmpty()) {
        return std::nullopt;
    }
    const bool inRange = m_highlighted >= 0 && m_highlighted < m_results.size();
    return m_results.at(inRange ? m_highlighted : 0);
}

bool PurchaseSearch::offerNewItem(const QString& boxText) const
{
    const QString t = boxText.trimmed();
    return purchase_search::searchable(t) && t == m_resultsFor && m_results.isEmpty();
}

void PurchaseSearch::clear()
{
    ++m_seq;
    m_pending.reset();
    m_results.clear();
    m_highlighted = -1;
    emit changed();
}

PurchaseSearchKeys::PurchaseSearchKeys(QLineEdit* box, Actions actions)
    : QObject(box), m_box(box), m_actions(std::move(actions))
{
    box->installEventFilter(this);
    connect(box, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!m_quiet && m_actions.search) {
            m_actions.search(text);
        }
    });
    connect(box, &QLineEdit::returnPressed, this, [this] {
        if (m_actions.addHighlighted) {
            m_actions.addHighlighted();
        }
    });
}

void PurchaseSearchKeys::clearQuietly()
{
    m_quiet = true;
    m_box->clear();
    m_quiet = false;
}

bool PurchaseSearchKeys::eventFilter(QObject* watched, QEvent* event)
{
    // Tab arrives as ShortcutOverride / KeyPress before the focus chain sees it.
    if (watched != m_box || event->type() != QEvent::KeyPress) {
        return QObject::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool plain = key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier;
    if ((key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) && plain) {
        if (m_actions.hasResults && m_actions.hasResults() && m_actions.moveCursor) {
            m_actions.moveCursor(key->key() == Qt::Key_Down ? 1 : -1);
            return true;
        }
        return false;
    }
    if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier && !key->isAutoRepeat()) {
        if (m_actions.hasLines && m_actions.hasLines() && m_actions.tabFromSearch) {
            m_actions.tabFromSearch();
            return true;
        }
    }
    return false;
}

void PurchaseResultDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    painter->save();
    const QRect r = option.rect;
    const bool lit = index.data(HighlightRole).toBool();
    if (lit) {
        QColor tint = RetailTheme::primary();
        tint.setAlphaF(0.10);
        painter->fillRect(r, tint);
    } else if (option.state & QStyle::State_MouseOver) {
        painter->fillRect(r, RetailTheme::hover());
    }
    QFont title = option.font;
    title.setBold(lit);
    painter->setFont(title);
    painter->setPen(RetailTheme::mainText());
    const QRect top(r.left() + 12, r.top() + 5, r.width() - 24, r.height() / 2 - 3);
    painter->drawText(top, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(),
                                                        Qt::ElideRight, top.width()));
    QFont small = option.font;
    small.setPointSizeF(std::max(7.0, small.pointSizeF() - 1));
    painter->setFont(small);
    painter->setPen(RetailTheme::mutedText());
    const QRect bottom(r.left() + 12, r.top() + r.height() / 2, r.width() - 24, r.height() / 2 - 5);
    painter->drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(index.data(SubtitleRole).toString(),
                                                        Qt::ElideRight, bottom.width()));
    painter->restore();
}

QSize PurchaseResultDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return {option.rect.width(), purchase_search::kRowHeight};
}

PurchaseSearchResults::PurchaseSearchResults(PurchaseSearch* search,
                                             std::function<void(QVariantMap)> onPick,
                                             QWidget* parent)
    : QWidget(parent), m_search(search), m_onPick(std::move(onPick))
{
    setObjectName(QStringLiteral("pe-search-results"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("pe-results"));
    m_list->setUniformItemSizes(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setMouseTracking(true);
    m_list->setItemDelegate(new PurchaseResultDelegate(m_list));
    m_model = new QStandardItemModel(this);
    m_list->setModel(m_model);
    m_list->setMaximumHeight(purchase_search::kRowHeight * 6 + 4);
    col->addWidget(m_list);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& at) {
        if (m_search && at.row() < m_search->results().size() && m_onPick) {
            m_onPick(m_search->results().at(at.row()));
        }
    });
    if (search) {
        connect(search, &PurchaseSearch::changed, this, &PurchaseSearchResults::refresh);
    }
    refresh();
}

void PurchaseSearchResults::refresh()
{
    const QList<QVariantMap> rows = m_search ? m_search->results() : QList<QVariantMap>();
    const int lit = m_search ? m_search->highlighted() : -1;
    if (m_model->rowCount() != rows.size()) {
        m_model->setRowCount(int(rows.size()));
    }
    for (int i = 0; i < rows.size(); ++i) {
        QStandardItem* item = m_model->item(i);
        if (!item) {
            item = new QStandardItem;
            m_model->setItem(i, item);
        }
        item->setText(purchase_search::displayName(rows[i]));
        item->setData(itemOptionLine(QJsonObject::fromVariantMap(rows[i]), true),
                      PurchaseResultDelegate::SubtitleRole);
        item->setData(i == lit, PurchaseResultDelegate::HighlightRole);
    }
    setVisible(!rows.isEmpty());
    if (lit >= 0 && m_list->isVisible()) {
        QScrollBar* bar = m_list->verticalScrollBar();
        bar->setValue(purchase_search::scrollFor(lit, bar->value(), m_list->viewport()->height()));
    }
}
