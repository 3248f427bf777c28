/*
 * Keeps the favourite menu entries as a list of item keys, turns that list into a menu, and runs
 * the dialog that edits it. One shared object holds the list and signals listeners when it is
 * loaded or replaced. The dialog works on an editor object with its own copy, so the shared list
 * changes only when the dialog is accepted and the editor's result goes to save(). Each click or
 * button changes the editor first, and then both lists are redrawn from it.
 */
#include "retail/nav/qb_favorites.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"

#include "retail/widgets/doc_dialog_parts.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

#include <memory>

QbFavorites& QbFavorites::instance()
{
    // Allocated once and never deleted, so no destructor runs at process exit while other objects
    // may still refer to it.
    static QbFavorites* favorites = new QbFavorites();
    return *favorites;
}

QCoro::Task<void> QbFavorites::load()
{
    if (m_loaded) {
        co_return;
    }
    // An absent value means no favourites; a value of another type is read as none.
    const std::optional<QStringList> stored =
        platform::preferences().getStringList(QString::fromLatin1(kPreference));
    if (stored) {
        m_keys = *stored;
    }
    // Set before the signal, so a listener that calls load() again returns at once instead of
    // reading and signalling anew.
    m_loaded = true;
    emit changed();
}

// Leaves m_loaded alone: a first load() after a save would still read the store and could replace
// the list, which is why the dialog awaits load() before it edits.
QCoro::Task<void> QbFavorites::save(QStringList keys)
{
    m_keys = keys;
    emit changed();
    // A failed write keeps the list in memory for this run.
    co_await platform::preferences().setStringList(QString::fromLatin1(kPreference), keys);
}

QbMenu QbFavorites::menu() const
{
    // Keys are looked up in the current menu tree. When two entries share a key, the later insert
    // replaces the earlier one.
    QHash<QString, QbItem> byKey;
    for (const QbFlatItem& flat : qbAllItems(kQbMenus())) {
        if (const auto key = qbItemKey(flat.item)) {
            byKey.insert(*key, flat.item);
        }
    }
    QbMenu menu;
    menu.label = QStringLiteral("Favorites");
    menu.mnemonic = QLatin1Char('t');
    // Walking m_keys rather than the hash keeps the user's order. A key with no entry in the tree
    // is skipped here but stays in m_keys.
    for (const QString& key : m_keys) {
        const auto it = byKey.constFind(key);
        if (it != byKey.constEnd()) {
            menu.items.append(*it);
        }
    }
    if (!menu.items.isEmpty()) {
        menu.items.append(qbSeparator());
    }
    menu.items.append(qbCustomizeFavoritesItem());
    return menu;
}

void QbFavorites::resetForTests()
{
    m_keys.clear();
    m_loaded = false;
}

QbFavoritesEditor::QbFavoritesEditor(const QStringList& stored, const QList<QbFlatItem>& all)
    : m_all(all)
{
    for (const QbFlatItem& flat : m_all) {
        if (const auto key = qbItemKey(flat.item)) {
            m_pathOf.insert(*key, flat.path);
        }
    }
    // Unknown and repeated keys are dropped, so accepting the dialog also removes them from the
    // stored list. With A and B known, a stored A, X, B, A becomes A, B.
    for (const QString& key : stored) {
        if (m_pathOf.contains(key) && !m_chosen.contains(key)) {
            m_chosen.append(key);
        }
    }
}

QList<int> QbFavoritesEditor::available(const QString& search) const
{
    const QString needle = search.trimmed().toLower();
    QList<int> out;
    for (int i = 0; i < m_all.size(); ++i) {
        const auto key = qbItemKey(m_all.at(i).item);
        // The test is by key, not by position, so choosing an entry that sits in two menus hides
        // both of its paths.
        if (!key || m_chosen.contains(*key)) {
            continue;
        }
        if (!needle.isEmpty() && !m_all.at(i).path.toLower().contains(needle)) {
            continue;
        }
        // Collects positions in m_all, not rows of the filtered result: if only entries 3 and 7
        // match, the answer is 3, 7. selectAvailable() and addNow() expect these positions.
        out.append(i);
    }
    return out;
}

void QbFavoritesEditor::selectAvailable(int index)
{
    // An index out of range keeps the earlier selection, so a set m_selAvailable can be used on
    // m_all without another check.
    if (index >= 0 && index < m_all.size()) {
        m_selAvailable = index;
    }
}

