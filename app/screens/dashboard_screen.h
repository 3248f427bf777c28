#pragma once

#include <QPointer>
#include <QWidget>

class ShellBar;
class TabNavigator;

// The phone shell of the register module (windows under 650 wide): the phone home, the
// categories and the cart as three tabs over a bottom bar. It follows `index`, `PAY_HOLD` and
// `total` as other screens write them.
class DashboardScreen final : public QWidget {
    Q_OBJECT
public:
    explicit DashboardScreen(QWidget* parent = nullptr);
    ~DashboardScreen() override;

    int currentIndex() const { return m_currentIndex; }
    QString cartCount() const { return m_cartCount; }
    TabNavigator* tabs() const { return m_tabs; }
    ShellBar* bar() const { return m_bar; }

    // A bar tap (`_setIndex`): the key click, `index` and `screen` written; tapping the tab
    // already shown sends its stack back to its first page.
    void setIndex(int index);
    // A back request: pops the current tab's stack; false on its first page.
    bool back();

private:
    void scheduleFetch();
    void fetch();
    void apply(bool popToRoot);

    TabNavigator* m_tabs = nullptr;
    ShellBar* m_bar = nullptr;
    int m_currentIndex = 0;
    QString m_cartCount = QStringLiteral("0");
    bool m_fetchQueued = false;
};
