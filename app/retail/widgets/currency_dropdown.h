#pragma once

// The currency field of back-office forms: the home currency, the active foreign ones and "Other
// currency…", which opens a searchable list of every currency the books know. A currency picked
// there that is not active yet is turned on for the business first.

#include <QCoroTask>
#include <QJsonArray>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;

class CurrencyDropdown : public QWidget {
    Q_OBJECT
public:
    static inline const QString kOtherValue = QStringLiteral("__other__");
    static inline const QString kOtherLabel = QStringLiteral("Other currency\u2026");

    struct Entry {
        QString value;
        QString label;
        bool operator==(const Entry&) const = default;
    };
    // The entries for a value over the home code and the active codes, and which of them is
    // selected (none for a value that is not active).
    struct Model {
        QList<Entry> entries;
        std::optional<int> selected;
    };
    static Model model(const QString& value, const QString& home, const QStringList& active);
    // The value trimmed and upper-cased; "" when that is the home code.
    static QString normalised(const QString& value, const QString& home);

    CurrencyDropdown(const QString& value, std::function<void(const QString&)> onChanged,
                     bool enabled = true, int width = 160,
                     const std::optional<QString>& label = std::nullopt, QWidget* parent = nullptr);

    void setValue(const QString& value);
    QString value() const { return m_value; }
    QComboBox* box() const { return m_box; }
    // The key the field is built under: "currency-dropdown-" + normalised value + "-" + home.
    QString fieldKey() const;

    // A choice of the entry with `value` (as if picked from the list).
    void choose(const QString& value);

private:
    void rebuild();
    static QCoro::Task<void> loadThenRebuild(QPointer<CurrencyDropdown> self);
    static QCoro::Task<void> pickOther(QPointer<CurrencyDropdown> self);

    QString m_value;
    std::function<void(const QString&)> m_onChanged;
    bool m_enabled;
    QLabel* m_label = nullptr;
    QComboBox* m_box = nullptr;
    bool m_rebuilding = false;
};

// The rows of the picker for a search: every currency whose code, a space and its name, lower-
// cased, contain the trimmed, lower-cased search text; all of them for an empty search.
QJsonArray currencyPickerRows(const QJsonArray& all, const QString& search);
// A row's end mark: "home", "on" for another active currency, "" otherwise.
QString currencyPickerMark(const QJsonObject& currency);

// The searchable list of every currency; the chosen code, or none when cancelled.
QCoro::Task<std::optional<QString>> showCurrencyPicker(QWidget* context);