void QbFavoritesEditor::selectChosen(int position)
{
    if (position >= 0 && position < m_chosen.size()) {
        m_selChosen = position;
    }
}

bool QbFavoritesEditor::canAdd() const
{
    if (!m_selAvailable) {
        return false;
    }
    // The selected entry may have been chosen meanwhile, through addNow() or through another entry
    // with the same key, so the key is checked again.
    const auto key = qbItemKey(m_all.at(*m_selAvailable).item);
    return key && !m_chosen.contains(*key);
}

void QbFavoritesEditor::add()
{
    if (canAdd()) {
        m_chosen.append(*qbItemKey(m_all.at(*m_selAvailable).item));
    }
    // Cleared even when nothing was added, so every add() ends without a selection on the left.
    m_selAvailable.reset();
}

void QbFavoritesEditor::addNow(int index)
{
    if (index < 0 || index >= m_all.size()) {
        return;
    }
    const auto key = qbItemKey(m_all.at(index).item);
    if (key && !m_chosen.contains(*key)) {
        m_chosen.append(*key);
    }
    // Only a selection of this same entry is dropped; another selected entry stays selected.
    if (m_selAvailable == index) {
        m_selAvailable.reset();
    }
}

void QbFavoritesEditor::remove()
{
    if (m_selChosen) {
        m_chosen.removeAt(*m_selChosen);
    }
    // The position would now name the following key or lie past the end, so it is cleared; a
    // second removal needs a new selection.
    m_selChosen.reset();
}

void QbFavoritesEditor::moveUp()
{
    if (canMoveUp()) {
        // The selection moves with the key, so repeated presses carry the same entry on. With A,
        // B, C and position 2 selected, the list becomes A, C, B and the selection 1. canMoveUp()
        // rules out position 0.
        m_chosen.swapItemsAt(*m_selChosen, *m_selChosen - 1);
        m_selChosen = *m_selChosen - 1;
    }
}

void QbFavoritesEditor::moveDown()
{
    // canMoveDown() is false on the last position, so the swap partner one further on exists.
    if (canMoveDown()) {
        m_chosen.swapItemsAt(*m_selChosen, *m_selChosen + 1);
        m_selChosen = *m_selChosen + 1;
    }
}

namespace {

constexpr int kDialogWidth = 760;
constexpr int kListHeight = 340;

QLabel* caption(const QString& text)
{
    auto* label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("font-size:11px;font-weight:700;letter-spacing:1px;"));
    return label;
}

// The three columns of the dialog over one editor; every change redraws both lists.
class CustomizeFavoritesBody : public QWidget {
public:
    explicit CustomizeFavoritesBody(QbFavoritesEditor* editor) : m_editor(editor)
    {
        setObjectName(QStringLiteral("customize-favorites"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);

        auto* left = new QVBoxLayout;
        left->addWidget(caption(QStringLiteral("AVAILABLE MENU ITEMS")));
        m_search = new QLineEdit;
        m_search->setObjectName(QStringLiteral("favorites-search"));
        m_search->setPlaceholderText(QStringLiteral("Search…"));
        m_search->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                            QLineEdit::LeadingPosition);
        left->addWidget(m_search);
        m_available = new QListWidget;
        m_available->setObjectName(QStringLiteral("favorites-available"));
        m_available->setFixedHeight(kListHeight);
        left->addWidget(m_available);
        row->addLayout(left, 1);

        auto* middle = new QVBoxLayout;
        middle->addStretch(1);
        m_add = new QPushButton(QStringLiteral("Add >"));
        m_remove = new QPushButton(QStringLiteral("< Remove"));
        middle->addWidget(m_add);
        middle->addWidget(m_remove);
        middle->addStretch(1);
        row->addLayout(middle);

        auto* right = new QVBoxLayout;
        right->addWidget(caption(QStringLiteral("CHOSEN MENU ITEMS")));
        m_chosen = new QListWidget;
        m_chosen->setObjectName(QStringLiteral("favorites-chosen"));
        m_chosen->setFixedHeight(kListHeight);
        right->addWidget(m_chosen);
        auto* moves = new QHBoxLayout;
        m_up = new QPushButton(QStringLiteral("Move Up"));
        m_down = new QPushButton(QStringLiteral("Move Down"));
        moves->addWidget(m_up);
        moves->addWidget(m_down);
        right->addLayout(moves);
        row->addLayout(right, 1);

        connect(m_search, &QLineEdit::textChanged, this, [this] { redraw(); });
        connect(m_available, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
            // The index is read before redraw(), which clears the list and deletes this item.
            m_editor->selectAvailable(item->data(Qt::UserRole).toInt());
            redraw();
        });
        // The desktop's long press: a double click adds the entry at once.
        connect(m_available, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
            m_editor->addNow(item->data(Qt::UserRole).toInt());
            redraw();
        });
        connect(m_chosen, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
            // The right list shows every chosen key in order, so its row is the editor's position
            // and needs no stored index.
            m_editor->selectChosen(m_chosen->row(item));
            redraw();
        });
        connect(m_add, &QPushButton::clicked, this, [this] { m_editor->add(); redraw(); });
        connect(m_remove, &QPushButton::clicked, this, [this] { m_editor->remove(); redraw(); });
        connect(m_up, &QPushButton::clicked, this, [this] { m_editor->moveUp(); redraw(); });
        connect(m_down, &QPushButton::clicked, this, [this] { m_editor->moveDown(); redraw(); });
        // Fills both lists and sets the buttons' first enabled state; the editor must already be
        // complete when it is passed in.
        redraw();
    }

