/*
 * Offers suggestions under a line edit as the user types. An edit starts a pause timer, its end
 * starts a lookup, and the awaited answer fills a list that is a child of the window, so that it
 * can reach beyond the field. m_generation ties answers to lookups: whatever raises it makes
 * earlier answers void. m_items matches the list's rows, and choose() turns a clicked row into the
 * chosen signal.
 */
#include "widgets/type_ahead_field.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "widgets/kit_widgets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>

namespace {
constexpr int kListMaxHeight = 280;
} // namespace

TypeAheadField::TypeAheadField(Source source, QWidget* parent)
    : QWidget(parent), m_source(std::move(source))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("typeAheadEdit"));
    m_edit->setFrame(false);
    row->addWidget(m_edit);
    setFocusProxy(m_edit);
    m_edit->installEventFilter(this);
    // textEdited comes from the user's typing and not from setText(), so text set by code starts
    // no lookup.
    connect(m_edit, &QLineEdit::textEdited, this, [this] { schedule(); });
}

TypeAheadField::~TypeAheadField()
{
    if (m_timer != 0) {
        platform::clock().cancel(m_timer);
    }
    if (m_list) {
        // The list belongs to the window and would otherwise outlive the field.
        m_list->deleteLater();
    }
}

void TypeAheadField::setText(const QString& text)
{
    // Voids a lookup still under way, whose answer would open the list over the new text.
    ++m_generation;
    if (m_timer != 0) {
        platform::clock().cancel(m_timer);
        m_timer = 0;
    }
    m_edit->setText(text);
    m_edit->deselect();
    m_edit->setCursorPosition(text.size());
    closeList();
}

QString TypeAheadField::text() const
{
    return m_edit->text();
}

void TypeAheadField::schedule()
{
    // Each edit restarts the pause, so quick typing ends in one lookup; 0 means that no timer is
    // pending.
    if (m_timer != 0) {
        platform::clock().cancel(m_timer);
    }
    m_timer = platform::clock().singleShot(kPause, this, [this] {
        m_timer = 0;
        lookUp();
    });
}

void TypeAheadField::lookUp()
{
    ++m_lookups;
    runLookup(m_edit->text(), ++m_generation);
}

QCoro::Task<void> TypeAheadField::runLookup(QString text, quint64 generation)
{
    // The field may be destroyed during the await, so afterwards it is reached through self alone.
    // The local copy of the source keeps the callable alive until its task ends.
    QPointer<TypeAheadField> self = this;
    Source source = m_source;
    if (!source) {
        co_return;
    }
    const TypeAheadResult result = co_await source(text);
    // If lookup 5 answers after lookup 6 has started, 5 no longer equals m_generation and its
    // result is dropped.
    if (!self || generation != self->m_generation) {
        co_return;
    }
    self->showResult(result);
}

void TypeAheadField::showResult(const TypeAheadResult& result)
{
    QWidget* window = this->window();
    if (!m_list) {
        m_list = new QListWidget(window);
        m_list->setObjectName(QStringLiteral("typeAheadList"));
        // A click on the list leaves the focus in the edit; otherwise FocusOut would hide the list
        // before the click arrived.
        m_list->setFocusPolicy(Qt::NoFocus);
        m_list->setFrameShape(QFrame::StyledPanel);
        connect(m_list, &QListWidget::itemClicked, this,
                [this](QListWidgetItem* item) { choose(m_list->row(item)); });
    }
    m_list->clear();
    m_items = result.items;
    if (!result.error.isEmpty()) {
        auto* item = new QListWidgetItem(QStringLiteral("Error: ") + result.error);
        item->setForeground(m_errorColour);
        item->setFlags(Qt::ItemIsEnabled);
        m_list->addItem(item);
        // Message rows have no entry in m_items, so choose() finds their row out of range and
        // ignores the click.
        m_items.clear();
    } else if (m_items.isEmpty()) {
        if (m_noItems.isEmpty()) {
            closeList();
            return;
        }
        auto* item = new QListWidgetItem(m_noItems);
        item->setFlags(Qt::ItemIsEnabled);
        m_list->addItem(item);
    } else {
        for (const TypeAheadItem& i : m_items) {
            auto* item = new QListWidgetItem(i.text);
            item->setSizeHint(QSize(0, m_dense ? 36 : kMinTouchHeight));
            m_list->addItem(item);
        }
    }
    placeList();
    m_list->show();
    m_list->raise();
}

void TypeAheadField::placeList()
{
    if (!m_list) {
        return;
    }
    const QPoint below = mapTo(window(), QPoint(0, height()));
    int rowsHeight = 0;
    for (int i = 0; i < m_list->count(); ++i) {
        // A message row has no size hint of its own (height -1), so the view's hint decides there.
        // Ten dense rows of 36 make 360, which is capped at 280, and the list scrolls.
        rowsHeight += std::max(m_list->sizeHintForRow(i), m_list->item(i)->sizeHint().height());
    }
    const int h = std::min(kListMaxHeight, rowsHeight + 2 * m_list->frameWidth() + 2);
    m_list->setGeometry(below.x(), below.y() + 2, width(), h);
}

void TypeAheadField::closeList()
{
    if (m_list) {
        m_list->hide();
    }
}

bool TypeAheadField::isListOpen() const
{
    return m_list && m_list->isVisible();
}

QStringList TypeAheadField::shownTexts() const
{
    QStringList out;
    if (!isListOpen()) {
        return out;
    }
    for (int i = 0; i < m_list->count(); ++i) {
        out << m_list->item(i)->text();
    }
    return out;
}

void TypeAheadField::choose(int row)
{
    if (row < 0 || row >= m_items.size()) {
        return;
    }
    // Copied before the signal, since a receiver may cause a new result that replaces m_items.
    const TypeAheadItem item = m_items.at(row);
    closeList();
    emit chosen(item);
}

bool TypeAheadField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit) {
        if (event->type() == QEvent::FocusIn) {
            // Focus looks up at once, without the pause and even with empty text.
            lookUp();
        } else if (event->type() == QEvent::FocusOut) {
            ++m_generation;
            closeList();
        } else if (event->type() == QEvent::Resize || event->type() == QEvent::Move) {
            placeList();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TypeAheadField::hideEvent(QHideEvent* e)
{
    // As a child of the window, the list would stay visible when only the field is hidden.
    closeList();
    QWidget::hideEvent(e);
}
