// Renders every colour theme and every dialog frame, as a sheet (a phone-width window) and as a
// dialog (a wide window), to PNG files under the offscreen platform, for reviewing the look.
//
//   build/tools/kb_dialog_gallery [output folder]   (default: gallery/)

#include "back_office_fields.h"
#include "back_office_forms.h"
#include "back_office_brand.h"
#include "back_office_commands.h"
#include "back_office_favorites.h"
#include "back_office_windows.h"
#include "back_office_rights.h"
#include "sales_print_pack.h"
#include "sales_line_table.h"
#include "sales_editor_catalog.h"
#include "sales_memorize.h"
#include "sales_charge.h"
#include "sales_split.h"
#include "ledger_forms.h"
#include "qb_forms_expense_lines.h"
#include "sales_outputs.h"
#include "sales_saved_invoice.h"
#include "sales_line_trace.h"
#include "sales_extras.h"
#include "sales_time_and_costs.h"
#include "ledger_chart.h"
#include "back_office_tables.h"
#include "back_office_windows_strip.h"
#include "back_office_commands_palette.h"
#include "build_info.h"
#include "doc_controls_attach.h"
#include "doc_controls_b_outputs.h"
#include "doc_controls_matrix.h"
#include "doc_controls_trace.h"
#include "doc_controls_b_dialogs.h"
#include "doc_controls_b_pickers.h"
#include "gallery_frames.h"
#include "platform/fake_clock.h"
#include "platform/folder_services.h"
#include "platform/memory_platform.h"
#include "platform/platform_services.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "widgets/overlay_layer.h"
#include "ledger_pickers.h"
#include "qb_forms_contacts.h"
#include "qb_forms_items.h"
#include "ledger_name_picker.h"
#include "ledger_journal_editor.h"
#include "ledger_journal_entry.h"
#include "ledger_consolidated_day.h"
#include "ledger_registers.h"
#include "ledger_classes_budget.h"
#include "ledger_fx.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

namespace {

bool render(const QString& folder, const QString& file, QSize size, const std::function<void(QWidget*)>& open)
{
    gallery::SampleScreen window;
    window.resize(size);
    window.show();
    open(&window);
    QApplication::processEvents();
    QApplication::processEvents();
    const bool ok = window.grab().save(QDir(folder).filePath(file));
    OverlayLayer::of(&window)->closeAll();
    QApplication::processEvents();
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("gallery");
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }
    // Nothing is persisted and no timer runs: the pictures are stills.
    platform::registry().preferences = std::make_shared<MemoryPreferenceStore>();
    platform::registry().clock = std::make_shared<FakeClock>();
    // The shipped icons, and a throw-away data folder for the tables page's demo rights.
    platform::registry().assets = std::make_shared<DirectoryAssets>(QStringLiteral(KB_ASSETS_BUILD_DIR));
    QTemporaryDir home;
    platform::registry().appFolders = std::make_shared<RootedAppFolders>(home.path());
    // The scanner frame shows its camera placeholder.
    platform::registry().codeScanner = std::make_shared<MemoryCodeScanner>();
    // The side menu reads the companies known on this computer.
    platform::registry().secureStore = std::make_shared<MemorySecureStore>();
    // The printer frames and the cash-out slip reach USB and Bluetooth printers: memory ones
    // here, so no real device is asked.
    platform::registry().usbPrinter = std::make_shared<MemoryUsbPrinter>();
    platform::registry().bluetoothPrinter = std::make_shared<MemoryBluetoothPrinter>();

    const QList<gallery::Frame> frames = gallery::frames();

