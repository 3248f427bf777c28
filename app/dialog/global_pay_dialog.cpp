#include "dialog/global_pay_dialog.h"

#include "dialog/dialog_colors.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/app_modal.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

enum class PayTone { Info, Good, Bad, Warn, Plain, Muted, Panel, PanelStrong };

TextStyleFn payToned(PayTone tone, bool title, bool bold = false, bool tabular = false,
                     double scale = 1.0)
{
    return [tone, title, bold, tabular, scale](const AppTheme& theme) {
        TextStyle s = title ? DialogTextStyles::getTitle(theme) : DialogTextStyles::getBody(theme);
        const ThemeTextRoles roles = textRoles(theme);
        switch (tone) {
        case PayTone::Info:
            s.color = toneTextOnSurfaces(theme, QColor(0x15, 0x65, 0xc0));
            break;
        case PayTone::Good:
            s.color = toneTextOnSurfaces(theme, QColor(0x2e, 0x7d, 0x32));
            break;
        case PayTone::Bad:
            s.color = DialogColors::error();
            break;
        case PayTone::Warn:
            s.color = toneTextOnSurfaces(theme, QColor(0xef, 0x6c, 0x00));
            break;
        case PayTone::Muted:
            s.color = roles.onSurfaceMuted;
            break;
        case PayTone::Panel:
            s.color = labelOnFill(theme.errorContainer, theme.onErrorContainer);
            break;
        case PayTone::PanelStrong:
            s.color = labelOnFill(theme.errorContainer, DialogColors::error());
            break;
        case PayTone::Plain:
            break;
        }
        if (bold) {
            s.font.setWeight(QFont::ExtraBold);
        }
        if (scale != 1.0) {
            if (s.font.pixelSize() > 0) {
                s.font.setPixelSize(qRound(s.font.pixelSize() * scale));
            } else {
                s.font.setPointSizeF(s.font.pointSizeF() * scale);
            }
        }
        if (tabular) {
            // Figures of one width, so the waiting time does not jitter as it counts.
            s.font.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
            s.font.setFamily(QStringLiteral("monospace"));
        }
        return s;
    };
}

const QString kTryAgainTail = QStringLiteral("! Please Try Again..");

} // namespace

GlobalPaymentStatus::GlobalPaymentStatus(GlobalPayInputs inputs,
                                         std::unique_ptr<GlobalPayConnector> connector,
                                         QWidget* parent)
    : QWidget(parent),
      m_state(new GlobalPaymentStatusState(std::move(inputs), std::move(connector))),
      m_ownsRun(true)
{
    setObjectName(QStringLiteral("GlobalPaymentStatus"));
    m_column = new QVBoxLayout(this);
    connect(m_state, &GlobalPaymentStatusState::changed, this, &GlobalPaymentStatus::rebuild);
    connect(m_state, &GlobalPaymentStatusState::closed, this, &GlobalPaymentStatus::onClosed);
    rebuild();
    m_state->start();
}

GlobalPaymentStatus::GlobalPaymentStatus(GlobalPaymentStatusState* state, QWidget* parent)
    : QWidget(parent), m_state(state)
{
    state->setParent(this);
    setObjectName(QStringLiteral("GlobalPaymentStatus"));
    m_column = new QVBoxLayout(this);
    connect(m_state, &GlobalPaymentStatusState::changed, this, &GlobalPaymentStatus::rebuild);
    rebuild();
}

GlobalPaymentStatus::~GlobalPaymentStatus()
{
    if (m_state && m_ownsRun) {
        m_state->disconnect(this);
        // The state hands the terminal back (a last ACK may be due), then goes.
        m_state->dispose(true);
    }
}

QCoro::Task<QVariant> GlobalPaymentStatus::open(QWidget* context, GlobalPayInputs inputs)
{
    auto* content = new GlobalPaymentStatus(std::move(inputs));
    auto* frame = new ResponsiveDialog(content, kTitle, std::nullopt, false);
    ModalOptions options;
    options.dismissible = false;
    const QVariant value = co_await showOverlayDialog(context, frame, options);
    co_return value;
}

void GlobalPaymentStatus::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    guardRoute();
}

