#pragma once

// The body of a "Purchase <ref>" drill page opened from a line that names only the purchase's
// transaction id: loads the purchase, then opens it where purchases open.

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

class PurchaseDrillLoader : public QWidget {
    Q_OBJECT
public:
    explicit PurchaseDrillLoader(qint64 transactionId, QWidget* parent = nullptr);

    qint64 transactionId() const { return m_transactionId; }
    bool loading() const { return m_loading; }
    // What went wrong with the last load; none while loading or once loaded.
    std::optional<QString> error() const { return m_error; }

    QCoro::Task<void> _load();

private:
    void build();

    qint64 m_transactionId = 0;
    bool m_loading = true;
    std::optional<QString> m_error;
    QString m_opened; // the title of the purchase once opened
    QVBoxLayout* m_slot = nullptr;
    QWidget* m_body = nullptr;
};
