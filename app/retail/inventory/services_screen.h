#pragma once

// The working side of the services page: loading the services and what a service needs (units,
// categories, tax rates), the "New service" / "Edit service" dialog, the create and update
// requests, the one-field quick adds of a unit or a category, and the mirroring of a saved
// service into this till's database so the register can sell it at once.

#include "retail/services/retail_result.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class KitButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

// A typed amount: every "," removed, trimmed, read as a decimal; none when it is no number.
std::optional<double> serviceAmount(const QString& text);
// A number of a service row: its text read as a decimal, 0 when that fails.
double serviceRowNumber(const QJsonValue& v);
// The label of a unit row: `short_name` trimmed, else `actual_name` trimmed.
QString serviceUnitLabel(const QJsonObject& unit);
// A tax rate as the picker shows it: "HST (13.00%)".
QString serviceTaxLabel(const QJsonObject& rate);

// The chosen fields of a service.
struct ServiceFields {
    QString name;
    qint64 unitId = 0;
    qint64 categoryId = 0;
    qint64 taxId = 0;
    double rate = 0;
    double cost = 0;
    QString description;
};
// The bodies of create-product-v2 and update-product/<id>.
QJsonObject serviceCreateBody(const ServiceFields& f);
QJsonObject serviceUpdateBody(const ServiceFields& f);

class _ServicesScreenState : public QObject {
    Q_OBJECT
public:
    explicit _ServicesScreenState(QWidget* page, QObject* parent = nullptr);

    bool loading = true;
    std::optional<QString> error;
    QJsonArray services;
    QJsonArray units;
    QJsonArray categories;
    QJsonArray taxRates;
    // What the search box holds; kept across reloads.
    QString searchText;
    // The last message shown, and whether it was an error.
    QString lastMessage;
    bool lastMessageIsError = false;

    QWidget* page() const { return m_page; }

    QCoro::Task<void> _load();
    // The services that match the search (all of them when it is blank), in list order.
    QList<QJsonObject> _filtered() const;
    QCoro::Task<void> _loadMasterData();
    QCoro::Task<void> _loadUnits();
    QCoro::Task<void> _loadCategories();
    // Runs the service dialog to its end; none: a new service.
    QCoro::Task<void> _edit(std::optional<QJsonObject> existing = std::nullopt);
    QCoro::Task<std::optional<qint64>> _newUnit();
    QCoro::Task<std::optional<qint64>> _newCategory();

    struct QuickAdd {
        std::function<QCoro::Task<RetailResult<QJsonObject>>(QString)> create;
        std::function<QJsonArray()> current;
        std::function<QString(const QJsonObject&)> rowLabel;
        std::function<QCoro::Task<void>()> reload;
        QString title;
        QString label;
        QString hint;
        QWidget* extra = nullptr; // one more control under the field, owned by the dialog
    };
    QCoro::Task<std::optional<qint64>> _quickAdd(QuickAdd ask);

    // The id to start with: `wanted` read as an integer when some row carries it, else the first
    // row satisfying `rule`, else the first row; none without rows.
    static std::optional<qint64> _pick(const QJsonArray& rows, const QJsonValue& wanted,
                                       const std::function<bool(const QJsonObject&)>& rule);
    // True when this till's database has the product after the product download.
    QCoro::Task<bool> _syncToTill(std::optional<qint64> productId);

    void tell(const QString& text, bool isError);

signals:
    void changed();

private:
    QPointer<QWidget> m_page;
};

// The "New service" / "Edit service" dialog. It saves itself; it closes with the saved
// product's id (a new service) once the backend took it.
class _ServiceDialog : public QWidget {
    Q_OBJECT
public:
    _ServiceDialog(_ServicesScreenState* state, std::optional<QJsonObject> existing,
                   std::optional<qint64> unitId, std::optional<qint64> categoryId,
                   std::optional<qint64> taxId, QWidget* parent = nullptr);

    QString title() const;
    QList<QWidget*> actions();
    QCoro::Task<void> save();
    // Fills the pickers again after a quick add, choosing `id` when it is there.
    void refillUnits(std::optional<qint64> id);
    void refillCategories(std::optional<qint64> id);

    QLineEdit* nameField() const { return m_name; }
    QLineEdit* rateField() const { return m_rate; }
    QLineEdit* costField() const { return m_cost; }
    QPlainTextEdit* descriptionField() const { return m_description; }
    QComboBox* unitPicker() const { return m_unit; }
    QComboBox* categoryPicker() const { return m_category; }
    QComboBox* taxPicker() const { return m_tax; }
    KitButton* saveButton() const { return m_save; }
    bool saving() const { return m_saving; }
    std::optional<qint64> unitId() const { return m_unitId; }
    std::optional<qint64> categoryId() const { return m_categoryId; }
    std::optional<qint64> taxId() const { return m_taxId; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setSaving(bool saving);

    QPointer<_ServicesScreenState> m_state;
    std::optional<QJsonObject> m_existing;
    std::optional<qint64> m_unitId;
    std::optional<qint64> m_categoryId;
    std::optional<qint64> m_taxId;
    bool m_saving = false;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_rate = nullptr;
    QLineEdit* m_cost = nullptr;
    QPlainTextEdit* m_description = nullptr;
    QComboBox* m_unit = nullptr;
    QComboBox* m_category = nullptr;
    QComboBox* m_tax = nullptr;
    KitButton* m_save = nullptr;
    KitButton* m_cancel = nullptr;
};

// The one-field quick-add dialog of a unit or a category.
class _QuickAddDialog : public QWidget {
    Q_OBJECT
public:
    _QuickAddDialog(QPointer<_ServicesScreenState> state, _ServicesScreenState::QuickAdd ask,
                    QWidget* parent = nullptr);

    QList<QWidget*> actions();
    QCoro::Task<void> save();

    QLineEdit* field() const { return m_field; }
    KitButton* addButton() const { return m_add; }
    bool busy() const { return m_busy; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setBusy(bool busy);

    QPointer<_ServicesScreenState> m_state;
    _ServicesScreenState::QuickAdd m_spec;
    bool m_busy = false;
    QLineEdit* m_field = nullptr;
    KitButton* m_add = nullptr;
    KitButton* m_cancel = nullptr;
};

// The services page: the title with the count of all services, a search over the name and the
// SKU, "Refresh", "New service", and one card per service with its rate, tax, cost and "Edit".
class ServicesScreen : public QWidget {
    Q_OBJECT
public:
    explicit ServicesScreen(QWidget* parent = nullptr);
    _ServicesScreenState* state() const { return m_state; }
    QLineEdit* searchBox() const { return m_search; }

private:
    void build();
    QWidget* _serviceCard(const QJsonObject& service);

    _ServicesScreenState* m_state = nullptr;
    QWidget* m_body = nullptr;
    QLabel* m_count = nullptr;
    QLineEdit* m_search = nullptr;
};
