/*
 * Runs two dialogs as tasks: one edits the stored cheque setup, the other asks for the stock
 * before printing. The setup dialog loads the stored values into a shared SetupState, and its
 * rebuild function draws the sections again whenever a choice changes what they show. Text entries
 * are made once and moved from one set of sections to the next, so typed text lasts; readEntries
 * copies it into the setup just before storing. The layout designer is reached through an
 * installed function, and its result is read back from storage. The stock dialog keeps the choice
 * in a shared value and stores it only on Print.
 */
#include "retail/print/cheque_dialogs.h"

#include "diagnostics/safe_run.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/asset_icon.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

ChequeLayoutDesignerOpener& designerOpener()
{
    // Held inside the function so that it exists from the first call, whatever order static
    // objects in other files start in. An empty opener means that no designer is installed.
    static ChequeLayoutDesignerOpener opener;
    return opener;
}

QLabel* caption(const QString& text)
{
    auto* label = new QLabel(text);
    QFont f = label->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 0.85);
    label->setFont(f);
    label->setContentsMargins(0, 8, 0, 0);
    return label;
}

QLabel* note(const QString& text)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #6B7490;"));
    return label;
}

// The four stock rows, a tap choosing one; `chosen` is called with the new stock.
QWidget* styleRows(ChequeStock current, std::function<void(ChequeStock)> chosen)
{
    auto* box = new QWidget;
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    // The group belongs to the box and lets one row be marked at a time, so the rows need no
    // redrawing after a tap.
    auto* group = new QButtonGroup(box);
    for (const ChequeStock stock : chequeStocks()) {
        auto* row = new QRadioButton(chequeStockLabel(stock), box);
        row->setObjectName(QStringLiteral("cheque-style-") + chequeStockName(stock));
        row->setChecked(stock == current);
        group->addButton(row);
        // clicked comes from a user's tap and not from setChecked, so marking the current stock
        // above does not call `chosen`.
        QObject::connect(row, &QRadioButton::clicked, box, [chosen, stock] { chosen(stock); });
        col->addWidget(row);
    }
    return box;
}

// The limits an entry's number is held to. `key` leads to the member through memberOf(), so both
// functions must use the same names.
struct EntryRange {
    QString key;
    QString label;
    double low;
    double high;
};

// What an open setup dialog holds: the setup and stock being edited, and one text controller
// per entry, living as long as the dialog.
struct SetupState {
    ChequeSetup setup;
    ChequeStock stock = ChequeStock::top;
    // Plain pointers to widgets owned by the dialog's body: they must not be touched once the body
    // has been deleted.
    QMap<QString, QLineEdit*> entries;
    std::function<void()> rebuild;
    QPointer<QWidget> sections; // the shown sections, replaced whole by every rebuild
};

// The member an entry edits.
double* memberOf(ChequeSetup& s, const QString& key)
{
    // The fixed names are tried first, then each field's name with a suffix: "payee_x" gives the x
    // of the field "payee". The pointer leads into `s` itself and must not be kept past a change
    // to its fields. An unknown key gives null.
    if (key == QLatin1String("nudge_x"))
        return &s.nudgeX;
    if (key == QLatin1String("nudge_y"))
        return &s.nudgeY;
    if (key == QLatin1String("width"))
        return &s.width;
    if (key == QLatin1String("height"))
        return &s.height;
    if (key == QLatin1String("font"))
        return &s.fontSize;
    for (auto& [field, pos] : s.fields) {
        if (key == field + QStringLiteral("_x"))
            return &pos.x;
        if (key == field + QStringLiteral("_y"))
            return &pos.y;
    }
    return nullptr;
}

QList<EntryRange> entryRanges(const ChequeSetup& s)
{
    // Five fixed entries come first, then two for each field in the map, so a setup with six
    // fields has 17 ranges.
    QList<EntryRange> specs{{QStringLiteral("nudge_x"), QStringLiteral("Move right"), -30, 30},
                            {QStringLiteral("nudge_y"), QStringLiteral("Move down"), -30, 30},
                            {QStringLiteral("width"), QStringLiteral("Width"), 50, 300},
                            {QStringLiteral("height"), QStringLiteral("Height"), 30, 300},
                            {QStringLiteral("font"), QStringLiteral("Text size (pt)"), 6, 16}};
    for (const QString& field : s.fields.keys()) {
        specs.append({field + QStringLiteral("_x"), QStringLiteral("Across"), 0, 300});
        specs.append({field + QStringLiteral("_y"), QStringLiteral("Down"), 0, 300});
    }
    return specs;
}

