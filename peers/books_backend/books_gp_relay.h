#pragma once

#include "books_backend/books_backend.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <deque>

class QHttpServerRequest;

namespace books {

// The books backend's card terminal relay (paths under "gp-uci/"): it starts commands on the
// terminals bound to the business's tills and keeps their results. The terminals are imaginary:
// each command follows a course (pending for some polls, then its verdict).
class GpRelay {
public:
    enum class Course { Approved, Declined, Cancelled, Partial, ApprovedNoMoney, Never };

    struct Device {
        QString reference;
        QString tillId;
        QString tillLabel;
        bool verified = false;
    };

    struct Command {
        QString dvcId;
        QString actionType;
        QString invoiceNo;
        QString deviceReference;
        QString idempotencyKey;
        QString originalTrnId;
        qint64 requestedCents = 0;
        Course course = Course::Approved;
        int pendingPolls = 0;
        bool finished = false;
        QJsonObject data; // what the relay answers about it
    };

    GpRelay();

    // The demo company's relay: its settings, usable and active, and one terminal
    // (`kDemoDevice`), the default for a till that has none bound.
    static inline const QString kDemoDevice = QStringLiteral("GP-DEMO-01");
    void addDemo();

    // Answers one request below "gp-uci/" (`path` without that prefix).
    Answer answer(const QByteArray& method, const QString& path, const QHttpServerRequest& request);

    void addDevice(const Device& device) { m_devices.append(device); }
    QList<Device> devices() const { return m_devices; }
    // The relay's settings record (`app_id`, `merchant_id`, `default_device_reference`,
    // `is_active`, `webhook_url`, `base_url`) and whether a terminal key is set.
    void setSettings(const QJsonObject& settings, bool appKeySet);
    QJsonObject settings() const { return m_settings; }
    // The key the last saved settings carried (never answered back).
    QString appKey() const { return m_appKey; }

    // The courses of the next commands, in turn; afterwards the amount decides: cents ending in
    // 51 decline, in 52 are approved in part, the rest approved.
    void scriptCourses(const QList<Course>& courses);
    // The approved cents of the next partial approvals, in turn; afterwards a partial approves
    // 60 % of the amount.
    void scriptPartialApprovals(const QList<qint64>& cents)
    {
        m_partialCents.insert(m_partialCents.end(), cents.begin(), cents.end());
    }
    // How many polls a new command answers pending before its verdict.
    void setPendingPolls(int polls) { m_pendingPolls = polls; }
    // A poll of a pending command is held this long for each second of its `wait`, at most 2 s
    // in all (default 1000: the full wait).
    void setHoldPerWaitSecondMs(int ms) { m_holdPerSecondMs = ms; }
    // The next `count` starts are taken and run, but their answers are lost (the connection
    // drops after the request).
    void loseStartAnswers(int count) { m_lostStarts = count; }
    // `device/claim` answers this much later (the relay checks the terminal first).
    void setClaimDelayMs(int ms) { m_claimDelayMs = ms; }
    // A stored command by id, for tests and seeding; none when unknown.
    const Command* command(const QString& dvcId) const;
    QList<Command> commands() const { return m_commands; }
    // Adds a finished command as if it had run (history and batch seeding).
    QString addFinished(const QString& actionType, qint64 requestedCents, Course course,
                        const QString& invoiceNo = QString());

private:
    Answer start(const QString& kind, const QByteArray& body);
    Answer result(const QString& dvcId, const QHttpServerRequest& request);
    Answer batchSummary(const QHttpServerRequest& request) const;
    Answer saveSettings(const QByteArray& body);
    Answer claim(const QByteArray& body);
    void finish(Command& command);
    Course nextCourse(qint64 cents);
    bool knownDevice(const QString& reference) const;
    static QJsonObject pendingData(const Command& command);

    QList<Device> m_devices;
    QList<Command> m_commands;
    QJsonObject m_settings;
    QString m_appKey;
    bool m_appKeySet = false;
    std::deque<Course> m_courses;
    std::deque<qint64> m_partialCents;
    int m_pendingPolls = 1;
    int m_holdPerSecondMs = 1000;
    int m_lostStarts = 0;
    int m_claimDelayMs = 0;
    int m_nextTrn = 0;
    QDateTime m_batchOpenedAt;
    // The first command of the open batch.
    int m_batchStart = 0;
};

} // namespace books