private:
    void redraw()
    {
        // Clearing, refilling and setting the current row would make the lists emit selection
        // signals while they are half built; both stay silent until this function returns.
        const QSignalBlocker blockAvailable(m_available);
        const QSignalBlocker blockChosen(m_chosen);
        m_available->clear();
        for (int index : m_editor->available(m_search->text())) {
            auto* item = new QListWidgetItem(m_editor->all().at(index).path, m_available);
            // Rows shift with the search text, so each item carries its position in all() for the
            // click handlers.
            item->setData(Qt::UserRole, index);
            if (m_editor->selectedAvailable() == index) {
                m_available->setCurrentItem(item);
            }
        }
        m_chosen->clear();
        const QStringList chosen = m_editor->chosen();
        for (int i = 0; i < chosen.size(); ++i) {
            // Constructing the item with its list adds it there and gives the list ownership.
            new QListWidgetItem(m_editor->pathOf(chosen.at(i)), m_chosen);
        }
        if (const auto sel = m_editor->selectedChosen()) {
            m_chosen->setCurrentRow(*sel);
        }
        m_add->setEnabled(m_editor->canAdd());
        m_remove->setEnabled(m_editor->canRemove());
        m_up->setEnabled(m_editor->canMoveUp());
        m_down->setEnabled(m_editor->canMoveDown());
    }

    QbFavoritesEditor* m_editor;
    QLineEdit* m_search = nullptr;
    QListWidget* m_available = nullptr;
    QListWidget* m_chosen = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_up = nullptr;
    QPushButton* m_down = nullptr;
};

} // namespace

QCoro::Task<void> showCustomizeFavorites(QWidget* context)
{
    // The widget can be destroyed while the coroutine is suspended; the guarded pointer turns null
    // then, and the dialog is not opened.
    QPointer<QWidget> caller(context);
    co_await QbFavorites::instance().load();
    if (!caller) {
        co_return;
    }
    // The body holds only a raw pointer to the editor. This shared pointer lives in the coroutine
    // frame, keeps the editor alive while the dialog is awaited, and lets the result be read
    // afterwards.
    auto editor = std::make_shared<QbFavoritesEditor>(QbFavorites::instance().keys());
    auto* body = new CustomizeFavoritesBody(editor.get());
    QPointer<QWidget> bodyAlive(body);
    auto* title = docdialog::titleBlock(QStringLiteral("Customize Your Menus"), QString());
    const std::function<void()> submit = [bodyAlive] { docdialog::close(bodyAlive, true); };
    QWidget* where = caller.data();
    const QVariant answer = co_await docdialog::show(where, title, body, submit, kDialogWidth);
    // An answer that does not convert to true, such as an empty variant, leaves the shared list
    // and the preference untouched.
    if (answer.toBool()) {
        const QStringList chosen = editor->chosen();
        co_await QbFavorites::instance().save(chosen);
    }
}
