#pragma once

// The catalogue's new-product editor: a single item, an item with variations or a group, typed
// into a ProductDraft and created on the books backend; also opened as a copy of a product.

#include "retail/inventory/product_draft.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class KitButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace product_editor_dialog {

// Where a search text typed before "new product" goes: six or more digits alone are a code.
bool seedIsSku(const QString& seedName);
// A stored number as field text: "" for 0 or unreadable, two decimals for a whole number below
// 1,000,000,000, else the shortest text that reads back (a whole one keeps ".0").
QString _seedNumber(const QJsonValue& value);
// The integer "id" of the first map entry that has one.
std::optional<qint64> _firstId(const QJsonArray& list);
// The first non-blank of "name", "actual_name", "label"; "Untitled" when all are blank.
QString _label(const QJsonObject& entry);
// "No units, categories set up yet — …" for the lists that came back empty; none when all have
// entries.
std::optional<QString> missingListsNotice(const QJsonArray& units, const QJsonArray& categories,
                                          const QJsonArray& taxRates);
// The margin line under the prices; none while the selling price is not above 0.
struct MarginLine {
    QString text;
    bool red = false;
};
std::optional<MarginLine> marginLine(const ProductDraft& draft);
// The create-product-v2 body of the draft: only the chosen type's fields; a blank SKU, an alert
// or reorder quantity not above 0 and a lead time that is not a whole number of 0 or more are
// left out.
QJsonObject createProductBody(const ProductDraft& draft);

// Asks the catalogue edit right, then opens the editor (seeded from `copyFrom` when given); true
// when a product was added and the local catalogue has pulled it.
QCoro::Task<bool> showNewProductDialog(QWidget* context, QString seedName = {},
                                       std::optional<QVariantMap> copyFrom = std::nullopt);

} // namespace product_editor_dialog

// The editor's body (its state lives here too); the dialog frame holds its two buttons.
class _ProductEditor : public QWidget {
    Q_OBJECT
public:
    _ProductEditor(QString seedName, std::optional<QVariantMap> copyFrom,
                   QWidget* parent = nullptr);
    ~_ProductEditor() override;

    const ProductDraft& draft() const { return m_draft; }
    std::optional<QString> notice() const { return m_notice; }
    bool loading() const { return m_loading; }
    bool saving() const { return m_saving; }
    KitButton* cancelButton() const { return m_cancel; }
    KitButton* addButton() const { return m_add; }

    QCoro::Task<void> _load();
    QCoro::Task<void> _save();
    QCoro::Task<void> _pickGroupPart();

private:
    void _seedFromCopy(const QVariantMap& copy);
    void _reseedVariationSkus();
    void _form();
    QComboBox* _picker(const QString& objectName, const QJsonArray& list,
                       std::optional<qint64> current, std::function<void(qint64)> onChoice);
    void _rebuildVariationRows();
    void _showVariationRows();
    void _showGroupParts();
    QWidget* _groupPartRow(int index);
    void _refresh();
    void _setType(const QString& type);

    ProductDraft m_draft;
    QString m_seedName;
    std::optional<QVariantMap> m_copyFrom;
    QJsonArray m_units;
    QJsonArray m_categories;
    QJsonArray m_taxRates;
    QJsonArray m_groups;
    QList<QJsonObject> m_pickable; // the group parts one may add, loaded when first needed
    bool m_loading = true;
    bool m_saving = false;
    std::optional<QString> m_notice;

    QVBoxLayout* m_column = nullptr;
    QProgressBar* m_spinner = nullptr;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_noticeLabel = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_sku = nullptr;
    QWidget* m_prices = nullptr;
    QLabel* m_margin = nullptr;
    QPushButton* m_typeSingle = nullptr;
    QPushButton* m_typeVariable = nullptr;
    QPushButton* m_typeCombo = nullptr;
    QWidget* m_variationEditor = nullptr;
    QWidget* m_rowsHost = nullptr;
    QWidget* m_groupEditor = nullptr;
    QWidget* m_partsHost = nullptr;
    QList<QLineEdit*> m_rowSkus;
    KitButton* m_cancel = nullptr;
    KitButton* m_add = nullptr;
};

// The list a group's part is picked from: a search over the pickable variations, those already
// in the group left out; closes with the chosen variation map, or with nothing.
class _PartPicker : public QWidget {
    Q_OBJECT
public:
    _PartPicker(QList<QJsonObject> variations, QSet<qint64> taken, QWidget* parent = nullptr);

    // The variations the search shows now.
    QList<QJsonObject> shown() const;
    QLineEdit* search() const { return m_search; }

private:
    void build();

    QList<QJsonObject> m_variations;
    QSet<qint64> m_taken;
    QLineEdit* m_search = nullptr;
    QVBoxLayout* m_list = nullptr;
    QWidget* m_listHost = nullptr;
};
