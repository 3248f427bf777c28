#pragma once

#include <QColor>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QFrame;

// What a plain dialog shows and how it may be closed.
struct PlainDialogSpec {
    QString icon;  // a glyph before the title; may be empty
    QString title;
    QString text;
    QString note;  // a smaller grey italic line under the text; may be empty
    QStringList buttons; // left to right
    QColor accent;       // icon and button colour; invalid: the palette's
    bool dismissible = true;      // a tap outside or Escape closes it (answer -1)
    bool closeOnPress = true;     // false: a press is reported and the dialog stays
    bool fullWidthButtons = false;
    std::function<void(int button)> onPress; // every press, before any close
};

// A dialog of plain widgets laid over a screen: it covers the screen and takes its input
// (window-modal) without a nested event loop. Deleted once it closes.
class PlainDialog final : public QWidget {
    Q_OBJECT
public:
    PlainDialog(QWidget* host, PlainDialogSpec spec);
    ~PlainDialog() override;

    // Shows it over the host and gives it the focus.
    void open();
    const PlainDialogSpec& spec() const { return m_spec; }
    // Until it has closed.
    bool isOpen() const { return !m_done; }
    // The button at that index, pressed as a user would.
    void press(int button);
    // A tap outside the dialog's panel.
    void tapOutside();

signals:
    // Once: the index of the button that closed it, or -1 (dismissed, or the screen went away).
    void finished(int result);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void finish(int result);

    PlainDialogSpec m_spec;
    QFrame* m_panel = nullptr;
    bool m_done = false;
};

// Shows the dialog over `host` and completes with the button that closed it, or -1 when it was
// dismissed or `host` is gone. A dialog that never closes never completes.
QCoro::Task<int> showPlainDialog(QWidget* host, PlainDialogSpec spec);

// Where a dialog over the root navigator's current screen goes: that screen's window, so the
// dialog stays when the route under it changes. None without a current screen.
QWidget* rootDialogHost();

// The plain dialogs still open over `host`, oldest first.
QList<PlainDialog*> plainDialogsOver(const QWidget* host);