// Every entry's number into its member, held to the entry's range; text that is no number
// leaves the member as it is.
void readEntries(SetupState& st)
{
    // This covers entries that are not on screen too: sizes typed for a single cheque are still
    // read after a switch to another stock. A member whose entry was never made is held to its
    // range as well. A Move right of 45 becomes 30.
    for (const EntryRange& range : entryRanges(st.setup)) {
        double* member = memberOf(st.setup, range.key);
        if (!member) {
            continue;
        }
        double value = *member;
        if (QLineEdit* e = st.entries.value(range.key)) {
            bool ok = false;
            const double typed = e->text().trimmed().toDouble(&ok);
            if (ok && std::isfinite(typed)) {
                value = typed;
            }
        }
        *member = std::clamp(value, range.low, range.high);
    }
}

// A labelled one-line entry for a signed decimal number.
QWidget* entry(SetupState& st, const QString& key, const QString& label, QWidget* owner)
{
    // A reference into the map, so a new entry is filed under its key as soon as it is made. A
    // later call finds it and leaves its text alone, which is how typed text survives a rebuild.
    QLineEdit*& e = st.entries[key];
    if (!e) {
        e = new QLineEdit(owner);
        e->setObjectName(QStringLiteral("cheque-setup-") + key);
        const double* member = memberOf(st.setup, key);
        e->setText(_mmText(member ? *member : 0));
        e->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        e->setStyleSheet(QStringLiteral(
            "QLineEdit { border: 1px solid #B0B7CC; border-radius: 4px; padding: 4px 6px; }"));
    }
    auto* box = new QWidget(owner);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    col->addWidget(new QLabel(label, box));
    // Adding the entry to this layout also makes the new box its parent, which takes it out of the
    // hidden keeper after a rebuild.
    col->addWidget(e);
    return box;
}

QCoro::Task<void> storeSetup(ChequeSetup setup, ChequeStock stock)
{
    // Both values are this task's own copies, so the dialog may close while they are being
    // written. The stock follows the setup: if saving the setup throws, the stock is not written.
    co_await setup.save();
    co_await saveChequeStock(stock);
}

} // namespace

void setChequeLayoutDesignerOpener(ChequeLayoutDesignerOpener opener)
{
    designerOpener() = std::move(opener);
}

