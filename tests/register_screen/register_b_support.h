#pragma once

// The register's selection, cart panel and actions: the catalogue fixture, a shown window as
// the screen's context, and the books stand-in with a session.

#include "books_backend/books_backend.h"
#include "functions/common_functions.h"
#include "harness.h"
#include "wait_for_child.h"
#include "helpers/secure_auth_helper.h"
#include "register_support.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWidget>

namespace regtest {

inline const QString kSession = QStringLiteral("Bearer register-b");

class RegisterBTest : public RegisterTest {
protected:
    void SetUp() override
    {
        RegisterTest::SetUp();
        ASSERT_NE(backend.start(), 0);
        kbtest::wait(kbtest::prefs().setString("books_base_url", backend.baseUrl()));
        backend.addCredential(kSession, {1});
        kbtest::wait(SecureAuthHelper::saveToken(kSession));
        window.resize(1280, 800);
        window.show();
        QApplication::setActiveWindow(&window);
        (void)QTest::qWaitForWindowExposed(&window);
        shownController();
    }

    // The text of the notice on show, empty when none.
    static QString toastText()
    {
        QWidget* toast = CommonFunctions::currentToast();
        if (!toast) {
            return {};
        }
        QStringList texts;
        for (QLabel* l : toast->findChildren<QLabel*>()) {
            if (!l->text().isEmpty()) {
                texts << l->text();
            }
        }
        return texts.join(QLatin1Char('\n'));
    }

    template <typename T>
    T* waitForChild(const char* name = nullptr)
    {
        return kbtest::waitForVisibleChild<T>(window, name);
    }

    books::BooksBackend backend;
    QWidget window;
};

} // namespace regtest
