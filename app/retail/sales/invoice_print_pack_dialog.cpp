// The Print Pack button with its settings button, and the "Print pack" dialog where a till
// chooses what the pack holds.

#include "retail/sales/invoice_print_pack_dialog.h"

#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/app_modal.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSizePolicy>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

const QString kAccent = QStringLiteral("#2C3AA8");

// One number chip: the chosen count filled in the primary colour with white text, the others
// outlined.
QPushButton* _countChip(int count, std::function<void()> onTap, bool selected)
{
    auto* chip = new QPushButton(QString::number(count));
    chip->setObjectName(QStringLiteral("kb_print_pack_chip_%1").arg(count));
    // A checkable button flips itself on click, so tapping the chosen chip would clear it. The tap
    // handler runs after the flip and sets each chip again from the settings.
    chip->setCheckable(true);
    chip->setChecked(selected);
    chip->setCursor(Qt::PointingHandCursor);
    chip->setFixedSize(40, 32);
    // The single `arg` call fills each %1 in the sheet: border, text and checked background.
    chip->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 16px;"
                                       " color: %1; background: transparent; }"
                                       "QPushButton:checked { background: %1; color: white; }")
                            .arg(kAccent));
    // Listens to `clicked`, which `setChecked` does not emit, so redrawing the chips from code
    // cannot call `onTap` again.
    QObject::connect(chip, &QPushButton::clicked, chip, [onTap = std::move(onTap)] { onTap(); });
    return chip;
}

} // namespace

// The settings in `edited` are the only state: each control writes its change there and then calls
// `show`, which redraws the controls from it. The caller keeps its own pointer and reads the
// result after the dialog closes. Nothing is stored here.
RAlertDialog* buildPrintPackDialog(std::shared_ptr<InvoicePackSettings> edited)
{
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("kb_print_pack_body"));
    body->setMaximumWidth(420);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    const auto bodyStyle = [](const AppTheme& t) {
        return TextStyle{kitFont(QString(), 14, 400), textRoles(t).onSurface, 0, 0};
    };
    auto* intro = new ThemedLabel(QStringLiteral("What this till prints when you press Print Pack. "
                                                 "Kept on this device, so another user's till is "
                                                 "unaffected."),
                                  bodyStyle, body);
    intro->setWordWrap(true);
    col->addWidget(intro);

    auto* copiesRow = new QHBoxLayout;
    copiesRow->addWidget(new ThemedLabel(QStringLiteral("Copies of the invoice"), bodyStyle, body));
    copiesRow->addStretch(1);
    // The boxes and the summary line are created before the chips but laid out after them, because
    // `show` captures their pointers and the chip handlers capture `show`.
    auto* labels = new QCheckBox(QStringLiteral("Mark them Customer Copy / Store Copy"), body);
    labels->setObjectName(QStringLiteral("kb_print_pack_labels"));
    auto* packing = new QCheckBox(QStringLiteral("Include a packing list"), body);
    packing->setObjectName(QStringLiteral("kb_print_pack_packing"));
    auto* packingNote = new QLabel(QStringLiteral("Quantities and bin locations, no prices."), body);
    packingNote->setContentsMargins(24, 0, 0, 0);
    auto* prints = new QLabel(body);
    prints->setObjectName(QStringLiteral("kb_print_pack_summary"));

    // Every change shows at once: the chips, the label box's state and the summary line.
    const auto show = [edited, labels, packing, prints](const QList<QPushButton*>& all) {
        // A chip's index in the list is also its count, so the chips must be appended in order
        // from 0. A stored count of 4 or 5 checks no chip, while the summary line still names it.
        for (int n = 0; n < all.size(); ++n) {
            all[n]->setChecked(edited->invoiceCopies == n);
        }
        labels->setChecked(edited->labelCopies);
        // With 0 or 1 copy there is nothing to tell apart, so the box is greyed out. Its tick is
        // kept and applies again once two or more copies are chosen.
        labels->setEnabled(edited->invoiceCopies > 1);
        packing->setChecked(edited->packingList);
        prints->setText(QStringLiteral("Prints: ") + edited->summary());
    };
    // Shared because the handlers are made while the list is still filling: the handler of chip 0
    // exists before chips 1 to 3, yet sees all four when it is clicked.
    auto chipList = std::make_shared<QList<QPushButton*>>();
    for (int n = 0; n <= 3; ++n) {
        QPushButton* chip = _countChip(
            n,
            [edited, n, chipList, show] {
                *edited = edited->copyWith(n);
                show(*chipList);
            },
            edited->invoiceCopies == n);
        chipList->append(chip);
        copiesRow->addWidget(chip);
    }
    // The chips were created without a parent; adding their row to the layout of `body` makes
    // `body` own them.
    col->addLayout(copiesRow);
    col->addWidget(labels);
    col->addWidget(packing);
    col->addWidget(packingNote);
    col->addWidget(prints);
    QObject::connect(labels, &QCheckBox::toggled, body, [edited, chipList, show](bool on) {
        // `show` sets the boxes itself, which emits `toggled` again. By then `edited` already
        // holds the value, so this test ends the round instead of recursing.
        if (edited->labelCopies != on) {
            *edited = edited->copyWith(std::nullopt, std::nullopt, on);
            show(*chipList);
        }
    });
    QObject::connect(packing, &QCheckBox::toggled, body, [edited, chipList, show](bool on) {
        if (edited->packingList != on) {
            *edited = edited->copyWith(std::nullopt, on);
            show(*chipList);
        }
    });
    // Sets the first state after the handlers are connected. If labels are stored as on, the box
    // goes from unchecked to checked and emits `toggled(true)`, which matches `edited` and changes
    // nothing.
    show(*chipList);

    RAlertDialog::Fields f;
    f.title = rAlertTitle(QStringLiteral("Print pack"));
    f.content = body;
    // The last argument is the answer the dialog closes with: false here, true for Save.
    // `showPrintPackSettings` reads it back.
    KitButton* cancel = rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                                   KitButton::Tone::Primary, false);
    cancel->setObjectName(QStringLiteral("kb_print_pack_cancel"));
    KitButton* save = rPopButton(QStringLiteral("Save"), KitButton::Variant::Filled,
                                 KitButton::Tone::Primary, true);
    save->setObjectName(QStringLiteral("kb_print_pack_save"));
    f.actions = {cancel, save};
    return new RAlertDialog(f);
}

