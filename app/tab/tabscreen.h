#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class AppBarWidget;
class CategoryRail;
class MainDrawer;
class ClassicCartPanel;
class PosMenuChips;
class ProductGridView;
class QLabel;
class QProgressBar;
class QStackedWidget;
class RegisterController;

// The register page of the tablet shell (650 points wide and more): the category rail, the
// product section and, floating over the row, the cart panel; the quick-service layout swaps
// the product body and the panel. What it shows comes from its controller's state.
class TabScreen final : public QWidget {
    Q_OBJECT
public:
    explicit TabScreen(QWidget* parent = nullptr);
    ~TabScreen() override;

    std::shared_ptr<RegisterController> controller() const { return m_controller; }

    // The parts (tests and the gallery look at them).
    CategoryRail* rail() const { return m_rail; }
    ProductGridView* grid() const { return m_grid; }
    ClassicCartPanel* cartPanel() const { return m_classicPanel; }
    AppBarWidget* bar() const { return m_bar; }
    MainDrawer* drawer() const { return m_drawer; }
    PosMenuChips* menuChips() const;
    QLabel* productTitle() const { return m_title; }
    QWidget* searchSlot() const { return m_searchSlot; }
    QWidget* emptyState() const { return m_empty; }
    bool showsProgress() const;
    // How often the page was drawn again from the state.
    int rebuilds() const { return m_rebuilds; }

    // The product section's title for the state.
    static QString productTitleFor(const class RegisterState& state);

    // Quick-service coach marks apply: quick-service mode on a window at least 650 wide.
    bool qsrCoachEnabled() const;
    // Starts the quick-service tour (nothing unless coach marks apply).
    void showQsrCoachMarks();
    // `part` itself; while coach marks apply it carries `key` (property "coachKey") so the tour
    // can find it.
    static QWidget* coachTarget(QWidget* part, const QString& key, bool enabled);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void layoutBody();
    int windowWidth() const;
    void onCategoryLongPress(int index);

    std::shared_ptr<RegisterController> m_controller;
    AppBarWidget* m_bar = nullptr;
    MainDrawer* m_drawer = nullptr;
    QStackedWidget* m_bodyStack;
    QProgressBar* m_progress;
    QWidget* m_body;
    CategoryRail* m_rail;
    QWidget* m_section;
    QLabel* m_title;
    QWidget* m_searchSlot;
    QStackedWidget* m_productStack;
    ProductGridView* m_grid;
    QWidget* m_empty;
    QPointer<QWidget> m_qsrBody;
    QPointer<QWidget> m_qsrPanel;
    ClassicCartPanel* m_classicPanel;
    bool m_rebuildQueued = false;
    int m_rebuilds = 0;
    bool m_lastQsr = false;
};
