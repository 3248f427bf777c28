#pragma once

// The name box of the classic forms (payee, vendor, customer, "RECEIVED FROM"): it searches the
// till's own copy of the contacts as the user types, offers at most 60 names, adds a new name of
// the right type without leaving the form, shows the chosen party's balance with a link to edit
// it, and hands every choice to its form as a PickedContact. The form owns the chosen contact and
// hands it back with setContact; the field keeps an echo of its last pick until then.

#include "retail/accounting/qb_forms/picked_contact.h"
#include "retail/services/search_match.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class RWideAutocomplete;

// The field's rules without a display.
namespace contact_search {

inline constexpr int kMaxOptions = 60;
inline constexpr int kMaxRows = 20000;

// The new-name entry ({"__new": true}).
QJsonObject newNameOption();
bool isNewNameOption(const QJsonObject& option);

// "New name…", "New customer…" or "New supplier…".
QString newNameText(bool customers, bool anyName);
// "Search customer…" or "Search supplier…".
QString hintFor(bool customers);
// "Edit customer" or "Edit vendor".
QString editLinkText(bool customers);
// The contact types offered.
QStringList typesFor(bool customers, bool anyName);
// A read of `columns` of the contacts of `types` (the callers' constants) that are not deleted
// and not inactive, by name, at most kMaxRows.
QString activeContactsSql(const QString& columns, const QStringList& types);
// The one local read of the offered names: every column of `contacts` of those types, not
// deleted, not inactive, by name, at most kMaxRows. Holds no user text.
QString loadSql(bool customers, bool anyName);
// The text beside a row's title: "Employee", "Other name", else the business name when the
// title is the person's name, else the person's name.
QString secondaryOf(const QJsonObject& row);

// One offered row with its search text made once.
struct OfferedRow {
    QJsonObject row;
    QString idText;
    SearchHaystack haystack;
};
OfferedRow offeredRow(const QJsonObject& row);
QList<OfferedRow> offeredRows(const QList<QJsonObject>& rows);

// The option list for the field's `text` with `current` the current contact: the chosen row first
// when the text is its name (trimmed, any case; the query then counts as empty), then the rows
// that match in order, at most kMaxOptions in all; the new-name entry last when the query is not
// empty or the text is the chosen name, else first.
QList<QJsonObject> options(const QString& text, const std::optional<PickedContact>& current,
                           const QList<OfferedRow>& rows);

} // namespace contact_search

class ContactSearchField : public QWidget {
    Q_OBJECT
public:
    using OnPicked = std::function<void(const PickedContact&)>;
    // Runs the local read (the statement) and answers its rows.
    using LoadRows = std::function<QCoro::Task<QList<QJsonObject>>(QString sql)>;

    struct Params {
        std::optional<PickedContact> contact;
        OnPicked onPicked;
        std::function<void()> onCleared = {}; // none: a chosen name cannot be removed
        bool customers = false;
        bool anyName = false;
        bool showBalance = false;
        bool enabled = true;
    };

    explicit ContactSearchField(Params params, QWidget* parent = nullptr);
    ~ContactSearchField() override;

    // The form's contact changed (or was handed back after a pick).
    void setContact(std::optional<PickedContact> contact);
    void setInputEnabled(bool enabled);

    // The local choice when there is one, else the form's contact.
    std::optional<PickedContact> current() const;
    const std::optional<PickedContact>& localChoice() const { return m_local; }
    const Params& params() const { return m_params; }
    QLineEdit* field() const { return m_field; }
    RWideAutocomplete* autocomplete() const { return m_auto; }
    const QList<contact_search::OfferedRow>& rows() const { return m_rows; }
    QPushButton* editLink() const { return m_editLink; }

    QCoro::Task<void> _load();
    QCoro::Task<void> _pick(QJsonObject option);
    void _onFocus(bool gained);
    QCoro::Task<void> _editChosen();

    // Where the rows come from (the local database unless a test gives its own).
    static void setRowSourceForTest(LoadRows load);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setText(const QString& text);
    void refreshUnder();
    void focusNext();

    Params m_params;
    std::optional<PickedContact> m_local;
    bool m_adding = false; // a new name is being asked for
    QList<contact_search::OfferedRow> m_rows;
    int m_revision = 0;
    QLineEdit* m_field = nullptr;
    RWideAutocomplete* m_auto = nullptr;
    QWidget* m_under = nullptr;
    QPushButton* m_editLink = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
