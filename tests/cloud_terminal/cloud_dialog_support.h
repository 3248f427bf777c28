#pragma once

#include "cloud_fixture.h"
#include "dialog/global_pay_cloud_dialog.h"
#include "functions/cloud_tenders.h"
#include "functions/payment_outbox.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <chrono>
#include <memory>

namespace cloudtest {

using namespace std::chrono_literals;

// The cloud payment dialog shown over a window, against the relay stand-in and the fake clock.
class CloudDialogTest : public CloudTest {
protected:
    void SetUp() override
    {
        CloudTest::SetUp();
        PaymentOutbox::splitInProgress = false;
        window.resize(1000, 900);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        OverlayLayer::attach(&window);
    }
    void TearDown() override
    {
        if (dialog) {
            if (ModalRoute* route = ModalRoute::of(dialog)) {
                route->setWillPop(nullptr);
                route->pop(QVariant(false));
            }
        }
        settleNetwork();
        PaymentOutbox::splitInProgress = false;
        CloudTest::TearDown();
    }

    static GlobalPayCloudInputs sale(const QString& amount, const QString& invoice = QStringLiteral("INV-100"))
    {
        GlobalPayCloudInputs in;
        in.symbol = QStringLiteral("$");
        in.amount = amount;
        in.requestId = invoice;
        in.transactionType = QStringLiteral("Credit");
        return in;
    }

    void open(GlobalPayCloudInputs in)
    {
        closed.reset();
        auto slot = std::make_shared<std::optional<bool>>();
        closedSlot = slot;
        keepResult<bool>(GlobalPayCloudStatus::open(&window, std::move(in)), slot);
        kbtest::waitUntil([&] { return window.findChild<GlobalPayCloudStatus*>() != nullptr; });
        dialog = window.findChild<GlobalPayCloudStatus*>();
        ASSERT_TRUE(dialog);
        settleNetwork();
    }

    std::optional<bool> closedWith() const { return closedSlot ? *closedSlot : std::nullopt; }

    // Lets every request in flight come back and the coroutines waiting for it run on.
    static void settleNetwork()
    {
        for (int i = 0; i < 4; ++i) {
            kbtest::processEvents();
            kbtest::waitUntil([] { return PooledHttp::instance().inFlightCount() == 0; },
                              std::chrono::milliseconds(3000));
            kbtest::processEvents();
        }
    }

    // Moves the fake clock on by `span`, timer by timer, letting the network answer between.
    static void advance(std::chrono::milliseconds span)
    {
        auto left = span;
        for (;;) {
            settleNetwork();
            const auto due = kbtest::clock().untilNextDue();
            if (!due || *due > left) {
                kbtest::clock().advance(left);
                settleNetwork();
                return;
            }
            kbtest::clock().advance(*due);
            left -= *due;
        }
    }

    // Runs the fake clock until `done` holds, at most `limit` of fake time.
    static bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s)
    {
        QElapsedTimer real;
        real.start();
        for (auto spent = 0ms; spent < limit && !done() && real.elapsed() < 60'000;) {
            // Files are written on threads of their own: give them real time too.
            kbtest::waitUntil(done, 30ms);
            // While a request is on its way the clock stands still, as it does for a person
            // waiting on a slow machine.
            if (!done() && PooledHttp::instance().inFlightCount() == 0) {
                advance(100ms);
                spent += 100ms;
            }
        }
        return done();
    }

    bool shows(const QString& text) const { return dialog && dialog->shownTexts().contains(text); }
    bool showsStarting(const QString& start) const
    {
        if (!dialog) {
            return false;
        }
        for (const QString& t : dialog->shownTexts()) {
            if (t.startsWith(start)) {
                return true;
            }
        }
        return false;
    }

    // A relay answer to a start whose command is already finished.
    static books::Answer finishedStart(const QJsonObject& data)
    {
        QJsonObject d = data;
        d.insert(QStringLiteral("finished"), true);
        d.insert(QStringLiteral("status"), QStringLiteral("COMPLETE"));
        return books::Answer::json(200, QJsonObject{{"success", 1}, {"msg", ""}, {"data", d}});
    }

    QList<QJsonObject> startBodies(const QString& kind) const
    {
        QList<QJsonObject> out;
        for (const books::Exchange& e : relayCalls(kind)) {
            out << QJsonDocument::fromJson(e.body).object();
        }
        return out;
    }

    int pollCount() const
    {
        int n = 0;
        for (const books::Exchange& e : backend->exchanges()) {
            n += e.path.startsWith(QStringLiteral("gp-uci/result/")) ? 1 : 0;
        }
        return n;
    }

    QWidget window;
    QPointer<GlobalPayCloudStatus> dialog;
    std::optional<bool> closed;
    std::shared_ptr<std::optional<bool>> closedSlot;
};

} // namespace cloudtest
