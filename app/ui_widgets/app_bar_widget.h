#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QHBoxLayout;
class QLabel;

// The register's top bar. `homeBar` is the bar of the register homes: the menu button (which
// opens the side menu), the logo, the online or offline picture that follows the process-wide
// offline flag, room for more controls, and the screen's own actions at its end.
class AppBarWidget final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;

    static AppBarWidget* homeBar(std::function<void()> openMenu, const QList<QWidget*>& actions,
                                 QWidget* parent = nullptr);

    QAbstractButton* menuButton() const { return m_menu; }
    QLabel* logo() const { return m_logo; }
    // The picture of the connection: property "pictureName" names the asset shown.
    QLabel* statusPicture() const { return m_status; }
    // Room between the logo and the actions (chips of the register's menus go here).
    QHBoxLayout* middle() const { return m_middle; }
    // Adds a control at the end of the bar.
    void addAction(QWidget* action);
    // Colours of the bar's controls, from the current theme.
    QColor foreground() const;

    // The asset shown for the offline flag.
    static QString statusPictureFor(bool offline);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    explicit AppBarWidget(QWidget* parent);
    void showStatus(bool offline);

    QAbstractButton* m_menu = nullptr;
    QLabel* m_logo = nullptr;
    QLabel* m_status = nullptr;
    QHBoxLayout* m_middle = nullptr;
    QHBoxLayout* m_actions = nullptr;
};
