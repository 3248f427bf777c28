#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <chrono>
#include <memory>

class TerminalConnection;
class KitButton;
class QVBoxLayout;

// What the recent-transactions screen hands the void: the sale's terminal transaction number
// (sent as `tranNo`), its Global transaction id (the frame's `requestId`) and the currency.
struct VoidInputs {
    QString requestID;
    QString globalTransID;
    QString currency;
};

// Voids one card sale on the LAN terminal over a connection of its own: one "Void" frame, up to
// 30 s for the answer, then a result map {"status": "success" | "already_voided" | "error",
// "cardData" on success}.
class VoidProcessingState final : public QObject {
    Q_OBJECT
public:
    enum class Status { Processing, Success, AlreadyVoided, Error };

    static constexpr std::chrono::milliseconds kConnectLimit{10'000};
    static constexpr std::chrono::milliseconds kAnswerLimit{30'000};
    static constexpr std::chrono::milliseconds kCloseAfter{3'000};
    // Received text that never forms an answer may not grow past this.
    static constexpr qsizetype kMaxBuffer = 1024 * 1024;

    static const QString kNotConfiguredText;
    static const QString kNoConnectionText;
    static const QString kRefusedText;
    static const QString kNoResponseText;
    static const QString kBusyText;

    explicit VoidProcessingState(VoidInputs inputs, QObject* parent = nullptr);
    ~VoidProcessingState() override;

    void start();
    // "Cancel" while processing: the timer and the connection go, the dialog closes with "error".
    void cancel();
    // "Close" after a failure.
    void closeAfterError();
    // The dialog left the screen: nothing more is shown or closed.
    void dispose();

    Status status() const { return m_status; }
    QString errorText() const { return m_error; }
    bool hasClosed() const { return m_closed; }
    QVariantMap result() const { return m_result; }

    // The card data of a void answer.
    static QVariantMap cardData(const QJsonObject& answer, const QString& globalTransID,
                                const QString& currency);
    // A card number as the sale keeps it: masked, then its first 6 characters hidden when longer.
    static QString voidCardNumber(const QString& pan);

signals:
    void changed();
    void closed(const QVariantMap& result);

private:
    QCoro::Task<void> runVoid();
    void onChunk(const QString& chunk);
    void handleAnswer(const QJsonObject& answer);
    void fail(const QString& text);
    void closeClient();
    void setStatus(Status status, const QString& error = QString());
    void closeWith(const QString& status, const QVariantMap& cardData = {});
    void closeLater(const QString& status, const QVariantMap& cardData = {});

    VoidInputs m_in;
    Status m_status = Status::Processing;
    QString m_error;
    QString m_buffer;
    std::shared_ptr<TerminalConnection> m_client;
    int m_answerTimer = 0;
    int m_closeTimer = 0;
    bool m_disposed = false;
    bool m_closed = false;
    QVariantMap m_result;
};

// The void's screen: the title "Void Sale" over the state's status, with "Cancel" while it
// works and "Close" after a failure. Neither a tap outside nor Escape closes it.
class VoidProcessingDialog : public QWidget {
    Q_OBJECT
public:
    explicit VoidProcessingDialog(VoidInputs inputs, QWidget* parent = nullptr);
    ~VoidProcessingDialog() override;

    // Shows the void over the window of `context` and answers its result map (empty when it was
    // taken down without one).
    static QCoro::Task<QVariantMap> open(QWidget* context, VoidInputs inputs);

    VoidProcessingState* state() const { return m_state; }
    QStringList shownTexts() const { return m_texts; }
    QStringList buttonLabels() const;
    KitButton* button(const QString& label) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();

    QPointer<VoidProcessingState> m_state;
    QVBoxLayout* m_column = nullptr;
    QWidget* m_body = nullptr;
    QStringList m_texts;
    QList<QPointer<KitButton>> m_buttons;
};
