#pragma once

// The fixed frame of the back-office shell around the workspace: the title bar that hosts the
// classic menu bar, the top bar, the sub-tab bar, the desk and the status bar. The parts keep no
// state: they draw what the shell hands them in the colours of `RetailTheme`, and the shell
// rebuilds them. Also the help context under which commands run.

#include "retail/nav/retail_nav.h"

#include <QCoroTask>
#include <QFrame>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QPushButton>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <type_traits>

class QBoxLayout;
class QHBoxLayout;
class QLabel;


class RetailDrillPage;
class RetailNavState;
class RetailSubTab;
class RetailWorkspace;

// The back office's text family.
inline constexpr const char* kBooksFontFamily = "Segoe UI";

// A white bar over the top bar, holding the classic menu bar when the shell gives its builder.
class BooksTitleBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 34;
    // Makes the bar's content around the filler (the free space at its end).
    using Builder = std::function<QWidget*(QWidget* filler)>;

    explicit BooksTitleBar(Builder builder = {}, QWidget* parent = nullptr);
    // The builder's result, or the bare filler without a builder.
    QWidget* content() const { return m_content; }

    // The window keeps its native frame: nothing to take back. Called at the shell's start and
    // end and after a card-terminal transaction on this computer.
    static void takeOverFrame() {}

private:
    QWidget* m_content;
};

// The connection pill: a fixed green dot and "Online".
class _SyncPill : public QWidget {
    Q_OBJECT
public:
    explicit _SyncPill(QWidget* parent = nullptr);
};

// The help pill: a help icon, and "Help" beside it when the window is at least 600 points wide.
class _KbHelpPill : public QToolButton {
    Q_OBJECT
public:
    static constexpr int kTextFromWidth = 600;
    explicit _KbHelpPill(std::function<void()> help, QWidget* parent = nullptr);
    // Shows or hides the text for a window of that width.
    void fitTo(int windowWidth);
    bool showsText() const;
};

// The gradient bar under the title bar: menu, logo, search, the location picker's place, update
// button, master-data chip, connection pill, Clear, and the help pill.
class _TopBar : public QFrame {
    Q_OBJECT
public:
    // An empty `menu` leaves the menu button out (the shell gives one with at most one module).
    _TopBar(std::function<void()> menu, std::function<void()> search, std::function<void()> clear,
            std::function<void()> help, QWidget* parent = nullptr);

    // Puts the location picker in its place (replacing whatever was there).
    void setLocationPicker(QWidget* picker);
    QWidget* locationPickerSlot() const { return m_pickerSlot; }
    QToolButton* menuButton() const { return m_menuButton; }
    QToolButton* searchButton() const { return m_searchButton; }
    QWidget* clearButton() const { return m_clearButton; }
    _KbHelpPill* helpPill() const { return m_helpPill; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_watchedWindow;
    QToolButton* m_menuButton = nullptr;
    QToolButton* m_searchButton = nullptr;
    QWidget* m_clearButton = nullptr;
    QWidget* m_pickerSlot = nullptr;
    QHBoxLayout* m_pickerLayout = nullptr;
    _KbHelpPill* m_helpPill = nullptr;
};

// The chips of the current module's visible sub-tabs; they wrap onto further lines.
class _SubTabBar : public QWidget {
    Q_OBJECT
public:
    _SubTabBar(const QList<RetailSubTab>& subTabs, RetailNavState* nav,
               std::function<void(const QString&)> select, QWidget* parent = nullptr);
    // The chip of a sub-tab id, or null.
    QWidget* chip(const QString& subTabId) const;
};

// The bottom bar: fixed keyboard hints, then the version.
class _StatusBar : public QFrame {
    Q_OBJECT
public:
    explicit _StatusBar(QWidget* parent = nullptr);
    // The hints in order: key cap text and label.
    static const QList<QPair<QString, QString>>& hints();
    // "Version " and the app's version, or empty when the version text is empty.
    static QString versionLine(const QString& versionText);
};

// Where the main window's workspace lives; in multiple-window mode with no drill page open, a hint
// that pages open in windows of their own and a button that opens the current page as one.
class _Desk : public QWidget {
    Q_OBJECT
public:
    // `openPage` opens a module and sub-tab as a page window (the hint's button).
    explicit _Desk(RetailNavState* nav,
                   std::function<void(RetailModule, const QString&)> openPage = {},
                   QWidget* parent = nullptr);

    // Shows the workspace or the hint for the current mode and state.
    void rebuild();
    // The workspace when it is shown, else null.
    RetailWorkspace* workspace() const { return m_workspace; }
    bool showsHint() const { return m_hint != nullptr; }
    // The hint's "Open …" button, while the hint shows.
    QPushButton* openButton() const { return m_hint ? m_openButton.data() : nullptr; }

private:
    RetailNavState* m_nav;
    std::function<void(RetailModule, const QString&)> m_openPage;
    QBoxLayout* m_layout;
    QPointer<RetailWorkspace> m_workspace;
    QPointer<QWidget> m_hint;
    QPointer<QPushButton> m_openButton;
    int m_restarts = 0;
};

// The help id under which a command runs: the first drill page opened meanwhile carries it.
class RetailHelpContext {
public:
    static std::optional<QString> pending();

    // Runs `body` with the pending help id set to `helpId`; the id found at the start is put back
    // when the body ends, fails or not.
    template<typename T>
    static QCoro::Task<T> run(QString helpId, std::function<QCoro::Task<T>()> body);

    // The page to push: a copy carrying the pending id (which is then cleared) when the page has
    // none of its own and an id is pending; otherwise the page itself.
    static RetailDrillPage stamp(const RetailDrillPage& page);

private:
    static void setPending(std::optional<QString> id);
};

template<typename T>
QCoro::Task<T> RetailHelpContext::run(QString helpId, std::function<QCoro::Task<T>()> body)
{
    const std::optional<QString> before = pending();
    setPending(helpId);
    struct Restore {
        std::optional<QString> id;
        ~Restore() { RetailHelpContext::setPending(id); }
    } restore{before};
    QCoro::Task<T> task = body();
    if constexpr (std::is_void_v<T>) {
        co_await task;
    } else {
        T result = co_await task;
        co_return result;
    }
}
