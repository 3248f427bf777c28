/*
 * Supplies what a contact picker is built from: a pressable row, a search row, a database read and
 * a way to empty the list. A row keeps the choose callback and the uncut title; a left press runs
 * the callback, and each resize cuts the label again from the kept title. The search row comes
 * back as bare pointers with its spinner hidden, so the picker decides when to show it. Reading
 * turns database rows into JSON objects and folds a failure into an empty list.
 */
#include "retail/widgets/contact_pick_row.h"

#include "Local_db/local_db.h"
#include "retail/theme/retail_theme.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/kit_widgets.h"

#include <QDebug>
#include <QLineEdit>

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

RContactPickRow::RContactPickRow(const QString& namePrefix, const QString& title,
                                 const QString& subtitle, bool selected, bool enabled,
                                 std::function<void()> choose, QWidget* parent)
    : QFrame(parent), m_choose(std::move(choose)), m_title(title)
{
    setObjectName(namePrefix + QStringLiteral("_row"));
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setEnabled(enabled);
    auto* h = new QHBoxLayout(this);
    h->setContentsMargins(12, 6, 12, 6);
    h->setSpacing(10);
    auto* mark = new QRadioButton;
    mark->setObjectName(namePrefix + QStringLiteral("_mark"));
    mark->setChecked(selected);
    // Mouse events pass through the mark to the row, so pressing it runs m_choose instead of
    // toggling the radio button on its own.
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    mark->setFocusPolicy(Qt::NoFocus);
    h->addWidget(mark);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    m_titleLabel = new QLabel;
    m_titleLabel->setObjectName(namePrefix + QStringLiteral("_title"));
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setStyleSheet(QStringLiteral("font-weight: 600;"));
    m_titleLabel->setText(title);
    m_titleLabel->setMinimumWidth(40);
    // With the width hint ignored, a long title cannot widen the row; the layout gives the label
    // what is left and resizeEvent cuts the text to it.
    m_titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_titleLabel);
    if (!subtitle.isEmpty()) {
        auto* sub = new QLabel(subtitle);
        sub->setObjectName(namePrefix + QStringLiteral("_subtitle"));
        sub->setTextFormat(Qt::PlainText);
        sub->setStyleSheet(
            QStringLiteral("color: %1; font-size: 12px;").arg(RetailTheme::mutedText().name()));
        texts->addWidget(sub);
    }
    h->addLayout(texts, 1);
}

void RContactPickRow::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && isEnabled() && m_choose) {
        // The callback may empty the list that holds this row. rEmptyPickList defers the deletion,
        // so the row still exists when the call returns, and nothing here uses the row afterwards.
        m_choose();
        return;
    }
    QFrame::mousePressEvent(e);
}

void RContactPickRow::resizeEvent(QResizeEvent* e)
{
    QFrame::resizeEvent(e);
    // Cutting starts from m_title, not from the label's present text, so letters come back when
    // the row widens. The floor of 40 matches the label's minimum width: a label still at width 0
    // is measured as 40.
    m_titleLabel->setText(m_titleLabel->fontMetrics().elidedText(
        m_title, Qt::ElideRight, std::max(40, m_titleLabel->width())));
}

RContactSearchRow rContactSearchRow(const QString& namePrefix)
{
    RContactSearchRow row;
    // The layout has no parent yet. The caller must add it to a widget's layout, which is also
    // what gives the field and the spinner their parent.
    row.layout = new QHBoxLayout;
    row.layout->setSpacing(8);
    row.field = new QLineEdit;
    row.field->setObjectName(namePrefix + QStringLiteral("_query"));
    row.field->setPlaceholderText(QStringLiteral("Search name, company or phone"));
    row.field->addAction(asset_icons::icon(QStringLiteral("search"), RetailTheme::mutedText(), 18),
                         QLineEdit::LeadingPosition);
    row.layout->addWidget(row.field, 1);
    row.spinner = new Spinner(16, 2, [] { return RetailTheme::primary(); });
    row.spinner->setObjectName(namePrefix + QStringLiteral("_searching"));
    row.spinner->hide();
    row.layout->addWidget(row.spinner);
    return row;
}

// The parameters are taken by value because the coroutine keeps using them after it suspends, when
// the caller's own strings may be gone.
QCoro::Task<QList<QJsonObject>> rLocalContacts(QString sql, QVariantList args, QString failureLog)
{
    QList<QJsonObject> rows;
    std::optional<QString> error;
    try {
        LocalDB db;
        const auto read = co_await db.getDataTable(sql, args);
        if (read.failed) {
            error = read.error;
        } else {
            for (const QVariantMap& row : read.value) {
                rows.append(QJsonObject::fromVariantMap(row));
            }
        }
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (error) {
        qWarning().noquote() << failureLog + *error;
        // Rows gathered before an exception are dropped too, so the caller gets the full result or
        // an empty list. An empty list can therefore mean no match or a failure; the log tells
        // them apart.
        rows.clear();
    }
    co_return rows;
}

void rEmptyPickList(QVBoxLayout* list)
{
    while (QLayoutItem* item = list->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt hands over ownership of the layout item, which is separate from its widget, so it
        // is freed here at once while the widget waits for the event loop.
        delete item;
    }
}
