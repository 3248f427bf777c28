/*
 * Lets the user choose a customer in a modal dialog. RetailCustomerSearch holds the local rows and
 * the remote matches, and PickerBody redraws its list whenever the search reports a change. Typed
 * text filters the local rows at once and, when long enough, starts a remote search after a pause.
 * A choice goes through finishPick, which writes it to the cart, and then pops the dialog with the
 * finished record, which showRetailCustomerPicker unpacks. The dialog for new customers is
 * supplied from outside through setCreateCustomerDialog.
 */
#include "retail/sales/retail_customer_picker.h"

#include "platform/clock.h"
#include "platform/platform_services.h"
#include "retail/sales/retail_checkout.h"
#include "retail/services/retail_api.h"
#include "retail/services/retail_contact_resolver.h"
#include "retail/services/retail_fmt.h"
#include "retail/services/search_match.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// One shared slot, built on first use. It is empty until setCreateCustomerDialog fills it, and
// newCustomer does nothing while it is empty.
CreateCustomerDialog& createCustomerDialog()
{
    static CreateCustomerDialog dialog;
    return dialog;
}

QString nullAsEmpty(const QVariant& v)
{
    return retail_customer::clean(v);
}

} // namespace

void setCreateCustomerDialog(CreateCustomerDialog dialog)
{
    createCustomerDialog() = std::move(dialog);
}

// The local database and the contacts API are the default sources. setSources replaces both, and a
// load or search already started is not affected by it.
RetailCustomerSearch::RetailCustomerSearch(QObject* parent)
    : QObject(parent)
    , m_local(&retail_customer::customerRows)
    , m_remote([](QString query) {
        return RetailApi::instance().searchContacts(query, QStringLiteral("customer"));
    })
{
}

RetailCustomerSearch::~RetailCustomerSearch()
{
    close();
}

void RetailCustomerSearch::setSources(LocalRows local, RemoteSearch remote)
{
    m_local = std::move(local);
    m_remote = std::move(remote);
}

void RetailCustomerSearch::changed()
{
    // After close() the listener is not called again, so an owner that is going away gets no late
    // redraw.
    if (m_onChanged && !m_closed) {
        m_onChanged();
    }
}

