#pragma once

// The type-ahead with which a form chooses one ledger account: at rest it shows the chosen
// account as code · name; focused, it lists the accounts its owner's loader hands it, narrowing
// as the user types. The owner hears of a pick through `onPicked` and draws the field again with
// the new value and label.

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class RWideAutocomplete;

// The field's rules without a display.
namespace account_search {

// At most this many rows are listed.
inline constexpr int kMaxRows = 80;

// The row's `gl_code` as trimmed text; missing, null or the text "null" give "".
QString _code(const QJsonObject& row);
// code · name, or the trimmed name alone when there is no code.
QString _labelOf(const QJsonObject& row);
// Whether the field's text is a search: not blank and not the label (trimmed, any case).
bool _searching(const QString& text, const QString& label);
// Whether `value` names an account (not null, undefined or blank text).
bool hasValue(const QJsonValue& value);
// The list for `text`: empty when the text is the label and the account was just picked; else
// the chosen account first when the text is the label, then the loader's rows in order that
// match (every row when the text is the label), at most kMaxRows in all.
QList<QJsonObject> options(const QString& text, const QString& label, const QJsonValue& value,
                           bool justPicked, const QJsonArray& rows);

} // namespace account_search

class AccountSearchField : public QWidget {
    Q_OBJECT
public:
    using LoadRows = std::function<QCoro::Task<QJsonArray>()>;
    using OnPicked = std::function<void(qint64 id, const QJsonObject& row)>;

    struct Params {
        LoadRows loadRows;            // the accounts to offer; read on every focus and change
        QJsonValue value;             // the chosen account's id (integer or text); null: none
        QString label;                // what the field shows for it
        std::optional<QString> hint;  // placeholder of the empty field
        OnPicked onPicked;
        std::function<void()> onCleared = {}; // none: the field cannot be emptied
        bool autofocus = false;
    };

    explicit AccountSearchField(Params params, QWidget* parent = nullptr);
    ~AccountSearchField() override;

    // New parameters from the owner (the owner draws the field again after a pick or a clear).
    void setParams(Params params);
    // The usual redraw: the same parameters with a new value and label.
    void setChoice(QJsonValue value, QString label);
    const Params& params() const { return m_params; }

    QLineEdit* field() const { return m_field; }
    RWideAutocomplete* autocomplete() const { return m_auto; }
    const QJsonArray& rows() const { return m_rows; }
    int generation() const { return m_generation; }
    bool justPicked() const { return m_justPicked; }

    // Picks `row` as a mouse press, Enter or Tab on it does.
    void _pick(const QJsonObject& row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<void> readRows();
    void bump();
    void _onFocus(bool gained);
    void showLabelStart();

    Params m_params;
    QJsonArray m_rows;
    int m_generation = 0;
    bool m_justPicked = false;
    bool m_loaded = false;
    QLineEdit* m_field = nullptr;
    RWideAutocomplete* m_auto = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