QCoro::Task<void> showChequeSetupDialog(QPointer<QWidget> context, ChequePdfOpener openPdf)
{
    const ChequeSetup loaded = co_await ChequeSetup::load();
    const ChequeStock loadedStock = co_await loadChequeStock();
    // The window may have been closed or hidden while the two loads were waiting, so it is checked
    // before anything is built over it.
    if (!context || !context->isVisible()) {
        co_return;
    }
    // Shared by the callbacks and tasks below, so a task still waiting on storage keeps the state
    // alive after the dialog closes.
    auto st = std::make_shared<SetupState>();
    st->setup = loaded;
    st->stock = loadedStock;

    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("cheque-setup-body"));
    auto* outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 0, 0, 0);
    // The controllers outlive every rebuild of the sections that show them.
    auto* keep = new QWidget(body);
    keep->hide();
    // An empty placeholder, so the first rebuild has something to swap out just as later ones do.
    auto* sections = new QWidget(body);
    outer->addWidget(sections);
    QPointer<QWidget> guard = body;

    st->rebuild = [st, body, keep, guard, openPdf]() {
        // A queued rebuild may run after the dialog has been deleted; the body, the keeper and the
        // entries are gone by then.
        if (!guard) {
            return;
        }
        // The entries leave the old sections first, since deleting those would delete their
        // children and the typed text with them. Entries the new sections do not show wait in the
        // hidden keeper.
        for (QLineEdit* e : std::as_const(st->entries)) {
            e->setParent(keep);
        }
        QWidget* old = st->sections;
        auto* fresh = new QWidget(body);
        fresh->setObjectName(QStringLiteral("cheque-setup-sections"));
        auto* col = new QVBoxLayout(fresh);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(8);

        col->addWidget(caption(QStringLiteral("CHEQUE STYLE")));
        col->addWidget(styleRows(st->stock, [st](ChequeStock s) {
            st->stock = s;
            // Queued, because the rebuild replaces the very row whose click is being handled here.
            QMetaObject::invokeMethod(
                qApp, [st] { st->rebuild(); }, Qt::QueuedConnection);
        }));

        auto* pre = new QCheckBox(QStringLiteral("My cheques are pre-printed"), fresh);
        pre->setObjectName(QStringLiteral("cheque-setup-preprinted"));
        pre->setChecked(st->setup.preprinted);
        // Connected after setChecked, so the starting state triggers nothing. A rebuild follows
        // because this switch decides whether the company name switch below is shown.
        QObject::connect(pre, &QCheckBox::toggled, fresh, [st](bool on) {
            st->setup.preprinted = on;
            QMetaObject::invokeMethod(
                qApp, [st] { st->rebuild(); }, Qt::QueuedConnection);
        });
        col->addWidget(pre);
        col->addWidget(note(QStringLiteral(
            "Print only the date, payee, amount, amount in words and memo — the stock already "
            "has the lines, labels, your name and the cheque number.")));

        // Leaving the switch out does not clear companyName: the value stays in the setup and
        // shows again when the switch returns.
        if (!st->setup.preprinted && st->stock != ChequeStock::single) {
            auto* company = new QCheckBox(QStringLiteral("Print my company name"), fresh);
            company->setObjectName(QStringLiteral("cheque-setup-company-name"));
            company->setChecked(st->setup.companyName);
            QObject::connect(company, &QCheckBox::toggled, fresh,
                             [st](bool on) { st->setup.companyName = on; });
            col->addWidget(company);
        }

        col->addWidget(caption(QStringLiteral("FINE ALIGNMENT (MILLIMETRES)")));
        auto* nudges = new QHBoxLayout;
        nudges->addWidget(
            entry(*st, QStringLiteral("nudge_x"), QStringLiteral("Move right"), fresh));
        nudges->addWidget(
            entry(*st, QStringLiteral("nudge_y"), QStringLiteral("Move down"), fresh));
        col->addLayout(nudges);
        col->addWidget(note(QStringLiteral("A minus figure moves left or up. Print an alignment "
                                           "test and hold it against a cheque.")));

        // The size, text size and field positions are offered for the single cheque alone. Their
        // entries are first made when that stock is chosen, and from then on they last as long as
        // the dialog.
        if (st->stock == ChequeStock::single) {
            col->addWidget(
                caption(QStringLiteral("SINGLE CHEQUE (MILLIMETRES FROM ITS TOP-LEFT CORNER)")));
            auto* size = new QHBoxLayout;
            size->addWidget(entry(*st, QStringLiteral("width"), QStringLiteral("Width"), fresh));
            size->addWidget(entry(*st, QStringLiteral("height"), QStringLiteral("Height"), fresh));
            size->addWidget(
                entry(*st, QStringLiteral("font"), QStringLiteral("Text size (pt)"), fresh));
            col->addLayout(size);
            auto* grid = new QGridLayout;
            int row = 0;
            for (const QString& field : st->setup.fields.keys()) {
                grid->addWidget(new QLabel(chequeFieldLabel(field), fresh), row, 0);
                grid->addWidget(
                    entry(*st, field + QStringLiteral("_x"), QStringLiteral("Across"), fresh), row,
                    1);
                grid->addWidget(
                    entry(*st, field + QStringLiteral("_y"), QStringLiteral("Down"), fresh), row,
                    2);
                ++row;
            }
            col->addLayout(grid);
            auto* reset = new KitButton(QStringLiteral("Put the fields back where they start"),
                                        KitButton::Variant::Text, KitButton::Tone::Primary, fresh);
            reset->setObjectName(QStringLiteral("cheque-setup-reset-fields"));
            reset->setAction([st] {
                // Only the texts change here. The members follow when readEntries() runs, which
                // happens on Save or on the alignment test, so Cancel still leaves the stored
                // positions as they were.
                for (const auto& [field, pos] : ChequeSetup::defaultFields()) {
                    if (QLineEdit* e = st->entries.value(field + QStringLiteral("_x"))) {
                        e->setText(_mmText(pos.x));
                    }
                    if (QLineEdit* e = st->entries.value(field + QStringLiteral("_y"))) {
                        e->setText(_mmText(pos.y));
                    }
                }
                QMetaObject::invokeMethod(
                    qApp, [st] { st->rebuild(); }, Qt::QueuedConnection);
            });
            col->addWidget(reset, 0, Qt::AlignLeft);
        }

        auto* designer =
            new KitButton(QStringLiteral("Layout designer…"), KitButton::Variant::Outlined,
                          KitButton::Tone::Primary, fresh);
        designer->setObjectName(QStringLiteral("cheque-setup-designer"));
        designer->setLeadingIcon(
            asset_icons::icon(QStringLiteral("grid"), QColor(0x2C, 0x3A, 0xA8), 18));
        // Disabled until the designer is linked in.
        if (designerOpener())
            designer->setAction([st, guard, openPdf] {
                diagnostics::safeRun([st, guard, openPdf]() -> QCoro::Task<void> {
                    // Copied into the task, so the function being awaited stays alive even if
                    // another opener is installed meanwhile.
                    const ChequeLayoutDesignerOpener open = designerOpener();
                    if (!open || !guard) {
                        co_return;
                    }
                    const QPointer<QWidget> over = guard.data();
                    const bool saved = co_await open(over, openPdf);
                    // The answer tells only whether something was saved, so the values themselves
                    // are read back from storage. The body is checked here and again after the
                    // loads, because the dialog may close during a wait.
                    if (!saved || !guard) {
                        co_return;
                    }
                    const ChequeSetup stored = co_await ChequeSetup::load();
                    const ChequeStock storedStock = co_await loadChequeStock();
                    if (!guard) {
                        co_return;
                    }
                    // The designer's layout and shift; this dialog's switches and sizes stay.
                    st->stock = storedStock;
                    // Members are taken one by one so that unsaved edits here are not all lost: a
                    // width typed but not yet saved stays, while a typed shift gives way to the
                    // stored one.
                    st->setup.nudgeX = stored.nudgeX;
                    st->setup.nudgeY = stored.nudgeY;
                    st->setup.voucher = stored.voucher;
                    st->setup.fields = stored.fields;
                    // entry() writes a text only when it makes the entry, so existing entries are
                    // updated here. Without this, readEntries() would later put the old texts back
                    // over the designer's positions. Width, height and text size match none of
                    // these keys and keep what was typed.
                    for (auto it = st->entries.begin(); it != st->entries.end(); ++it) {
                        if (it.key() == QLatin1String("nudge_x") ||
                            it.key() == QLatin1String("nudge_y") ||
                            it.key().endsWith(QLatin1String("_x")) ||
                            it.key().endsWith(QLatin1String("_y"))) {
                            if (const double* m = memberOf(st->setup, it.key())) {
                                it.value()->setText(_mmText(*m));
                            }
                        }
                    }
                    st->rebuild();
                });
            });
        col->addWidget(designer, 0, Qt::AlignLeft);
        col->addWidget(note(QStringLiteral(
            "Drag the date, payee, amounts, memo, address and signature line to where your cheque "
            "has them, and print a sample on plain paper.")));

        auto* layout = static_cast<QVBoxLayout*>(body->layout());
        // Swapped in place, so the sections keep their position in the body's layout.
        if (old) {
            layout->replaceWidget(old, fresh);
            old->hide();
            // The old sections exist until the event loop deletes them; without a name they cannot
            // be mistaken for the new ones in a search by name.
            old->setObjectName(QString());
            old->deleteLater(); // a button of it may be running its action
        } else {
            layout->addWidget(fresh);
        }
        // A child added to a parent that is already on screen stays hidden until it is shown.
        fresh->show();
        st->sections = fresh;
    };
    // Set before the first rebuild, which takes this placeholder as the old sections.
    st->sections = sections;
    st->rebuild();

    RAlertDialog::Fields f;
    f.title = rAlertTitle(QStringLiteral("Cheque Printer Setup"));
    f.content = body;
    f.backgroundColor = QColor(Qt::white);
    f.scrollable = true;
    auto* test = new KitButton(QStringLiteral("Print alignment test"), KitButton::Variant::Text,
                               KitButton::Tone::Primary);
    test->setObjectName(QStringLiteral("cheque-setup-test"));
    KitButton* cancel = rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                                   KitButton::Tone::Primary, false);
    cancel->setObjectName(QStringLiteral("cheque-setup-cancel"));
    auto* save =
        new KitButton(QStringLiteral("Save"), KitButton::Variant::Filled, KitButton::Tone::Primary);
    save->setObjectName(QStringLiteral("cheque-setup-save"));
    f.actions = {test, cancel, save};

    test->setAction([st, openPdf] {
        diagnostics::safeRun([st, openPdf]() -> QCoro::Task<void> {
            // Read before the first wait, while the entries still exist; after that the task works
            // on its own copies.
            readEntries(*st);
            const ChequeSetup setup = st->setup;
            const ChequeStock stock = st->stock;
            // The test stores the setup and stock first, because the PDF is built from the stored
            // setup. They therefore stay stored even if the dialog is cancelled afterwards.
            co_await storeSetup(setup, stock);
            // Printed with the setup just stored, without outlines.
            const ChequePdfResult pdf = co_await buildChequeAlignmentPdf(stock);
            if (!pdf.ok()) {
                qWarning().noquote() << "[RETAIL_PDF] alignment test not printed:" << pdf.error;
                co_return;
            }
            // With no opener given, the PDF is built but not shown.
            if (openPdf) {
                const QByteArray bytes = pdf.bytes;
                co_await openPdf(bytes);
            }
        });
    });
    save->setAction([st, guard] {
        diagnostics::safeRun([st, guard]() -> QCoro::Task<void> {
            readEntries(*st);
            const ChequeSetup setup = st->setup;
            const ChequeStock stock = st->stock;
            co_await storeSetup(setup, stock);
            // The dialog closes only after both values are stored. If it has gone in the meantime,
            // the stored values stand and there is nothing left to pop.
            if (guard) {
                if (auto* route = ModalRoute::of(guard.data())) {
                    route->pop(true);
                }
            }
        });
    });

    auto* dialog = new RAlertDialog(f);
    const ModalOptions options;
    co_await showOverlayDialog(context.data(), dialog, options);
}