QCoro::Task<void> RetailCustomerSearch::load()
{
    const QPointer<RetailCustomerSearch> self(this);
    QList<QVariantMap> rows;
    // The message is carried out of the catch so that both outcomes pass the check on self before
    // a member is touched; the search may have been destroyed during the await.
    std::optional<QString> error;
    try {
        rows = co_await m_local();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (!self) {
        co_return;
    }
    // A failure leaves the local rows as they were but still ends the loading state, so the list
    // replaces the spinner and remote matches can still appear.
    if (error) {
        qWarning().noquote() << QStringLiteral("[RETAIL] customer picker load failed: ") + *error;
    } else {
        m_localRows = rows;
    }
    m_loading = false;
    changed();
}

void RetailCustomerSearch::setText(const QString& text)
{
    if (m_closed) {
        return;
    }
    m_text = text;
    // Each edit cancels the waiting search, so only the text that stays unchanged for kRemotePause
    // is sent.
    if (m_timer != 0) {
        platform::clock().cancel(m_timer);
        m_timer = 0;
    }
    const QString trimmed = text.trimmed();
    // Counted after trimming, so "ann" starts a remote search and " an " does not.
    if (trimmed.size() > 2) {
        m_timer = platform::clock().singleShot(kRemotePause, this, [this, trimmed] {
            // Cleared first because this timer has fired; a later setText or close must not cancel
            // an id that is no longer pending.
            m_timer = 0;
            runRemote(trimmed);
        });
    } else if (!m_remoteOrder.isEmpty() || m_remoteError) {
        // A text too short for the server drops the rows and the error of the last remote search,
        // which also takes the offline note away.
        m_remoteOrder.clear();
        m_remoteRows.clear();
        m_remoteError.reset();
    }
    changed();
}

// May be called more than once: finish, the PickerBody destructor and this object's destructor all
// do so. The flag makes setText, changed and late remote answers do nothing.
void RetailCustomerSearch::close()
{
    if (m_timer != 0) {
        platform::clock().cancel(m_timer);
        m_timer = 0;
    }
    m_closed = true;
}

// The query is taken by value because the coroutine outlives the timer callback that started it.
QCoro::Task<void> RetailCustomerSearch::runRemote(QString query)
{
    m_searching = true;
    m_remoteError.reset();
    // Recorded before the await so that answers can be matched to the newest query. If "anna" is
    // sent while "ann" is on its way, the answer to "ann" no longer matches and is dropped, and
    // m_searching stays true until "anna" is answered.
    m_lastRemoteQuery = query;
    changed();
    const QPointer<RetailCustomerSearch> self(this);
    const RetailResult<QJsonArray> answer = co_await m_remote(query);
    // An answer to an older query, or one after closing, changes nothing.
    if (!self || m_closed || query != m_lastRemoteQuery) {
        co_return;
    }
    m_searching = false;
    m_remoteOrder.clear();
    m_remoteRows.clear();
    if (!answer.ok()) {
        // An error without a message is stored as an empty string, which still counts as an error
        // and shows the offline note.
        m_remoteError = answer.msg().value_or(QString());
    } else {
        for (const QJsonValue& v : answer.data().value_or(QJsonArray())) {
            const QVariantMap row = v.toObject().toVariantMap();
            const QVariant idValue = row.value(QStringLiteral("id"));
            const QString id = idValue.isNull() ? QString() : idValue.toString();
            if (id.isEmpty()) {
                continue;
            }
            // An id that comes twice keeps its first place in the order, but the row stored last
            // is the one shown.
            if (!m_remoteRows.contains(id)) {
                m_remoteOrder.append(id);
            }
            m_remoteRows.insert(id, row);
        }
    }
    changed();
}

// Matching local rows come first, then the remote rows in the server's order. A contact found in
// both is shown once, as its local row.
QList<QVariantMap> RetailCustomerSearch::shownRows() const
{
    const QString text = m_text.trimmed().toLower();
    QList<QVariantMap> shown;
    QSet<QString> localIds;
    for (const QVariantMap& row : m_localRows) {
        const bool match =
            text.isEmpty() ||
            matchesSearch(text, {row.value(QStringLiteral("name")), row.value(QStringLiteral("mobile")),
                                 nullAsEmpty(row.value(QStringLiteral("supplier_business_name"))),
                                 nullAsEmpty(row.value(QStringLiteral("email")))});
        if (match) {
            shown.append(row);
            // Only the rows that matched are noted, so a local contact that fails the text test
            // can still appear through its remote row.
            localIds.insert(row.value(QStringLiteral("id")).toString());
        }
    }
    // Remote rows get no text test of their own: the server has already chosen them for the query.
    for (const QString& id : m_remoteOrder) {
        if (!localIds.contains(id)) {
            shown.append(m_remoteRows.value(id));
        }
    }
    return shown;
}

QString retail_customer_rows::subtitle(const RetailCustomer& c)
{
    QStringList parts;
    for (const QString& part : {c.otherName(), c.mobile, c.email}) {
        if (!part.isEmpty()) {
            parts << part;
        }
    }
    // A missing limit and a limit of 0 both add nothing to the subtitle.
    if (c.creditLimit && *c.creditLimit > 0) {
        parts << QStringLiteral("limit ") + RetailFmt::money(*c.creditLimit);
    }
    return parts.join(QStringLiteral(" · "));
}

namespace {

// A row of the list that answers a tap.
class PickRow : public QFrame {
public:
    PickRow(QWidget* parent, std::function<void()> onTap) : QFrame(parent), m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // The release must happen inside the row, so pressing and then dragging off it cancels the
        // tap.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && m_onTap) {
            m_onTap();
        }
    }

private:
    std::function<void()> m_onTap;
};