// A dismissed dialog would drop a charge in progress: whatever frame shows it, only its own
// buttons close it.
void GlobalPaymentStatus::guardRoute()
{
    if (ModalRoute* route = ModalRoute::of(this)) {
        route->setDismissible(false);
        route->setWillPop([] { return false; });
    }
}

void GlobalPaymentStatus::onClosed(const QVariant& value)
{
    if (ModalRoute* route = ModalRoute::of(this)) {
        route->pop(value);
    }
}

bool GlobalPaymentStatus::failureView() const
{
    const GlobalPaymentStatusState& s = *m_state;
    if (s.declined()) {
        return true;
    }
    if (s.message().isEmpty()) {
        return false;
    }
    return !((s.outcomeInDoubt() && s.lateGraceRunning()) || s.terminalHolding());
}

QStringList GlobalPaymentStatus::buttonLabels() const
{
    return m_buttons.labels();
}

KitButton* GlobalPaymentStatus::button(const QString& label) const
{
    return m_buttons.find(label);
}

KitButton* GlobalPaymentStatus::addButton(QVBoxLayout* column, const QString& label, bool primary,
                                          bool destructive, std::function<void()> action)
{
    return m_buttons.add(column, label, primary, destructive, std::move(action));
}

void GlobalPaymentStatus::rebuild()
{
    if (m_body) {
        m_body->hide();
        m_body->deleteLater();
    }
    m_buttons.clear();
    m_texts.clear();
    m_body = new QWidget(this);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_column->addWidget(m_body);
    if (m_state) {
        if (failureView()) {
            buildFailed(column);
        } else {
            buildStatus(column);
        }
    }
    m_body->show();
}

void GlobalPaymentStatus::buildStatus(QVBoxLayout* column)
{
    const GlobalPaymentStatusState& s = *m_state;
    const GlobalPayInputs& in = s.inputs();
    const QString money = in.symbol + in.amount;
    auto line = [this, column](const QString& text, TextStyleFn style, Qt::Alignment align = Qt::AlignLeft) {
        auto* l = new ThemedLabel(text, std::move(style), m_body);
        l->setWordWrap(true);
        l->setAlignment(align);
        column->addWidget(l);
        m_texts << text;
        return l;
    };

    const QString result = s.resultMsg();
    if (result.isEmpty()) {
        column->addWidget(DialogComponents::loadingIndicator());
        line(QStringLiteral("Processing Payment..."), payToned(PayTone::Info, true), Qt::AlignCenter);
    } else if (result == QLatin1String("Approved")) {
        line(s.recoveredCharge() ? QStringLiteral("✔ Already Charged — Sale Recorded\n(card was NOT charged again)")
                                 : QStringLiteral("✔ Payment Approved"),
             payToned(PayTone::Good, true), Qt::AlignCenter);
    } else {
        line(QStringLiteral("✖ Payment Declined"), payToned(PayTone::Bad, true), Qt::AlignCenter);
    }

    auto detail = [this, column](const QString& label, const QString& value, PayTone tone) {
        auto* row = new QWidget(m_body);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(new ThemedLabel(label, payToned(PayTone::Muted, false), row));
        h->addStretch(1);
        h->addWidget(new ThemedLabel(value, payToned(tone, false), row));
        column->addWidget(row);
        m_texts << label + QStringLiteral(": ") + value;
    };
    detail(QStringLiteral("Payment Amount"), money, PayTone::Plain);
    detail(QStringLiteral("Transaction Type"), in.transactionType, PayTone::Plain);
    if (in.isReturn) {
        detail(QStringLiteral("Return Status"), QStringLiteral("Processing"), PayTone::Warn);
    }
    // "Global Pay" stands in for the provider's logo.
    line(QStringLiteral("Secured by Global Pay"), payToned(PayTone::Muted, false), Qt::AlignCenter);

    if (!result.isEmpty()) {
        return;
    }
    line(s.waitGuidance(), payToned(PayTone::Plain, false), Qt::AlignCenter);
    const QString elapsed = s.waitElapsedLabel();
    if (!elapsed.isEmpty()) {
        line(elapsed, payToned(PayTone::Muted, false, false, true), Qt::AlignCenter);
    }
    QPointer<GlobalPaymentStatusState> state = m_state;
    if (!s.cancelRequested() && !s.terminalHolding()) {
        addButton(column, QStringLiteral("Cancel — Card Not Tapped Yet"), false, true, [state] {
            if (state) {
                state->userCancelSale();
            }
        });
    } else if (s.forceCloseOffered()) {
        addButton(column, QStringLiteral("Still Stuck — Close & Keep Order"), false, false, [state] {
            if (state) {
                state->forceCloseStuckSale();
            }
        });
    }
}

