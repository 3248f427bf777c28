#pragma once

// Form keyboard behaviours a screen holds as members: F9 and Ctrl+S save the form while it is
// on top; Ctrl+M memorizes the open transaction. Each registers with the keyboard action
// registry when the screen starts and removes its registration when the screen goes.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

// True when `context` is in no route or in the current one: no dialog, popup or other page
// lies over it. Screens that register their own save keys ask it first.
bool saveKeysReachForm(const QWidget* context);

// Starts a form behaviour: at once when the screen already sits in a parent, else when it is
// first given one, so that its scope is the in-app window the screen starts in. The scope is
// not read again afterwards.
class FormBehaviour : public QObject {
public:
    explicit FormBehaviour(QWidget* screen);
    ~FormBehaviour() override;
    FormBehaviour(const FormBehaviour&) = delete;
    FormBehaviour& operator=(const FormBehaviour&) = delete;

    QWidget* screen() const { return m_screen; }
    bool started() const { return m_started; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Called once, from the constructor of the last behaviour class or the parent change.
    virtual void start() = 0;
    // Derived constructors call it when they are ready to register.
    void startWhenPlaced();

private:
    QPointer<QWidget> m_screen;
    bool m_started = false;
};

// F9 (`charge`) and Ctrl+S (`save`) run `saveFromF9` once per key press, only while the form is
// the top page of its window.
class F9SavesForm final : public FormBehaviour {
public:
    F9SavesForm(QWidget* screen, std::function<void()> saveFromF9);
    ~F9SavesForm() override;

protected:
    void start() override;

private:
    void onF9();
    std::function<void()> m_save;
};

// Ctrl+M (and the menu command "memorize") runs `memorizeFromKey` while the screen exists; no
// check of what lies on top.
class MemorizeKey final : public FormBehaviour {
public:
    MemorizeKey(QWidget* screen, std::function<void()> memorizeFromKey);
    ~MemorizeKey() override;

protected:
    void start() override;

private:
    std::function<void()> m_memorize;
};
