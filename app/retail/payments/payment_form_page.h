#pragma once

// What the payment forms (Receive Payment, Pay Bills) share as widgets: the root column that
// holds the shown view (a spinner, an error, or the form), the redraw that builds the view anew
// only when its structure changed and otherwise refreshes the figures, the snack bar, and the
// host parts a form answers for its posting run.

#include "retail/payments/payment_form_parts.h"
#include "retail/payments/payment_posting.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class AttachButton;
class QVBoxLayout;

class PaymentFormPage : public QWidget {
    Q_OBJECT
public:
    // A snack bar at the bottom of the form: red with `error`, else green.
    void toast(const QString& text, bool error = false);
    QString lastToast() const { return m_lastToast; }
    // Leaves the form: pops its drill page, or closes its window; false when neither applies.
    bool leave();
    // Draws the form again from its state (the state's `changed` does it too).
    void rebuild();

protected:
    explicit PaymentFormPage(QWidget* parent);

    // What the view shown now is built for: when it changes, the view is built anew.
    virtual QString viewStructure() const = 0;
    // The state has loaded without error, so the view is the form and has figures to refresh.
    virtual bool showsForm() const = 0;
    virtual void buildView() = 0;
    virtual void refreshFigures() = 0;

    // Puts `next` in place of the shown view.
    void showView(QWidget* next);
    // Forgets the widgets of the view that goes; the attach button is kept (with its count) for
    // the next footer, held by the form meanwhile.
    template <typename Ui> void resetUi(Ui& ui)
    {
        AttachButton* kept = ui.attach;
        payform::holdAttachButton(kept, this);
        ui = Ui();
        ui.attach = kept;
    }

    QVBoxLayout* m_root = nullptr;
    QPointer<QWidget> m_view;
    QString m_lastToast;
    bool m_gone = false;
    bool m_rebuilding = false;
    bool m_quiet = false; // a handler changes several things: one repaint at its end

private:
    QString m_structure;
};

namespace payform {

// The host parts both forms answer alike: open while the page is, the rights question, the
// snack bars, the pending attachments, the replaced payment handed to `onReplaced`, and the
// close as the page's leave.
template <typename Page> void bindHostToPage(PaymentFormHost& host, Page* page)
{
    const QPointer<Page> self(page);
    host.isOpen = [self] { return self && self->isOpen(); };
    host.ensureRight = [self](QString subTab, QString action) {
        return askRecordRight(QPointer<QWidget>(self.data()), subTab, action);
    };
    host.showError = [self](QString t) {
        if (self) {
            self->toast(t, true);
        }
    };
    host.showSuccess = [self](QString t) {
        if (self) {
            self->toast(t, false);
        }
    };
    host.flushAttachments = [self](qint64 paymentId) {
        return flushFormAttachments(QPointer<QWidget>(self.data()),
                                    self ? self->state()->attachments() : nullptr, paymentId);
    };
    host.replaced = [self](qint64 id) {
        if (self && self->params().onReplaced) {
            self->params().onReplaced(id);
        }
    };
    host.close = [self] { return self && self->leave(); };
}

} // namespace payform
