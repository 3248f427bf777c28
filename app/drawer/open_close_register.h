#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class AppBarWidget;
class InputField;
class KitButton;
class QStackedWidget;

// The cash session's screen: opens it with the float put into the drawer, or closes it with the
// counted total and an optional note. It only collects the two texts and hands them to the
// provider, which sends them as typed. After every request the form comes back empty, and what
// was typed before is forgotten with it, so a second press sends only what is on show.
class OpenAndCloseRegister final : public QWidget {
    Q_OBJECT
public:
    explicit OpenAndCloseRegister(QWidget* parent = nullptr);

    bool isBusy() const { return m_busy; }
    QString heldAmount() const { return m_amount; }
    QString heldNote() const { return m_note; }
    InputField* amountField() const { return m_amountField; }
    InputField* noteField() const { return m_noteField; }
    KitButton* openButton() const { return m_open; }
    KitButton* closeButton() const { return m_close; }
    AppBarWidget* appBar() const { return m_bar; }

private:
    static QCoro::Task<void> submit(QPointer<OpenAndCloseRegister> self, bool opening);
    void setBusy(bool busy);

    QString m_amount;
    QString m_note;
    bool m_busy = false;
    AppBarWidget* m_bar = nullptr;
    QStackedWidget* m_stack = nullptr;
    InputField* m_amountField = nullptr;
    InputField* m_noteField = nullptr;
    KitButton* m_open = nullptr;
    KitButton* m_close = nullptr;
};