void GlobalPaymentStatus::buildFailed(QVBoxLayout* column)
{
    const GlobalPaymentStatusState& s = *m_state;
    const GlobalPayInputs& in = s.inputs();
    const QString money = in.symbol + in.amount;
    auto line = [this](QVBoxLayout* into, QWidget* parent, const QString& text, TextStyleFn style) {
        auto* l = new ThemedLabel(text, std::move(style), parent);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignCenter);
        into->addWidget(l);
        m_texts << text;
        return l;
    };

    if (s.verifying()) {
        column->addWidget(DialogComponents::loadingIndicator());
        line(column, m_body, QStringLiteral("Checking the terminal for this charge…"),
             payToned(PayTone::Info, true));
        line(column, m_body, QStringLiteral("Reading the batch can take up to a minute on a busy day."),
             payToned(PayTone::Muted, false));
        return;
    }

    const AppTheme& theme = ThemeApplier::current();
    auto* panel = new QFrame(m_body);
    panel->setObjectName(QStringLiteral("failurePanel"));
    panel->setStyleSheet(QStringLiteral("QFrame#failurePanel { background: %1; border: 1px solid %2; "
                                        "border-radius: 10px; }")
                             .arg(theme.errorContainer.name(), DialogColors::error().name()));
    auto* inner = new QVBoxLayout(panel);
    inner->setContentsMargins(16, 16, 16, 16);
    inner->setSpacing(8);
    const bool doubt = s.outcomeInDoubt();
    line(inner, panel, doubt ? QStringLiteral("?") : QStringLiteral("✖"),
         payToned(PayTone::PanelStrong, true, true, false, 2.0));
    const QString title = doubt ? QStringLiteral("PAYMENT NOT COMPLETED")
                                : (s.declined() ? QStringLiteral("PAYMENT DECLINED")
                                                : QStringLiteral("PAYMENT FAILED"));
    line(inner, panel, title, payToned(PayTone::PanelStrong, true, true));
    line(inner, panel,
         money + (doubt ? QStringLiteral(" — no response from the terminal. Check the terminal screen "
                                         "before charging any other way.")
                        : QStringLiteral(" was NOT charged.")),
         payToned(PayTone::Panel, false));
    QString detail = s.declined() ? s.declineText() : s.message();
    detail = detail.remove(kTryAgainTail).trimmed();
    if (!detail.isEmpty()) {
        line(inner, panel, detail, payToned(PayTone::Panel, false));
    }
    column->addWidget(panel);

    QPointer<GlobalPaymentStatusState> state = m_state;
    if (doubt) {
        if (!s.safeRetryHidden()) {
            addButton(column, QStringLiteral("Tap Card Again — Safe Retry"), true, false, [state] {
                if (state) {
                    state->replayForVerdict();
                }
            });
            line(column, m_body,
                 QStringLiteral("If that first attempt did charge, the terminal returns the original "
                                "payment instead of charging again."),
                 payToned(PayTone::Muted, false));
        }
        // The check on the terminal compares sales: a refund in doubt is only closed.
        if (!s.inputs().isReturn) {
            addButton(column, QStringLiteral("Check on Terminal"), false, false, [state] {
                if (state) {
                    state->verifyOnTerminal();
                }
            });
        }
        addButton(column, QStringLiteral("Close — Keep Order"), false, false, [state] {
            if (state) {
                state->closeKeepOrder();
            }
        });
        return;
    }
    addButton(column, QStringLiteral("Retry — Try Another Card"), true, false, [state] {
        if (state) {
            state->retryPayment();
        }
    });
    addButton(column, QStringLiteral("Use Another Payment Method"), false, false, [state] {
        if (state) {
            state->closeKeepOrder();
        }
    });
    addButton(column, QStringLiteral("Cancel Sale"), false, true, [state] {
        if (state) {
            state->finishCancelSale();
        }
    });
}
