#pragma once

// A signed-in till on the books stand-in with a window whose overlay holds the Live Support
// panel, its dialogs and the viewing banner.

#include "books_backend/books_backend.h"
#include "books_backend/books_support.h"
#include "harness.h"
#include "helpers/secure_auth_helper.h"
#include "services/books_server.h"
#include "services/support_chat_service.h"
#include "support/screen_mirror_service.h"
#include "support/support_chat_panel.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

namespace livesupport {

inline const QString kCredential = QStringLiteral("Bearer support-1");

class LiveSupport : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(backend.start(), 0);
        backend.addCredential(kCredential, {1});
        kbtest::wait(kbtest::prefs().setString(BooksServer::kBaseUrlKey, backend.baseUrl()));
        ASSERT_TRUE(kbtest::wait(SecureAuthHelper::saveToken(kCredential)));
        window.resize(1000, 700);
        window.show();
    }

    void TearDown() override
    {
        SupportChatService::instance().stopBadgePolling();
        ScreenMirrorService::instance().stop();
        if (auto* layer = OverlayLayer::of(&window)) {
            layer->closeAll();
        }
        kbtest::processEvents();
    }

    books::SupportDesk& desk() { return backend.support(); }

    SupportChatPanel* panel() const { return window.findChild<SupportChatPanel*>(); }

    // Opens the panel and waits for the conversation.
    SupportChatPanel* openPanel()
    {
        showSupportChatPanel(&window);
        kbtest::waitUntil([this] { return panel() && !panel()->isLoading(); });
        return panel();
    }

    void poll() { kbtest::wait(panel()->pollOnce()); }

    // A visible kit button with this label anywhere over the window; null when none.
    KitButton* button(const QString& label) const
    {
        for (KitButton* b : window.findChildren<KitButton*>()) {
            if (b->labelWidget()->text() == label && b->isVisible()) {
                return b;
            }
        }
        return nullptr;
    }

    bool consentShown() const { return button(QStringLiteral("Allow")) != nullptr; }

    // Presses a dialog button and lets its answer reach the stand-in.
    void press(const QString& label, const std::function<bool()>& settled)
    {
        KitButton* b = button(label);
        ASSERT_NE(b, nullptr) << label.toStdString();
        b->click();
        ASSERT_TRUE(kbtest::waitUntil(settled));
        kbtest::processEvents();
    }

    QStringList visibleTexts(const QString& objectName) const
    {
        QStringList out;
        for (QLabel* l : window.findChildren<QLabel*>(objectName)) {
            out << l->text();
        }
        return out;
    }

    books::BooksBackend backend;
    QWidget window;
};

} // namespace livesupport
