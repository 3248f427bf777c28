#pragma once

#include "harness.h"

#include "config/error_reporting_config.h"
#include "services/error_reporting_service.h"
#include "smtp_stand_in.h"

#include <gtest/gtest.h>

#include <memory>

// The reporter against a stand-in SMTP server on loopback, configured as an operator would.
class ReportingTest : public ::testing::Test {
protected:
    static inline const QString kUser = QStringLiteral("reporter@dirarizi.test");
    static inline const QString kPassword = QStringLiteral("s3cret-Pa55w0rd");
    static inline const QString kRecipient = QStringLiteral("support@dirarizi.test");

    ErrorReportingService& service() { return ErrorReportingService::instance(); }

    // Takes the options by value, so adding the login leaves the caller's copy alone.
    SmtpStandIn& startSmtp(SmtpStandIn::Options o = {})
    {
        o.users.insert(kUser, kPassword);
        m_smtp = std::make_unique<SmtpStandIn>(o);
        EXPECT_TRUE(m_smtp->start());
        return *m_smtp;
    }
    // Valid only after startSmtp(); until then the pointer is null.
    SmtpStandIn& smtp() { return *m_smtp; }

    // Needs a started server, because it stores that server's port.
    void configure(const QString& caFile = SmtpStandIn::testCaFile(),
                   const QString& host = QStringLiteral("127.0.0.1"))
    {
        auto& p = kbtest::prefs();
        kbtest::wait(p.setString(ErrorReportingConfig::kHostKey, host));
        kbtest::wait(p.setString(ErrorReportingConfig::kPortKey, QString::number(m_smtp->port())));
        kbtest::wait(p.setString(ErrorReportingConfig::kSenderKey, kUser));
        kbtest::wait(p.setString(ErrorReportingConfig::kRecipientKey, kRecipient));
        kbtest::wait(p.setString(ErrorReportingConfig::kCaFileKey, caFile));
        kbtest::secureStore().values.insert(ErrorReportingConfig::kPasswordEntry, kPassword);
    }

    bool waitForMessages(qsizetype n)
    {
        return kbtest::waitUntil([&] { return m_smtp->messages().size() >= n; });
    }
    // A message can reach the server before the service has finished sending, so wait for this too
    // before the next step.
    bool waitForIdle()
    {
        return kbtest::waitUntil([&] { return !service().isSending(); });
    }

    // A report the filters keep that does not trigger a send by itself.
    void queueOne(const QString& text = QStringLiteral("SqliteException: disk I/O error"))
    {
        service().reportError(text, QString(), QStringLiteral("Platform Error"));
    }

    void TearDown() override
    {
        // Stopping the server can leave events behind; they run here and not in the next test.
        m_smtp.reset();
        kbtest::processEvents();
    }

private:
    std::unique_ptr<SmtpStandIn> m_smtp;
};
