#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class AppBarWidget;
class HomeActions;
class MainDrawer;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class TypeAheadField;
class CoachOverlay;

// The tablet home: the customer card, the "New Sale" button (retail) or the service modes, and
// the quick actions, under the home bar with its clock and guided-tour buttons. The column is
// centred, at most 75 % of windows wider than 768; below 900 high everything is compact.
class HomeTab final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 768;
    static constexpr int kCompactBelow = 900;

    explicit HomeTab(QWidget* parent = nullptr);
    ~HomeTab() override;

    // The id of the customer chosen on the tablet home ("0": none); the reset puts it back.
    static QString tabCustomerId;

    class HomeLife* life() const { return m_life; }
    HomeActions* actions() const { return m_actions; }
    AppBarWidget* appBar() const { return m_bar; }
    MainDrawer* drawer() const { return m_drawer; }
    TypeAheadField* customerField() const { return m_field; }
    QWidget* column() const { return m_column; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The tour's targets.
    QWidget* customerCard() const { return m_customerCard; }
    QWidget* startControl() const { return m_start; }
    QWidget* quickActionRow() const { return m_quick; }

    bool isCompact() const;
    // Starts the guided tour; answers the overlay, or null when nothing was shown.
    CoachOverlay* showHomeCoachMarks();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void rebuild();
    void layoutColumn();
    QWidget* buildCustomerCard();
    QWidget* buildRetailNewSale();
    QWidget* buildServiceModeGrid();
    QWidget* buildQuickActions(bool retail);
    QWidget* buildActionCard(const QString& name, const QString& label, const QString& icon,
                             const QColor& colour, std::function<void()> onTap);
    QLabel* heading(const QString& text);
    void pushPage(std::function<QWidget*()> build);

    class HomeLife* m_life = nullptr;
    HomeActions* m_actions = nullptr;
    AppBarWidget* m_bar = nullptr;
    MainDrawer* m_drawer = nullptr;
    QStackedWidget* m_stack = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_column = nullptr;
    QVBoxLayout* m_columnLayout = nullptr;
    QWidget* m_customerCard = nullptr;
    TypeAheadField* m_field = nullptr;
    QPointer<QWidget> m_start;
    QPointer<QWidget> m_quick;
    QList<QPointer<QWidget>> m_rebuilt;
    bool m_compactBuilt = false;
};
