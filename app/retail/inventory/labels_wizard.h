#pragma once

// What the shelf-label wizard decides, without a display: the queue and its counts, the pages a
// run fills, the texts of each step, the catalogue statements it runs, and the folding of a
// document's lines into labels. `LabelsScreen` renders this state and forwards input to it.

#include "database_helper/db_result.h"
#include "retail/print/document_printer.h"
#include "retail/print/label_model.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariantList>

#include <optional>

// One document line folded for labels: the labels of one variation.
struct LabelInitialItem {
    QString batch;
    int copies = 0;
    qint64 variationId = 0;

    bool operator==(const LabelInitialItem&) const = default;
};

namespace labels_screen {

inline const QString kNothingToLabel = QStringLiteral("This document has no items to label.");

// One record per variation in order of first appearance: the copies are the quantities, each
// rounded up, summed and held at 9999; the batch is the lot of the first line, emptied for good
// by a later line of another lot. Entries that are not maps, lines without a variation id and
// lines of no quantity are left out.
QList<LabelInitialItem> labelItemsForLines(const QVariantList& lines);

// "1 line(s) of the bill are not in this computer's catalogue yet — …".
QString notInCatalogueText(int count);

} // namespace labels_screen

// One statement for the local database with its bound values.
struct LabelQuery {
    QString sql;
    QVariantList args;
};

// The catalogue search of the items step over name, variation, SKUs, category and brand of the
// business's live, active variations, the closer name and SKU matches first; none for a text of
// fewer than two characters.
std::optional<LabelQuery> labelSearchQuery(const QString& text, qint64 businessId);
// The catalogue rows of these variations, in statements of at most `perStatement` ids each.
QList<LabelQuery> labelRowsQueries(const QList<qint64>& variationIds, int perStatement = 500);

class LabelsWizard {
public:
    enum Step { stockStep = 0, designStep, itemsStep, previewStep, printStep };
    static constexpr int kSteps = 5;
    static constexpr int kMaxSearchRows = 200;

    // Starts on the stock step with the default stock and the built-in retail price design.
    LabelsWizard();

    int step = stockStep;
    LabelStock stock = LabelStock::defaultStock();
    LabelTemplate design;
    int selectedField = -1;
    QList<LabelItem> items;
    DbRows results;
    bool searching = false;
    int skip = 0;
    bool busy = false;
    QString printerName;
    QList<SystemPrinter> printers;
    QString businessName;
    QList<QJsonObject> savedDesigns;

    // "Stock", "Design", "Items", "Preview", "Print".
    static QString stepName(int step);

    // Choices the user made: a restore that answers later leaves them as they are.
    void chooseStock(const LabelStock& chosen);
    void chooseDesign(const LabelTemplate& chosen);
    // Takes the stored stock and design, each unless the user chose one meanwhile.
    void restore(const std::optional<LabelStock>& stored,
                 const std::optional<LabelTemplate>& design);
    bool stockChosen() const { return m_stockChosen; }
    bool designChosen() const { return m_designChosen; }

    // The Escape step: clears a design field selection, else goes one step back; false on the
    // first step.
    bool back();

    // Queues a catalogue row (or adds to its variation's copies); the index of its item, or -1
    // for a row without a usable var_id. Clears the results either way.
    int addItem(const QVariantMap& row, int copies = 1, const QString& batch = {});
    // Copies held within 0..9999.
    void setCopies(int index, int copies);
    void removeItem(int index);

    // The sum of the queued copies.
    int totalLabels() const;
    // The skip held within the page: 0 on a roll.
    int skipInEffect() const;
    // Every label in queue order, each item repeated by its copies.
    QList<LabelItem> labelSequence() const;
    // The first page: the skipped positions empty, then the labels, one page's worth at most.
    QList<std::optional<LabelItem>> firstPageSlots() const;
    // The sheets the preview counts (1..9999), and the pages the print step totals (0 for none).
    int previewPages() const;
    int printPages() const;
    // The items a run prints: those of at least one copy, in queue order.
    QList<LabelItem> itemsToPrint() const;
    // Why a run may not start: no labels, or a layout bigger than its page; none when it may.
    std::optional<QString> refusal() const;

    // The texts of the frame and the steps.
    QString stockSummary() const;
    QString totalText() const;
    QString hint() const;
    QString nextLabel() const;
    bool nextEnabled() const;
    QString previewTitle() const;
    QString previewCount() const;
    bool showsSkip() const;
    QString skipText() const;
    QString sheetPreviewTitle() const;
    QString printAdvice() const;
    QString printerHint() const;
    QString printTotal() const;

    // The "Each" box: its number, 1 when empty, held within 1..9999.
    static int eachCopies(const QString& text);
    // The outcome lines of a run of `count` labels.
    static QString sentText(int count, const QString& printer);
    static QString readyText(int count);
    static QString savedText(int count);
    static QString warningsTitle(int count, int warnings);

private:
    bool m_stockChosen = false;
    bool m_designChosen = false;
};
