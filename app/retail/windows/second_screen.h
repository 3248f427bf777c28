#pragma once

#include "platform/screen_list.h"
#include "retail/nav/retail_nav.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <optional>

class QLocalServer;

// What a back-office page window shows; its JSON text is the third argument of the window's
// process ("multi_window", the window id, the JSON text).
struct SecondScreenArgs {
    RetailModule module = RetailModule::sales;
    QString subTab;
    QString title;

    // {"kind": "retail_page", "module", "sub_tab", "title"}, all texts.
    QJsonObject toJson() const;
    // The page argument, or none unless the text is a JSON object whose "kind" is "retail_page".
    // An unknown or missing module gives sales; a missing sub-tab or title gives "".
    static std::optional<SecondScreenArgs> tryParse(const QString& text);
};

// Where a new page window goes: the visible frame of the first display that is not the primary
// one (when the primary is unknown, of the first display after the platform's first); none with
// fewer than two displays.
std::optional<QRect> secondScreenFrame(const QList<ScreenInfo>& displays, const QString& primaryId);

// Opens a module page in a new native window (a process of its own) on another monitor, or at
// 120, 120 with 1180 × 780 when there is none. True when the window was opened.
QCoro::Task<bool> openOnSecondScreen(RetailModule module, QString subTab, QString title);

// The frame a page window's process was given by the window that opened it, if any.
std::optional<QRect> secondWindowFrameFromEnvironment();

// One message from a page window, as the main window accepted it.
struct SecondScreenMessage {
    QString method;
    // The JSON text of the members.
    QString argument;
};

// The messages by which a page window hands navigation and commands to the main window. They
// travel over a local socket that only this user of the machine can open; each carries the
// random token of the main window's run, which the page window finds in its environment. A
// message without that token, unknown, malformed or larger than `kMaxMessageBytes` is dropped.
class SecondScreenBridge {
public:
    static constexpr qsizetype kMaxMessageBytes = 64 * 1024;
    // "qb_open_screen", "qb_open_page", "qb_command", "qb_menu_command".
    static const QStringList& methods();

    // Where a page window finds the socket's name and the token.
    static inline const QString kServerVariable = QStringLiteral("KAVROBOOKS_SECOND_SCREEN_SERVER");
    static inline const QString kTokenVariable = QStringLiteral("KAVROBOOKS_SECOND_SCREEN_TOKEN");

    // In a page window: the four navigation hooks and `nav`'s redirect send to the main window.
    static void forwardToMain(RetailNavState& nav);
    // In the main window: listens for the four messages (once per process; later calls keep the
    // first listener). False when the socket could not be opened (logged).
    static bool listenInMain();
    // What a page window started now must find in its environment; empty before `listenInMain`.
    static QMap<QString, QString> childEnvironment();

    // The main window's handling of one accepted message.
    static void handle(const QString& method, const QString& argument);
    // Reads one received frame (the JSON object {"token", "method", "argument"}): the message
    // when it carries this run's token, names a known method and fits the size limit.
    static std::optional<SecondScreenMessage> accept(const QByteArray& frame);
    // The frame a page window sends, with the token it was given.
    static QByteArray frameFor(const QString& token, const QString& method,
                               const QString& argument);

    // Sends `method` with the JSON text of `members` to the main window; failures are logged.
    static QCoro::Task<void> _send(QString method, QJsonObject members);
    // Brings the main window forward; failures are ignored.
    static void _front();
};

// The root of a back-office page window: one page with a navigation state of its own, which
// hands every move to another module or sub-tab to the main window.
class SecondScreenApp final : public QWidget {
    Q_OBJECT
public:
    explicit SecondScreenApp(SecondScreenArgs args, QWidget* parent = nullptr);
    ~SecondScreenApp() override;
    const SecondScreenArgs& args() const { return m_args; }

    // The page's navigation state, made on first use at the argument's place.
    RetailNavState& _nav();
    // Loads the edition and the books rights, then shows the page.
    QCoro::Task<void> _boot();
    // Shows the progress indicator until ready, then the workspace of `_nav`.
    void build();
    void dispose();
    bool isReady() const { return m_ready; }

private:
    SecondScreenArgs m_args;
    RetailNavState* m_nav = nullptr;
    bool m_ready = false;
};
