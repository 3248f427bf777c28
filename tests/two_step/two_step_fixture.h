#pragma once

#include "books_backend/books_backend.h"
#include "harness.h"
#include "screens/login_view.h"
#include "security/two_factor_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonDocument>
#include <QTest>
#include <QWidget>
#include <QJsonObject>

namespace twosteptest {

inline void showWindow(QWidget& window)
{
    window.resize(1000, 800);
    window.show();
    QApplication::setActiveWindow(&window);
    (void)QTest::qWaitForWindowExposed(&window);
}

// A books stand-in on loopback that the program's base URL points at.
class BackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(backend.start(), 0);
        kbtest::wait(
            kbtest::prefs().setString(QStringLiteral("books_base_url"), backend.baseUrl()));
    }

    // The keys of the last request's JSON body to `path`, in the order sent.
    QStringList sentKeys(const QString& path) const
    {
        const auto sent = backend.exchanges(path);
        if (sent.isEmpty()) {
            return {};
        }
        QStringList keys;
        // QJsonObject sorts its keys; read the order from the text itself.
        const QString text = QString::fromUtf8(sent.last().body);
        const QJsonObject object = QJsonDocument::fromJson(sent.last().body).object();
        QList<std::pair<qsizetype, QString>> found;
        for (const QString& key : object.keys()) {
            found.append({text.indexOf(QLatin1Char('"') + key + QStringLiteral("\":")), key});
        }
        std::sort(found.begin(), found.end());
        for (const auto& [at, key] : found) {
            keys.append(key);
        }
        return keys;
    }

    books::BooksBackend backend;
};

// A sign-in screen whose second step is the real dialog over a window.
class DialogLoginView final : public LoginView {
public:
    explicit DialogLoginView(QWidget* window) : m_window(window) {}
    bool isShown() const override { return true; }
    void setBusy(bool) override {}
    void showFields(const QString&, const QString&) override {}
    void showFieldErrors(const QString&, const QString&) override {}
    void showFailure(const QString& text) override { failures.append(text); }
    void showServerOffline() override {}
    QCoro::Task<void> showVerifyEmail(QString, std::function<QCoro::Task<QString>()>) override
    {
        co_return;
    }
    QCoro::Task<void> showSyncFailures(QStringList) override { co_return; }
    QCoro::Task<std::optional<QString>> askTwoFactor(QJsonObject block, QString login) override
    {
        ++asked;
        return TwoFactorDialog::show(m_window, std::move(block), std::move(login));
    }
    void openHome() override { ++homes; }
    QWidget* dialogHost() const override { return m_window; }

    int asked = 0;
    int homes = 0;
    QStringList failures;

private:
    QWidget* m_window;
};

} // namespace twosteptest
