#pragma once

#include <QCoroTask>
#include <QString>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;
class ModifierSheetFlow;

// Shows the modifier dialog of one add. present() returns at once; the dialog awaits
// flow->serial() before it writes a selection and calls flow->dialogClosed(result) when it
// closes (true after Add Modifiers or Skip, none after Cancel or a tap outside).
class ModifierSheetPresenter {
public:
    virtual ~ModifierSheetPresenter() = default;
    virtual void present(std::shared_ptr<ModifierSheetFlow> flow, QWidget* context,
                         const QString& productId, const QString& productName) = 0;
};

// Ties one add to its modifier dialog. The add road opens the flow before the cart line exists,
// so the cashier can choose while the line is written; the road then hands over the line's
// serial (lineWritten) or its failure (fail), at most once. With no presenter registered no
// dialog is ever open and the road behaves as for a product without modifiers.
class ModifierSheetFlow : public std::enable_shared_from_this<ModifierSheetFlow> {
public:
    // The serial of the written line, or why the add failed.
    struct SerialOutcome {
        std::optional<qint64> serial;
        QString error;
    };
    using After = std::function<QCoro::Task<void>()>;

    // With `show` and a presenter, opens the dialog over `context`.
    static std::shared_ptr<ModifierSheetFlow> open(QWidget* context, QString productId,
                                                   QString productName, bool show);

    // Completes the serial unless already complete; when a dialog was opened, `after` runs once
    // it has closed, whatever it returned (outside any cart turn).
    void lineWritten(qint64 serial, After after);
    // Completes the serial with the error unless already complete.
    void fail(QString error);

    // A dialog was opened for this add and has not closed yet.
    bool dialogOpen() const { return m_shown && !m_closed; }
    bool dialogShown() const { return m_shown; }
    // The dialog's answer once closed (none after Cancel).
    std::optional<bool> dialogResult() const { return m_result; }
    const QString& productId() const { return m_productId; }
    const QString& productName() const { return m_productName; }

    // The dialog's side: waits for the serial (resumed from the event loop, never inside the
    // add road's call).
    class SerialAwaiter {
    public:
        bool await_ready() const noexcept { return m_flow->m_outcome.has_value(); }
        void await_suspend(std::coroutine_handle<> h) { m_flow->m_waiting.push_back(h); }
        SerialOutcome await_resume() const { return *m_flow->m_outcome; }

    private:
        friend class ModifierSheetFlow;
        explicit SerialAwaiter(std::shared_ptr<ModifierSheetFlow> flow) : m_flow(std::move(flow)) {}
        std::shared_ptr<ModifierSheetFlow> m_flow;
    };
    SerialAwaiter serial() { return SerialAwaiter(shared_from_this()); }
    // The dialog closed with `result`.
    void dialogClosed(std::optional<bool> result);

    // The process-wide presenter (the register's modifier dialog); reset between tests.
    static void setPresenter(std::shared_ptr<ModifierSheetPresenter> presenter);

private:
    ModifierSheetFlow(QString productId, QString productName)
        : m_productId(std::move(productId)), m_productName(std::move(productName))
    {
    }
    void complete(SerialOutcome outcome);
    void runAfter();

    QString m_productId;
    QString m_productName;
    bool m_shown = false;
    bool m_closed = false;
    std::optional<bool> m_result;
    std::optional<SerialOutcome> m_outcome;
    std::vector<std::coroutine_handle<>> m_waiting;
    After m_after;
};
