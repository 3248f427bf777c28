#pragma once

// The shelf-label wizard: pick the label stock, the design and the items, check the first page,
// then print straight to the label printer, open the PDF or save it. It is the inventory
// module's "labels" page and the drill page a document opens with its lines.

#include "retail/inventory/labels_wizard.h"
#include "retail/print/label_pdf.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QVariantList>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QVBoxLayout;
class LabelDesigner;
class RButton;
class ThemedLabel;

// One page of a stock at `scale` points a millimetre: a white page with a light border and a
// soft shadow, each position either the label of its cell's item (with its outline) or a pale
// grey box when the cell is empty or past the end of the list.
class LabelSheetPreview : public QWidget {
    Q_OBJECT
public:
    LabelSheetPreview(LabelTemplate design, LabelStock stock, QList<std::optional<LabelItem>> cells,
                      double scale, QString businessName, QWidget* parent = nullptr);

    double scale() const { return m_scale; }
    // Position i's box on the page, in points from the page's corner.
    QRectF positionBox(int i) const;
    // The position's drawn label; null for an empty position.
    class LabelPreview* labelAt(int i) const;
    QSize sizeHint() const override;

    static constexpr int kShadow = 6;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    LabelStock m_stock;
    double m_scale;
    QList<class LabelPreview*> m_labels;
};

class LabelsScreen : public QWidget {
    Q_OBJECT
public:
    static inline const QString kStockKey = QStringLiteral("retail_label_stock");
    static inline const QString kDesignKey = QStringLiteral("retail_label_template");

    explicit LabelsScreen(QList<LabelInitialItem> lines = {}, QWidget* parent = nullptr);
    ~LabelsScreen() override;

    const LabelsWizard& wizard() const { return m_w; }

    // Step changes as the chips, the bar and Escape make them.
    void goToStep(int step);
    bool wizardBack();
    // Makes a stock current (a tile of the stock step).
    void chooseStock(const LabelStock& stock);
    // The skip slider's value.
    void setSkip(int skip);

    // The items step: searching (every change of the text), queuing a result, the copies.
    QLineEdit* searchField() const { return m_search; }
    QCoro::Task<void> search(QString text);
    void addItem(const QVariantMap& row, int copies = 1, const QString& batch = {});
    void setCopies(int index, int copies);
    void removeItem(int index);
    void addAllResults();
    QLineEdit* copiesField(qint64 variationId) const { return m_copyFields.value(variationId); }
    QLineEdit* eachField() const { return m_each; }

    // The runs behind "Print labels" (open) and "Download PDF".
    QCoro::Task<void> generate(bool open);
    QCoro::Task<void> chooseLabelPrinter(QString name);
    // "Create a custom size…": the editor's stock becomes current and is stored.
    QCoro::Task<void> editCustomSize();
    // Stores the stock and the design.
    QCoro::Task<void> persist();

    // The loads of the opening; each applies its answer only while the screen is open.
    QCoro::Task<void> restore();
    QCoro::Task<void> loadLabelPrinter();
    QCoro::Task<void> loadInitial(QList<LabelInitialItem> lines);

    // The current step's body (for the preview and print steps: holds a LabelSheetPreview).
    QWidget* body() const { return m_body; }
    // The design step's designer, kept for the wizard's life.
    LabelDesigner* designer() const { return m_designer; }

signals:
    // A search answered and was shown (a stale one is dropped without it).
    void searched();
    // A generation run ended, whatever its outcome.
    void generated();
    // The printer list and the stored choice are in.
    void printersLoaded();
    // The stored stock and design were read.
    void restored();
    // The document's lines were queued.
    void initialLoaded();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void refreshCounts();
    void setBusy(bool busy);
    void toast(const QString& text, bool error);
    bool designUses(LabelFieldType type) const;

    QWidget* header();
    QWidget* wizardBar();
    QWidget* stockStep();
    QWidget* designStep();
    QWidget* itemsStep();
    QWidget* previewStep();
    QWidget* printStep();
    QWidget* sheetPreviewCard();
    QWidget* itemRow(int index);
    QWidget* stockTile(const LabelStock& stock);
    void syncCopyField(int index);
    void releaseFields(qint64 variationId);
    void takeBackPersistentFields();
    void feedDesigner();
    QCoro::Task<void> showWarnings(QList<LabelWarning> warnings, int count);
    QCoro::Task<void> deliver(LabelRenderResult built, bool open);

    LabelsWizard m_w;
    QVBoxLayout* m_layout = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_body = nullptr;
    QWidget* m_bar = nullptr;
    QWidget* m_veil = nullptr;
    QWidget* m_bodyHost = nullptr;
    ThemedLabel* m_totalLabel = nullptr;
    ThemedLabel* m_hintLabel = nullptr;
    RButton* m_next = nullptr;
    QLineEdit* m_search = nullptr;
    QLineEdit* m_each = nullptr;
    QWidget* m_searchSpinner = nullptr;
    QHash<qint64, QLineEdit*> m_copyFields;
    QHash<qint64, QLineEdit*> m_mrpFields;
    QHash<qint64, QLineEdit*> m_batchFields;
    LabelDesigner* m_designer = nullptr;
    // Set while the wizard hands the designer a stock or design of its own.
    bool m_feedingDesigner = false;
    int m_searchRun = 0;
};

namespace labels_screen {

// Opens the wizard as a drill page titled `title` with the labels of a document's lines; shows
// "This document has no items to label." instead when none can be labelled.
void openLabelsForLines(QWidget* context, const QVariantList& lines, const QString& title);

} // namespace labels_screen
