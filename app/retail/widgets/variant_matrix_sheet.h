#pragma once

#include "retail/inventory/size_order.h"
#include "retail/widgets/variant_matrix.h"

#include <QCoroTask>
#include <QHash>
#include <QPointer>
#include <QVariantList>
#include <QWidget>

#include <optional>

class ModalScaffold;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class RButton;

// The parameters of one grid entry, fixed while it is open.
struct VariantMatrixSheet {
    QString title;
    bool withCost = false;               // the purchase mode: costs per colour and a value total
    std::optional<qint64> locationId;    // whose on-hand figures are shown; none shows none
};

// A style entered as a colour × size grid. Completes with none when closed without adding, or
// with one line per cell holding a quantity (product_id, variation_id, quantity,
// purchase_price in the purchase mode, product_name, variation_name, sub_sku).
QCoro::Task<std::optional<QVariantList>> pickFromMatrix(QWidget* context,
                                                        std::optional<qint64> locationId,
                                                        bool withCost, QString title);

// The sheet's frame and content, ready for a modal (also what the gallery draws).
ModalScaffold* buildVariantMatrixSheet(const VariantMatrixSheet& sheet);

// The sheet's working state: the search view, the grid view and the footer.
class VariantMatrixSheetState : public QWidget {
    Q_OBJECT
public:
    explicit VariantMatrixSheetState(VariantMatrixSheet sheet, QWidget* parent = nullptr);
    ~VariantMatrixSheetState() override;

    const VariantMatrixSheet& sheet() const { return m_sheet; }
    void setScaffold(ModalScaffold* scaffold);
    QWidget* footer() const { return m_footer; }

    // The style shown, or none in the search view.
    const std::optional<VariantMatrix>& matrix() const { return m_matrix; }
    const QHash<QString, double>& quantities() const { return m_quantities; }
    const size_order::SizeRanks& sizeRanks() const { return m_sizeRanks; }
    bool busy() const { return m_busy; }
    QString subtitle() const;
    QString footerText() const;

    // The parts a user works with.
    QLineEdit* searchField() const { return m_search; }
    QList<QPushButton*> resultButtons() const;
    QLabel* emptyPanel() const { return m_empty; }
    QPushButton* changeStyleButton() const { return m_changeStyle; }
    QLineEdit* costForAllField() const { return m_costForAll; }
    QLabel* singleAxisNote() const { return m_singleAxis; }
    QLineEdit* cellField(const QString& colour, const QString& size) const;
    QLabel* rowTotalLabel(const QString& colour) const;
    QLineEdit* costField(const QString& colour) const;
    QPushButton* colourButton(const QString& colour) const;
    QPushButton* sizeButton(const QString& size) const;
    RButton* addButton() const { return m_add; }
    RButton* cancelButton() const { return m_cancel; }

    int lineCount() const;
    double totalUnits() const;
    double totalValue() const;
    QVariantList buildLines() const;

    // Shows a style (as a tapped result does) and returns to the search view.
    void loadStyle(qint64 productId, const QString& name);
    // Shows a style already built, as a finished load does (starting from an empty grid).
    void showStyle(VariantMatrix matrix);
    void showSearchView();

protected:
    void showEvent(QShowEvent* event) override;

private:
    static QCoro::Task<void> loadSizeRanks(QPointer<VariantMatrixSheetState> self);
    static QCoro::Task<void> runSearch(QPointer<VariantMatrixSheetState> self, QString text,
                                       int seq);
    static QCoro::Task<void> runLoad(QPointer<VariantMatrixSheetState> self, qint64 productId,
                                     QString name, int seq);
    static QCoro::Task<void> promptFill(QPointer<VariantMatrixSheetState> self, QString label,
                                        bool row);

    void onSearchText(const QString& text);
    void showResults(const QList<QVariantMap>& rows);
    void showMatrix(VariantMatrix matrix, bool keepEntries);
    void rebuildGrid();
    // Makes the next rows of the grid, as they scroll into view.
    void buildMoreRows();
    void fillRun(const QString& label, bool row, double value);
    void setQuantity(const QString& key, double value);
    void refreshTotals();
    std::optional<double> colourCost(const QString& colour) const;

    VariantMatrixSheet m_sheet;
    QPointer<ModalScaffold> m_scaffold;
    std::optional<VariantMatrix> m_matrix;
    size_order::SizeRanks m_sizeRanks;
    QHash<QString, double> m_quantities;
    QHash<QString, QString> m_costTexts; // colour → its cost field's text
    bool m_busy = false;
    int m_searchSeq = 0;
    int m_loadSeq = 0;
    bool m_willPopSet = false;

    QStackedWidget* m_views = nullptr;
    QLineEdit* m_search = nullptr;
    QProgressBar* m_spinner = nullptr;
    QWidget* m_resultsBox = nullptr;
    QVBoxLayout* m_resultsLayout = nullptr;
    QLabel* m_empty = nullptr;
    QPushButton* m_changeStyle = nullptr;
    QLabel* m_singleAxis = nullptr;
    QLineEdit* m_costForAll = nullptr;
    QScrollArea* m_gridScroll = nullptr;
    QWidget* m_grid = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    int m_builtRows = 0;
    bool m_buildingRows = false;
    QHash<QString, QLineEdit*> m_cellFields;
    QHash<QString, QLabel*> m_rowTotals;
    QHash<QString, QLineEdit*> m_costFields;
    QHash<QString, QPushButton*> m_colourButtons;
    QHash<QString, QPushButton*> m_sizeButtons;
    QWidget* m_footer = nullptr;
    QLabel* m_totals = nullptr;
    RButton* m_cancel = nullptr;
    RButton* m_add = nullptr;
};
