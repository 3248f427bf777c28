// The outputs card of the purchase editor: a saved document is sent at once, a new one holds
// four ticks that run after its first save; and the actions sheet of a saved bill.
#include "diagnostics/safe_run.h"
#include "retail/purchases/purchase_doc_actions.h"
#include "retail/purchases/purchase_editor_screen.h"
#include "retail/sales/invoice_rail_widgets.h"
#include "widgets/kit_widgets.h"

#include <QCheckBox>
#include <QJsonObject>
#include <QVBoxLayout>

namespace {

using Guard = QPointer<PurchaseEditorScreen>;

// True when the screen object still exists and does not report _gone(). The null test comes first
// because the QPointer clears itself once the screen is destroyed, and _gone() could not be called
// then.
bool alive(const Guard& self)
{
    return self && !self->_gone();
}

} // namespace

// Builds one tick box from the state's current value. A click ignores the box's own new state and
// reports the opposite of the value captured here, so a box built with ticked false calls
// onChanged(true). Because that value is fixed at build time, the box has to be rebuilt after each
// change.
QWidget* PurchaseEditorScreen::_shareToggle(const QString& label, const QString& icon, bool ticked,
                                            std::function<void(bool)> onChanged)
{
    auto* box = new QCheckBox(label);
    box->setObjectName(QStringLiteral("pe-tick-") + icon);
    box->setChecked(ticked);
    QFont font = box->font();
    font.setBold(ticked);
    box->setFont(font);
    // The state decides: the rail is made again with the new tick.
    QObject::connect(box, &QCheckBox::clicked, box,
                     [ticked, onChanged = std::move(onChanged)] { onChanged(!ticked); });
    return box;
}

// An empty _editId() means the document has no saved copy yet, and that one test picks the whole
// card: buttons that act at once, or ticks that only store flags in the state.
QWidget* PurchaseEditorScreen::_docOutputs()
{
    const Guard self(this);
    const bool editing = !s->_editId().isEmpty();
    QList<QWidget*> tiles;
    if (editing) {
        // The step numbers tie each button to a case of the switch below: 0 to 2 have their own
        // case and 3 falls to default. A new button needs its own case, or it would act as
        // WhatsApp.
        const struct {
            const char* text;
            const char* key;
            int step;
        } buttons[] = {{"Print", "pe-out-print", 0},
                       {"Save PDF", "pe-out-save", 1},
                       {"Email", "pe-out-email", 2},
                       {"WhatsApp", "pe-out-whatsapp", 3}};
        for (const auto& b : buttons) {
            auto* button = new KitButton(QString::fromUtf8(b.text), KitButton::Variant::Outlined,
                                         KitButton::Tone::Primary);
            button->setObjectName(QLatin1String(b.key));
            const int step = b.step;
            // The click can come long after the card was built, so the screen is tested again
            // before its state is read.
            button->setAction([self, step] {
                if (!alive(self)) {
                    return;
                }
                _PurchaseEditorScreenState* state = self->state();
                QWidget* const host = self.data();
                diagnostics::safeRun([state, host, step]() -> QCoro::Task<void> {
                    switch (step) {
                    case 0:
                        co_await state->_openDocPdf(host);
                        break;
                    case 1:
                        // The same call as Print, told apart only by the second argument.
                        co_await state->_openDocPdf(host, true);
                        break;
                    case 2:
                        co_await state->_emailDoc(host);
                        break;
                    default:
                        co_await state->_whatsAppDoc(host);
                        break;
                    }
                });
            });
            tiles << button;
        }
    } else {
        _PurchaseEditorScreenState* state = s;
        // Takes a pointer to a member so that one helper serves all four flags. The change goes
        // through _setState, and the inner lambda captures by reference, so it must run before
        // that call returns.
        const auto flip = [state](bool _PurchaseEditorScreenState::*flag) {
            return [state, flag](bool on) { state->_setState([&] { state->*flag = on; }); };
        };
        tiles << _shareToggle(QStringLiteral("Print"), QStringLiteral("print"), s->_printAfterSave,
                              flip(&_PurchaseEditorScreenState::_printAfterSave));
        tiles << _shareToggle(QStringLiteral("Save PDF"), QStringLiteral("pdf"), s->_pdfAfterSave,
                              flip(&_PurchaseEditorScreenState::_pdfAfterSave));
        tiles << _shareToggle(QStringLiteral("Email"), QStringLiteral("email"), s->_emailAfterSave,
                              flip(&_PurchaseEditorScreenState::_emailAfterSave));
        tiles << _shareToggle(QStringLiteral("WhatsApp"), QStringLiteral("whatsapp"),
                              s->_whatsAppAfterSave,
                              flip(&_PurchaseEditorScreenState::_whatsAppAfterSave));
    }
    QWidget* card = rail_widgets::card(editing ? QStringLiteral("Send this document")
                                               : QStringLiteral("When this is saved"),
                                       _grid(tiles, editing ? 6 : 4));
    card->setObjectName(QStringLiteral("pe-outputs"));
    return card;
}

QCoro::Task<void> PurchaseEditorScreen::_runCheckedOutputs()
{
    QWidget* const host = this;
    co_await s->_runCheckedOutputs(host);
}

// The map is taken by value, so the coroutine holds its own copy. The JSON form and the _isPo()
// answer are also locals of the coroutine and stay valid until the sheet's task is finished.
QCoro::Task<void> PurchaseEditorScreen::_showDocActionsFor(QVariantMap purchase)
{
    QWidget* const host = this;
    const QJsonObject saved = QJsonObject::fromVariantMap(purchase);
    const bool isPo = _isPo();
    co_await purchase_doc_actions::showPurchaseDocActions(host, saved, isPo);
}