QCoro::Task<bool> showPrintPackSettings(QPointer<QWidget> context)
{
    const InvoicePackSettings stored = co_await InvoicePackSettings::load();
    // The widget may be destroyed while the settings load, so the pointer is tested after the
    // await and before the dialog is opened over it.
    if (!context) {
        co_return false;
    }
    // The dialog works on this separate copy, so Cancel needs no undo: the copy is dropped and the
    // store stays untouched.
    auto edited = std::make_shared<InvoicePackSettings>(stored);
    RAlertDialog* dialog = buildPrintPackDialog(edited);
    const ModalOptions options;
    const QVariant answer = co_await showOverlayDialog(context.data(), dialog, options);
    // An empty answer also converts to false, so a dialog closed without either button giving a
    // value counts as Cancel.
    if (!answer.toBool()) {
        co_return false;
    }
    const InvoicePackSettings chosen = *edited;
    co_await chosen.save();
    co_return true;
}

// Returns a row that holds both buttons and belongs to `parent`. Either callback may be empty;
// both are tested before they are called.
QWidget* printPackButton(QWidget* parent, std::function<void()> onPrint,
                         std::function<void()> onSettingsSaved)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("kb_print_pack_row"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* print = new KitButton(QStringLiteral("Print Pack"), KitButton::Variant::Outlined,
                                KitButton::Tone::Primary, row);
    print->setObjectName(QStringLiteral("kb_print_pack"));
    print->setIcon(row->style()->standardIcon(QStyle::SP_FileIcon));
    // A fixed width given to the row goes to the Print Pack button; otherwise both keep their size.
    print->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    print->setAction([onPrint = std::move(onPrint)] {
        if (onPrint) {
            onPrint();
        }
    });
    auto* settings = new QToolButton(row);
    settings->setObjectName(QStringLiteral("kb_print_pack_settings"));
    settings->setToolTip(QStringLiteral("What the print pack contains"));
    settings->setText(QStringLiteral("\u2699"));
    settings->setAutoRaise(true);
    // A guarded pointer, because the row can disappear while the settings dialog is being
    // prepared; `showPrintPackSettings` then finds it null and answers false.
    QPointer<QWidget> context(row);
    QObject::connect(settings, &QToolButton::clicked, row,
                     [context, onSettingsSaved = std::move(onSettingsSaved)]() {
                         // The inner coroutine captures nothing and takes its values as
                         // parameters. Captures would live in the temporary lambda object, which
                         // is gone once the click handler returns, whereas by-value parameters are
                         // kept in the coroutine frame until the dialog has closed.
                         [](QPointer<QWidget> ctx, std::function<void()> saved) -> QCoro::Task<void> {
                             const bool wasSaved = co_await showPrintPackSettings(ctx);
                             if (wasSaved && saved) {
                                 saved();
                             }
                         }(context, onSettingsSaved);
                     });
    layout->addWidget(print);
    layout->addWidget(settings);
    return row;
}
