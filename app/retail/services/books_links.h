#pragma once

// The stored flags of the books side's outside links: the Amazon seller account, the EDI link
// and the login's accountant firms. Each is read from its preference into memory as the shell
// opens and false when missing or unreadable.

#include <QCoroTask>
#include <QObject>
#include <QString>

class AmazonAccess : public QObject {
    Q_OBJECT
public:
    static inline const QString kKey = QStringLiteral("retail_amazon_connected");
    static AmazonAccess& instance();
    static QCoro::Task<void> load();
    static bool connected();
    // Stores a different value (memory and preference) and notifies; true when it changed.
    static QCoro::Task<bool> record(bool connected);

signals:
    void changes();

private:
    AmazonAccess() = default;
    bool m_connected = false;
};

class EdiAccess {
public:
    static inline const QString kKey = QStringLiteral("retail_sps_connected");
    static QCoro::Task<void> load();
    static bool connected();
    // Stores a different value (memory and preference); true when it changed.
    static QCoro::Task<bool> record(bool connected);
};

class FirmAccess {
public:
    static inline const QString kPracticeKey = QStringLiteral("retail_login_is_practice");
    static inline const QString kLinksKey = QStringLiteral("retail_login_has_firm_links");
    static QCoro::Task<void> load();
    static bool isPractice();
    static bool hasFirmLinks();
    // Asks `firm/dashboard` and `firm/my-firms`; true when either flag changed. Failures change
    // nothing.
    static QCoro::Task<bool> refresh();
};