// An empty subtitle or group leaves its widget out. The labels and the pill are children of the
// row, so deleting the row removes them too.
PickRow* customerRow(QWidget* parent, const QString& icon, const QString& title,
                     const QString& subtitle, const QString& group, std::function<void()> onTap)
{
    auto* row = new PickRow(parent, std::move(onTap));
    row->setObjectName(QStringLiteral("customerRow"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(12, 8, 12, 8);
    auto* glyph = new QLabel(icon, row);
    h->addWidget(glyph);
    auto* texts = new QVBoxLayout;
    auto* name = new QLabel(title, row);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    texts->addWidget(name);
    if (!subtitle.isEmpty()) {
        auto* sub = new QLabel(subtitle, row);
        QFont small = sub->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        sub->setFont(small);
        texts->addWidget(sub);
    }
    h->addLayout(texts, 1);
    if (!group.isEmpty()) {
        h->addWidget(new RStatusPill(group, RPillKind::info, row));
    }
    return row;
}

// The picker's whole content: header, search field, offline note, walk-in row and list.
class PickerBody : public QWidget {
public:
    explicit PickerBody(QWidget* context)
        : m_context(context), m_slot(RetailCheckout::instance().slotKey())
    {
        setObjectName(QStringLiteral("retailCustomerPicker"));
        setMaximumSize(520, 560);
        setMinimumWidth(360);
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(16, 16, 16, 16);

        auto* header = new QHBoxLayout;
        auto* title = new QLabel(QStringLiteral("Select Customer"), this);
        QFont tf = title->font();
        tf.setBold(true);
        tf.setPointSizeF(tf.pointSizeF() * 1.2);
        title->setFont(tf);
        header->addWidget(title, 1);
        auto* create = new RButton(QStringLiteral("New customer"), QStringLiteral("person_add"),
                                   RButton::Style{true, false, false}, this);
        QObject::connect(create, &QPushButton::clicked, this, [this] { newCustomer(); });
        header->addWidget(create);
        auto* closeButton = new QToolButton(this);
        closeButton->setObjectName(QStringLiteral("pickerClose"));
        closeButton->setText(QStringLiteral("✕"));
        QObject::connect(closeButton, &QToolButton::clicked, this, [this] { finish(QVariant()); });
        header->addWidget(closeButton);
        v->addLayout(header);

        auto* searchRow = new QHBoxLayout;
        m_field = new QLineEdit(this);
        m_field->setPlaceholderText(QStringLiteral("Search name, phone, email or company…"));
        searchRow->addWidget(m_field, 1);
        m_ring = new Spinner(16, 2, [] { return QColor(Qt::gray); }, this);
        searchRow->addWidget(m_ring);
        v->addLayout(searchRow);

        m_offline = new QWidget(this);
        auto* offlineRow = new QHBoxLayout(m_offline);
        offlineRow->setContentsMargins(0, 0, 0, 0);
        offlineRow->addWidget(new QLabel(QStringLiteral("☁̸"), m_offline));
        auto* offlineNote = new QLabel(
            QStringLiteral("Offline — searching this till only, so a company name may not match."),
            m_offline);
        offlineNote->setWordWrap(true);
        offlineRow->addWidget(offlineNote, 1);
        v->addWidget(m_offline);

        // Placed outside the scrolling list, so neither the search text nor a rebuild removes it.
        v->addWidget(customerRow(this, QStringLiteral("🚶"), RetailCustomer::kWalkInName,
                                 QStringLiteral("No account — cash & carry"), {},
                                 [this] { pick(RetailCustomer::walkIn()); }));
        auto* divider = new QFrame(this);
        divider->setFrameShape(QFrame::HLine);
        v->addWidget(divider);

        auto* scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        m_list = new QWidget(scroll);
        m_listLayout = new QVBoxLayout(m_list);
        m_listLayout->setContentsMargins(0, 0, 0, 0);
        scroll->setWidget(m_list);
        v->addWidget(scroll, 1);

        m_search = new RetailCustomerSearch(this);
        // Connected before load() is started, because load() reports its result only through this
        // callback.
        m_search->setOnChanged([this] { rebuild(); });
        QObject::connect(m_field, &QLineEdit::textChanged, this,
                         [this](const QString& t) { m_search->setText(t); });
        rebuild();
        m_search->load();
        // Focus waits for the next turn of the event loop, when the constructor is done; the field
        // may be gone by then.
        QTimer::singleShot(0, m_field, [field = QPointer<QLineEdit>(m_field)] {
            if (field) {
                field->setFocus();
            }
        });
    }

    // m_search is a child and is deleted only by the base class, after this class's own part is
    // gone. Closing it here keeps it from calling rebuild on a half-destroyed body.
    ~PickerBody() override { m_search->close(); }

private:
    void rebuild()
    {
        m_ring->setVisible(m_search->searching());
        m_offline->setVisible(m_search->remoteError().has_value());
        while (QLayoutItem* item = m_listLayout->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                // The layout item can be deleted at once, but the widget waits for the event loop,
                // so a row whose handler is still running is not destroyed under it.
                w->deleteLater();
            }
            delete item;
        }
        if (m_search->loading()) {
            m_listLayout->addWidget(new Spinner(24, 3, [] { return QColor(Qt::gray); }, m_list), 0,
                                    Qt::AlignHCenter);
        } else {
            const QList<QVariantMap> rows = m_search->shownRows();
            if (rows.isEmpty()) {
                m_listLayout->addWidget(new QLabel(QStringLiteral("No customers match"), m_list), 0,
                                        Qt::AlignHCenter);
            }
            for (const QVariantMap& row : rows) {
                // fromRow understands both local and remote rows. The tap handler captures its own
                // copy of the record, so later changes to the search rows do not affect it.
                const RetailCustomer c = retail_customer::fromRow(row);
                m_listLayout->addWidget(customerRow(
                    m_list, QStringLiteral("👤"),
                    contactDisplayName(c.businessName, c.isCompany, c.name),
                    retail_customer_rows::subtitle(c), c.groupName, [this, c] { pick(c); }));
            }
        }
        // Pushes the rows to the top. This item has no widget, which is one reason the clearing
        // loop above tests for one.
        m_listLayout->addStretch(1);
    }

    QCoro::Task<void> pick(RetailCustomer c)
    {
        // The dialog may be closed while the choice is being written; the write goes on, but there
        // is nothing left to pop.
        const QPointer<PickerBody> self(this);
        const RetailCustomer done = co_await retail_customer::finishPick(c, m_slot);
        if (self) {
            finish(QVariant::fromValue(done));
        }
    }

    QCoro::Task<void> newCustomer()
    {
        // A copy is held across the await, so replacing the shared dialog meanwhile does not
        // disturb the one that is open.
        const CreateCustomerDialog dialog = createCustomerDialog();
        if (!dialog) {
            co_return;
        }
        const QPointer<PickerBody> self(this);
        const std::optional<RetailCustomer> created = co_await dialog(m_context);
        // When no customer was created the picker stays open; a new one takes the same path as a
        // tapped row.
        if (self && created) {
            co_await pick(*created);
        }
    }

    void finish(const QVariant& value)
    {
        // Closed before the pop, so no timer or late answer redraws a dialog that is on its way
        // out.
        m_search->close();
        if (auto* route = ModalRoute::of(this)) {
            route->pop(value);
        }
    }

    // Guarded because the widget may be destroyed while the picker is open; the pointer then reads
    // as null.
    QPointer<QWidget> m_context;
    // The document that opened the picker: the choice is written to it only.
    std::optional<QString> m_slot;
    QLineEdit* m_field = nullptr;
    Spinner* m_ring = nullptr;
    QWidget* m_offline = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
    RetailCustomerSearch* m_search = nullptr;
};

} // namespace

QCoro::Task<std::optional<RetailCustomer>> showRetailCustomerPicker(QWidget* context)
{
    auto* body = new PickerBody(context);
    const QVariant v = co_await showOverlayDialog(context, body, ModalOptions{});
    // The close button pops an invalid value, which becomes "no choice" here, as does anything
    // else that is not a customer.
    if (!v.isValid() || !v.canConvert<RetailCustomer>()) {
        co_return std::nullopt;
    }
    const RetailCustomer chosen = v.value<RetailCustomer>();
    co_return chosen;
}
