#pragma once

#include <QMap>
#include <QRect>
#include <QString>

#include <optional>

// What a new second window is to be: its id, the JSON text of its third argument, where it goes,
// its title and what the new process finds in its environment (never on its command line, where
// every other user of the machine could read it).
struct SecondWindowRequest {
    int windowId = 0;
    QString json;
    // None: the platform's own placement.
    std::optional<QRect> frame;
    // Empty: the title the window's content gives itself.
    QString title;
    QMap<QString, QString> environment;

    // Where a started process finds the frame ("left,top,width,height") and the title.
    static inline const QString kFrameVariable = QStringLiteral("KAVROBOOKS_WINDOW_FRAME");
    static inline const QString kTitleVariable = QStringLiteral("KAVROBOOKS_WINDOW_TITLE");
};

// Opens a second window (customer display, a back-office page): the same program started
// again with the arguments `multi_window`, the window id and a JSON text.
class SecondWindows {
public:
    virtual ~SecondWindows() = default;
    // Returns an empty text on success, else why the window could not be started.
    virtual QString open(const SecondWindowRequest& request) = 0;
    QString open(int windowId, const QString& json)
    {
        SecondWindowRequest request;
        request.windowId = windowId;
        request.json = json;
        return open(request);
    }
};