    int failures = 0;
    ThemeApplier::apply(QStringLiteral("corporate_blue"));
    for (const gallery::Frame& s : frames) {
        failures += !render(folder, QStringLiteral("frame_%1_sheet.png").arg(s.name), gallery::kSheetWindow, s.open);
        failures += !render(folder, QStringLiteral("frame_%1_dialog.png").arg(s.name), gallery::kDialogWindow, s.open);
    }
    const QList<gallery::Frame> screens = gallery::screenFrames();
    for (const gallery::Frame& s : screens) {
        failures += !render(folder, QStringLiteral("frame_%1_dialog.png").arg(s.name), gallery::kDialogWindow, s.open);
    }
    for (const QString& key : AppThemes::keys()) {
        ThemeApplier::apply(key);
        const auto open = [](QWidget* w) { gallery::openThemeSample(w); };
        failures += !render(folder, QStringLiteral("theme_%1_sheet.png").arg(key), gallery::kSheetWindow, open);
        failures += !render(folder, QStringLiteral("theme_%1_dialog.png").arg(key), gallery::kDialogWindow, open);
    }
    // "Back-office tables": the data table, its menus and dialogs.
    ThemeApplier::apply(QStringLiteral("corporate_blue"));
    failures += renderBackOfficeTables(folder);
    // "Back-office forms": the form kit, its fields and the company, currency and country pieces.
    failures += renderBackOfficeForms(folder);
    failures += renderBackOfficeFields(folder);
    // "Back-office windows": the window strip.
    failures += renderBackOfficeWindowStrip(folder);
    // "Back-office windows": the approval dialog of a refused books action.
    failures += renderBackOfficeRights(folder);
    // "Document controls A": attachments, serial capture, batches and warranties, the variant
    // matrix.
    failures += renderDocControlsAttach(folder);
    failures += renderDocControlsTrace(folder);
    failures += renderDocControlsMatrix(folder);
    // "Document controls B": shipping, terms, note, line discount and the tax breakdown.
    failures += renderDocControlsBDialogs(folder);
    // "Document controls B": the stamp, the line pickers and the related transactions.
    failures += renderDocControlsBPickers(folder);
    // "Document controls B": jobs, classes, the deposit-to account and the document outputs.
    failures += renderDocControlsBOutputs(folder);
    // "Back-office windows": the in-app window frames in both looks.
    failures += renderBackOfficeWindows(folder);
    // "Back-office commands": the brand palettes of every colour theme.
    failures += renderBackOfficeBrand(folder);
    // "Back-office commands": the menu bar with its command entries.
    failures += renderBackOfficeCommands(folder);
    // "Back-office commands": the command palette and the item lookup.
    failures += renderBackOfficeCommandPalette(folder);
    // "Back-office commands": the favourites' customise dialog.
    failures += renderBackOfficeFavorites(folder);
    failures += renderSalesPrintPack(folder); // "Sales documents": the print pack's dialog.
    failures += renderSalesReturnDisposition(folder); // "Sales document editor": the return question.
    failures += renderSalesEditorCatalog(folder); // "Sales editor item search": new product, new customer.
    failures += renderSalesMemorize(folder); // "Sales document editor": the Memorize dialog.
    failures += renderSalesCharge(folder); // "Sales document editor": the card surcharge dialog.
    failures += renderSalesSplit(folder); // "Sales document editor": the split payment dialog.
    failures += renderSalesSavedInvoice(folder); // "Sales document editor": cancelling an invoice.
    failures += renderSalesLineTrace(folder); // "Sales document editor": line class, serial field.
    failures += renderSalesExtras(folder); // "Sales document editor": bill discounts, job and class.
    failures += renderSalesOutputs(folder); // "Sales document editor": sharing and template texts.
    failures += renderSalesTimeAndCosts(folder); // "Sales document editor": time and costs.
    failures += renderLedgerChartMerge(folder); // "Ledger": merging two accounts.
    failures += renderLedgerForms(folder); // "Ledger forms": the account form, the health banner.
    failures += renderLedgerPickers(folder); // "Ledger pickers": account picker, account field.
    failures += renderQbExpenseLines(folder); // "Expense lines": the expense grid with lines.
    failures += renderQbFormContacts(folder); // "Classic form names": name dialogs and field.
    failures += renderQbItemLines(folder); // "Item lines": the item grid with results.
    failures += renderLedgerNamePicker(folder); // "Journal name picker": names and no match.
    failures += renderLedgerJournalEditor(folder); // "Journal entry editor": out by a cent, then balanced.
    failures += renderLedgerJournalEntry(folder); // "Journal entry page": page, reversal date.
    failures += renderLedgerConsolidatedDay(folder); // "Consolidated day": desktop, phone, picker.
    failures += renderLedgerRegisters(folder); // "Account register": registers, reclassify dialog.
    failures += renderLedgerClassesBudget(folder); // "Classes and budget": screens, form, year dialog.
    failures += renderLedgerFx(folder); // "Foreign currency": screen, rates and record dialogs.
    std::printf("%s: %d pictures, %d failed\n", qPrintable(folder),
                int(frames.size() * 2 + screens.size() + AppThemes::keys().size() * 2), failures);
    return failures == 0 ? 0 : 1;
}
