#pragma once

// The design step of the shelf-label wizard: one label of the current stock drawn at scale with
// the design's fields over it (tap to select, drag to move, corner to resize), the field kinds to
// add, the built-in designs to start from, the business's saved designs on the books, and the
// properties of the selected field.
//
// The wizard keeps one designer for its life and shows it on its second step; the designer
// holds the current design, the selection and the saved list, and takes the current stock from
// the wizard. Nothing here writes preferences: the wizard persists the stock and design when it
// hears `savedDesignUsed`.

#include "retail/print/label_model.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class LayoutCanvas;
class QLabel;
class QVBoxLayout;

// The label the canvas draws while designing.
LabelItem labelDesignSample();

// A new field of `type` as "Add a field" makes it.
LabelField newLabelField(LabelFieldType type);

// A field moved by (dx, dy) or resized by (dw, dh), in fractions of the safe area: held inside
// the safe area, and at least 5 % of it wide and high when resized.
LabelField movedLabelField(const LabelField& field, double dx, double dy);
LabelField resizedLabelField(const LabelField& field, double dw, double dh);

// What the canvas writes over a field's box: for a custom text left blank, its prefix followed
// by its text, or by "Custom text" when it has none; nothing for any other field.
std::optional<QString> labelOverlayText(const LabelField& field);

// A saved design record read against the current stock and design: the record's `stock` and
// `template` objects where they are objects, the current ones otherwise; none when the record
// cannot be read.
struct SavedLabelDesign {
    LabelStock stock;
    LabelTemplate design;
};
std::optional<SavedLabelDesign> readSavedLabelDesign(const QJsonObject& record,
                                                     const LabelStock& currentStock,
                                                     const LabelTemplate& currentDesign);

class LabelDesigner final : public QWidget {
    Q_OBJECT
public:
    explicit LabelDesigner(LabelStock stock, LabelTemplate design, QWidget* parent = nullptr);
    ~LabelDesigner() override;

    const LabelStock& stock() const { return m_stock; }
    const LabelTemplate& design() const { return m_design; }
    // The selected field's index; -1 when none.
    int selectedField() const;
    const QList<QJsonObject>& savedDesigns() const { return m_saved; }

    // The wizard's stock and design (a stock chosen or made on the stock step, a restored
    // design). Setting the design clears the selection.
    void setStock(const LabelStock& stock);
    void setDesign(const LabelTemplate& design);
    // "Your Store" is drawn while it is empty.
    void setBusinessName(const QString& name);

    // Whether any field of the design has that kind (the items step asks about MRP and batch).
    bool designUses(LabelFieldType type) const;
    // The wizard's Escape: clears a selection; false when there was none.
    bool clearSelection();

    // The designer's actions, also reached from its buttons.
    void addField(LabelFieldType type);
    void startFrom(const LabelTemplate& builtIn);
    void selectField(int index);
    // Replaces the selected field (a property edit); nothing without a selection.
    void replaceSelected(const LabelField& field);
    void removeSelected();
    void setShowBorder(bool on);
    // Refreshes the saved designs from the books; a failure keeps the list and says nothing.
    QCoro::Task<void> loadSaved();
    // Asks a name and sends the design with the current stock; the right to change the shared
    // designs is asked first and nothing is sent without it.
    QCoro::Task<void> saveDesign();
    // Takes the record's stock and design, then emits savedDesignUsed.
    void useDesign(const QJsonObject& record);
    // Asks, checks the right, sends the delete and reloads the list.
    QCoro::Task<void> deleteDesign(QJsonObject record);

    LayoutCanvas* canvas() const { return m_canvas; }

signals:
    // The design or the selection changed (the wizard bar counts the fields).
    void designChanged();
    // A saved design replaced the stock and the design: the wizard stores both.
    void savedDesignUsed();

private:
    void build();
    void renderCanvas();
    void renderProperties();
    void renderSaved();
    void changeDesign(LabelTemplate design, bool rebuildProperties);

    LabelStock m_stock;
    LabelTemplate m_design;
    int m_selected = -1;
    QList<QJsonObject> m_saved;
    QString m_businessName;

    LayoutCanvas* m_canvas = nullptr;
    QLabel* m_padding = nullptr;
    QVBoxLayout* m_properties = nullptr;
    QVBoxLayout* m_savedRows = nullptr;
    QLabel* m_fontCaption = nullptr;
};
