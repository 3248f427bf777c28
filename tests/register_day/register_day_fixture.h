/*
 * Gives the register-day tests a running books backend, a saved session and a shown window. SetUp
 * stores the ids, starts the backend, saves its address and registers one token on both sides, so
 * that requests from a screen are accepted. Tests then put a screen into the window, act on it,
 * and read the backend's exchanges or the text of the toast and snack bar. The order in SetUp
 * matters, since the address exists once the backend has started.
 */
#pragma once

// The register's day against the books stand-in: a signed-in till of business 1 at location 7,
// a shown window as the screens' context, and the printer stand-in on loopback.

#include "Local_db/local_db.h"
#include "books_backend/books_backend.h"
#include "escpos_printer/escpos_printer.h"
#include "functions/common_functions.h"
#include "harness.h"
#include "wait_for_child.h"
#include "helpers/secure_auth_helper.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace dayfix {

inline const QString kSession = QStringLiteral("Bearer register-day");

class RegisterDayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("bid"), 1));
        kbtest::wait(kbtest::prefs().setInt(QStringLiteral("location_id"), 7));
        ASSERT_NE(backend.start(), 0);
        kbtest::wait(kbtest::prefs().setString(QStringLiteral("books_base_url"), backend.baseUrl()));
        backend.addCredential(kSession, {1});
        backend.addDemoUsers();
        kbtest::wait(SecureAuthHelper::saveToken(kSession));
        window.resize(1280, 800);
        window.show();
        QApplication::setActiveWindow(&window);
        (void)QTest::qWaitForWindowExposed(&window);
    }

    // Runs one statement on the local database and waits for it; a failure prints the error with
    // its SQL. ASSERT_FALSE needs a function that returns void.
    static void exec(const QString& sql, const QVariantList& args = {})
    {
        LocalDB db;
        const DbResult<DbNothing> r = kbtest::wait(db.updateTable(sql, args));
        ASSERT_FALSE(r.failed) << r.error.toStdString() << " in " << sql.toStdString();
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
        // Line breaks become spaces, so a message wrapped over two lines still matches a one-line
        // search text.
        return texts.join(QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    bool waitForToast(const QString& part)
    {
        return kbtest::waitUntil([&] { return toastText().contains(part); });
    }
    // The snack bar's text, empty when none.
    QString snackText() const
    {
        OverlayLayer* layer = OverlayLayer::of(&window);
        QWidget* snack = layer ? layer->snackBar() : nullptr;
        if (!snack) {
            return {};
        }
        QStringList texts;
        for (QLabel* l : snack->findChildren<QLabel*>()) {
            texts << l->text();
        }
        return texts.join(QLatin1Char(' '));
    }
    template <typename T>
    T* waitForChild(const char* name = nullptr)
    {
        return kbtest::waitForVisibleChild<T>(window, name);
    }

    // Declared before the window and so destroyed after it: screens that the window still owns go
    // while the backend exists.
    books::BooksBackend backend;
    QWidget window;
};

} // namespace dayfix