QCoro::Task<std::optional<ChequeStock>> showChequeStockDialog(QPointer<QWidget> context, int count)
{
    const ChequeStock remembered = co_await loadChequeStock();
    if (!context || !context->isVisible()) {
        co_return std::nullopt;
    }
    // Shared with the rows' callback, which changes it while this task waits for the answer. It
    // starts at the remembered stock, so Print without a tap on a row returns that one.
    auto chosen = std::make_shared<ChequeStock>(remembered);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("cheque-stock-body"));
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    auto* intro = new QLabel(QStringLiteral(
        "One page per cheque, with a remittance advice on both stubs listing the bills it settles. "
        "Load your pre-printed stock and check the layout matches it."));
    intro->setWordWrap(true);
    col->addWidget(intro);
    col->addWidget(styleRows(remembered, [chosen](ChequeStock s) { *chosen = s; }));
    col->addWidget(note(QStringLiteral(
        "Pre-printed stock, fine alignment and a single cheque's size are in File ▸ Cheque "
        "Printer Setup, with an alignment test.")));
    col->addWidget(note(QStringLiteral(
        "The bank's own MICR line is already on your stock — this prints only the date, payee, "
        "amount and the amount in words, into the boxes the stock provides.")));

    RAlertDialog::Fields f;
    f.title = rAlertTitle(QStringLiteral("Print ") + QString::number(count) +
                          QStringLiteral(" cheque(s)"));
    f.title->setObjectName(QStringLiteral("cheque-stock-title"));
    f.content = body;
    f.backgroundColor = QColor(Qt::white);
    f.radius = 14;
    KitButton* cancel = rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                                   KitButton::Tone::Primary, false);
    cancel->setObjectName(QStringLiteral("cheque-stock-cancel"));
    KitButton* print = rPopButton(QStringLiteral("Print"), KitButton::Variant::Filled,
                                  KitButton::Tone::Primary, true);
    print->setObjectName(QStringLiteral("cheque-stock-print"));
    f.actions = {cancel, print};
    auto* dialog = new RAlertDialog(f);
    const ModalOptions options;
    const QVariant answer = co_await showOverlayDialog(context.data(), dialog, options);
    // Cancel answers false, and an empty answer also reads as false, so anything but Print ends
    // here and the remembered stock is left as it was.
    if (!answer.toBool()) {
        co_return std::nullopt;
    }
    const ChequeStock stock = *chosen;
    co_await saveChequeStock(stock);
    co_return stock;
}
