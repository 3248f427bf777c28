#pragma once

#include "database_helper/db_result.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class PosMenuChips;

// The register's top bar, in three forms:
// - `homeBar`, the bar of the register homes: the menu button (which opens the side menu), the
//   logo or the chips of the register's menus, the connection picture, the card-terminal
//   buttons and the order-inbox buttons;
// - `widget`, the bar of every other register page: a back arrow, the logo, a Help button, the
//   connection picture and the order-inbox buttons;
// - `notificationBar`, the bar of the order inbox itself: a back arrow, the logo and the
//   connection picture.
// Sizes follow the window's width at the time the bar is built.
class AppBarWidget final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;
    static constexpr int kLeadingWidth = 56;
    static constexpr int kMenuLeadingWidth = 100;
    static constexpr int kMenuTitleSpacing = 64;
    // The width of an order-inbox button, shown or not.
    static constexpr int kInboxWidth = 20;

    // The sizes of one width class: compact up to 1100, medium up to 1400, wide beyond.
    struct Sizes {
        int icon = 25;
        int picture = 20;
        int inboxGap = 20;
        int badgeFont = 12;
        int badgeOffset = -14;
        int terminalGap = 0;
        int catalogueGap = 0;
    };
    static Sizes sizesFor(int windowWidth);

    static AppBarWidget* homeBar(std::function<void()> openMenu, const QList<QWidget*>& actions,
                                 QWidget* parent = nullptr, const QList<DbRow>& posMenus = {},
                                 std::optional<qint64> activeMenuId = std::nullopt,
                                 std::function<void(qint64)> onMenuSelected = {});
    // Null when `screen` sits in the back office's embedded pages, which have a bar of their own.
    static AppBarWidget* widget(QWidget* screen, const QString& helpKey = {},
                                QWidget* parent = nullptr);
    static AppBarWidget* notificationBar(QWidget* screen, QWidget* parent = nullptr);
    // The back office's "Terminal" chip: shown while the cloud card terminal is switched on,
    // following the fresh answer of its check; a tap opens the cloud terminal's menu.
    static QWidget* cloudTerminalButton(QWidget* parent = nullptr);

    // The logo for the bar's colour: "images/logo.png" on a light colour (relative luminance at
    // least 0.5), else "images/logo-white.png".
    static QString getLogoPath();

    QString helpKey() const { return m_helpKey; }
    QAbstractButton* backButton() const { return m_back; }
    QWidget* helpButton() const { return m_help; }
    Sizes sizes() const { return m_sizes; }
    // The room of the leading button: 100 in the menus' layout, else 56.
    int leadingWidth() const { return m_leadingWidth; }
    int titleSpacing() const { return m_titleSpacing; }
    bool isMenuLayout() const { return m_chips != nullptr; }

    void setPosMenus(const QList<DbRow>& posMenus, std::optional<qint64> activeMenuId,
                     std::function<void(qint64)> onMenuSelected);
    PosMenuChips* menuChips() const { return m_chips; }

    QAbstractButton* menuButton() const { return m_menu; }
    QLabel* logo() const { return m_logo; }
    // The picture of the connection: property "pictureName" names the asset shown.
    QLabel* statusPicture() const { return m_status; }
    QHBoxLayout* middle() const { return m_middle; }
    void addAction(QWidget* action);
    QColor foreground() const;

    static QString statusPictureFor(bool offline);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    explicit AppBarWidget(QWidget* parent, QWidget* sizing);
    void showStatus(bool offline);
    void addLogo(QHBoxLayout* row, bool limitWidth = true);
    void addStatus(QHBoxLayout* row);
    QAbstractButton* barIcon(const QString& objectName, const QString& icon,
                             const QString& tooltip);
    QAbstractButton* addBackArrow(QHBoxLayout* row, QWidget* screen);
    void addTerminalButtons(QHBoxLayout* row);
    void addOrderButton(QHBoxLayout* row, bool catalogue);

    Sizes m_sizes;
    QSize m_window;
    int m_leadingWidth = kLeadingWidth;
    int m_titleSpacing = 0;
    QAbstractButton* m_menu = nullptr;
    QAbstractButton* m_back = nullptr;
    QWidget* m_help = nullptr;
    QString m_helpKey;
    QLabel* m_logo = nullptr;
    QLabel* m_status = nullptr;
    QHBoxLayout* m_middle = nullptr;
    QHBoxLayout* m_actions = nullptr;
    PosMenuChips* m_chips = nullptr;
};
