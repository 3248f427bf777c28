#pragma once

// The business's locations (shops, warehouses): the "Inventory Site List" page, the dialog that
// adds or edits one, and the write-through of a saved location into the local table, so the
// screens reading locations locally see the change at once.

#include <QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class KitButton;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace location_list_page {

// The keys of the editor's boxes, in order.
const QStringList& locationKeys();
// A key's cleaned value: the text trimmed; missing and "null" give empty text.
QString _s(const QJsonObject& location, const QString& key);
// The cleaned street, city, province, postal code and country, without the empty ones and "-",
// joined by ", ".
QString locationAddressLine(const QJsonObject& location);
// What a save sends: every box's trimmed text; `location_id` only for a new location and only
// when its box is not blank.
QJsonObject locationSaveBody(const QHash<QString, QString>& boxes, bool isNew);
// Writes the saved location into `business_locations` (an update of the row with its id, else a
// new live row); does nothing without a whole-number `id` and `business_id`; never fails.
QCoro::Task<void> upsertLocalLocation(QJsonObject saved);
// The location editor: none adds a location. Gives the saved location, or none when the dialog
// closed without saving (or the right to change locations was refused).
QCoro::Task<std::optional<QJsonObject>> showLocationEditor(QWidget* context,
                                                           std::optional<QJsonObject> location);

} // namespace location_list_page

// The editor's content.
class _LocationEditor : public QWidget {
    Q_OBJECT
public:
    explicit _LocationEditor(std::optional<QJsonObject> location, QWidget* parent = nullptr);

    QString title() const;
    QList<QWidget*> actions();
    QCoro::Task<void> save();

    QLineEdit* box(const QString& key) const { return m_boxes.value(key); }
    QLabel* errorLabel() const { return m_error; }
    KitButton* saveButton() const { return m_save; }
    bool busy() const { return m_busy; }

private:
    void setBusy(bool busy);
    void showError(const QString& text);

    std::optional<QJsonObject> m_location;
    QHash<QString, QLineEdit*> m_boxes;
    QLabel* m_error = nullptr;
    KitButton* m_save = nullptr;
    KitButton* m_cancel = nullptr;
    bool m_busy = false;
};

class LocationListPage : public QWidget {
    Q_OBJECT
public:
    explicit LocationListPage(QWidget* parent = nullptr);

    bool _loading = true;
    std::optional<QString> _error;
    QJsonArray _locations;

    QCoro::Task<void> _load();
    QCoro::Task<void> _edit(std::optional<QJsonObject> location);
    void build();

    QLabel* countLabel() const { return m_count; }

private:
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_body = nullptr;
    QLabel* m_count = nullptr;
};
