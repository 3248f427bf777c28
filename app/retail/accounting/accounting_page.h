#pragma once

// The frame, proof banner and period button the books screens share. All three draw what their
// owner passes and keep nothing: the owner keeps loading state, data and cached copy (usually
// through `AccountingLoader`) and builds the frame again when any of it changes.

#include "diagnostics/safe_run.h"
#include "retail/widgets/r_period_picker.h"

#include <QDate>
#include <QList>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLayout;
class QPushButton;

// The text of the amber box over figures read from the cache after a failed refresh.
inline constexpr const char* kLedgerStaleText =
    "The refresh failed — these figures are from an earlier read. Check the connection and "
    "refresh before relying on them.";

// The frame of a books screen: header row (title, subtitle, actions), intro, stale banner, the
// ledger health banner, and the content: spinner, body, or the error panel with "Try again".
class AccountingPage : public QWidget {
    Q_OBJECT
public:
    struct Params {
        QString title;
        std::optional<QString> subtitle;
        std::optional<QString> intro;
        QList<QWidget*> actions; // taken over by the page, in order at the header's right end
        QWidget* body = nullptr; // taken over by the page; shown only without loading or error
        bool loading = false;
        std::optional<QString> error;
        std::function<void()> onRetry; // none: no "Try again"
        bool errorIsNotice = false;    // a refusal or notice of the backend, not a failed read
        QList<QWidget*> errorActions;  // shown under the error or notice
        bool stale = false;

        // The load's part of the page: the spinner, the error with "Try again" running `retry`,
        // and the stale box over figures from an earlier read.
        void showLoad(bool isLoading, const std::optional<QString>& failure, bool isStale,
                      std::function<void()> retry)
        {
            loading = isLoading;
            error = failure;
            stale = isStale;
            onRetry = std::move(retry);
        }
    };

    explicit AccountingPage(Params params, QWidget* parent = nullptr);

    // The parts a test or an owner looks at; null when not shown.
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QLabel* introLabel() const { return m_intro; }
    QWidget* staleBanner() const { return m_staleBanner; }
    QWidget* healthBanner() const { return m_health; }
    QWidget* spinner() const { return m_spinner; }
    QWidget* body() const { return m_body; }
    QWidget* errorPanel() const { return m_errorPanel; }
    QLabel* errorHeading() const { return m_errorHeading; }
    QLabel* errorText() const { return m_errorText; }
    QPushButton* retryButton() const { return m_retry; }
    QWidget* headerRow() const { return m_header; }

private:
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_intro = nullptr;
    QWidget* m_staleBanner = nullptr;
    QWidget* m_health = nullptr;
    QWidget* m_spinner = nullptr;
    QWidget* m_body = nullptr;
    QWidget* m_errorPanel = nullptr;
    QLabel* m_errorHeading = nullptr;
    QLabel* m_errorText = nullptr;
    QPushButton* m_retry = nullptr;
    QWidget* m_header = nullptr;
};

// A screen's "Try again" and refresh: runs its load while the screen is still there.
template <typename Screen>
std::function<void()> ledgerReload(Screen* screen, QCoro::Task<void> (Screen::*load)())
{
    QPointer<Screen> self(screen);
    return [self, load] {
        if (self) {
            diagnostics::safeRun([self, load] { return (self.data()->*load)(); });
        }
    };
}

// The amber box of figures shown from the cache (the frame's and the accounting screen's).
QWidget* ledgerStaleBox(QWidget* parent = nullptr);
// The centred progress spinner of a first load.
QWidget* ledgerSpinner(QWidget* parent = nullptr);
// Takes a screen's built frame out of its layout before the screen builds the next one; the old
// frame goes once events run, as a click may still be on its way out of it. Nothing without one.
void dropLedgerFrame(QLayout* layout, QWidget* frame);
// The centred error panel (at most 620 points wide): for a failure the cloud icon, "Could not
// load " + title + ".", the error in small grey type, the extra actions and "Try again" (when
// `onRetry` is set); for a notice the information icon, the text alone and the extra actions.
struct LedgerErrorPanel {
    QWidget* holder = nullptr; // fills the content area
    QWidget* panel = nullptr;
    QLabel* heading = nullptr; // none for a notice
    QLabel* text = nullptr;
    QPushButton* retry = nullptr;
};
LedgerErrorPanel ledgerErrorPanel(const QString& title, const QString& error,
                                  std::function<void()> onRetry, bool isNotice = false,
                                  const QList<QWidget*>& actions = {});

// A full-width box stating that a screen's figures tie out (green, `proofText`) or why they do
// not (red, `problemText`).
class AccountingProofBanner : public QWidget {
    Q_OBJECT
public:
    AccountingProofBanner(bool passed, QString proofText, QString problemText,
                          QWidget* parent = nullptr);
    bool passed() const { return m_passed; }
    QLabel* textLabel() const { return m_text; }

private:
    bool m_passed;
    QLabel* m_text = nullptr;
};

// The "Period" button: opens the period chooser on `start`–`end` and hands a chosen range to
// `onChanged`; Cancel calls nothing.
class PeriodButton : public QWidget {
    Q_OBJECT
public:
    PeriodButton(QDate start, QDate end, std::optional<QString> title,
                 std::function<void(RPeriodRange)> onChanged, QWidget* parent = nullptr);
    QPushButton* button() const { return m_button; }
    // What a press does: the chooser, then `onChanged` with a chosen range.
    QCoro::Task<void> press();

private:
    QDate m_start;
    QDate m_end;
    std::optional<QString> m_title;
    std::function<void(RPeriodRange)> m_onChanged;
    QPushButton* m_button = nullptr;
};

// The assistant button: a tap opens the assistant panel over the current screen and does not
// wait for it.
class IlvyButton : public QToolButton {
    Q_OBJECT
public:
    explicit IlvyButton(QWidget* parent = nullptr);
    void tap();
};
