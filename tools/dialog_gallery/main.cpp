// Renders every colour theme and every dialog frame, as a sheet (a phone-width window) and as a
// dialog (a wide window), to PNG files under the offscreen platform, for reviewing the look.
//
//   build/tools/kb_dialog_gallery [output folder]   (default: gallery/)

#include "back_office_tables.h"

#include "admin/modal_action_bar.h"
#include "dialog/add.h"
#include "dialog/modifier_selection.h"
#include "platform/fake_clock.h"
#include "platform/memory_platform.h"
#include "platform/platform_services.h"
#include "retail/services/closing_password.h"
#include "retail/widgets/closing_password_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "retail/widgets/r_movable_dialog.h"
#include "themes/app_themes.h"
#include "themes/theme_style.h"
#include "ui_widgets/select_variation.h"
#include "ui_widgets/service_dialogs.h"
#include "widgets/app_modal.h"
#include "widgets/dialog_components.h"
#include "widgets/kit_widgets.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cstdio>

namespace {

constexpr QSize kSheetWindow(420, 820);
constexpr QSize kDialogWindow(1100, 760);

// A stand-in screen behind the overlays, painted in the theme's page and app-bar colours.
class SampleScreen : public QWidget {
public:
    SampleScreen() { setAttribute(Qt::WA_DontShowOnScreen); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppTheme& t = ThemeApplier::current();
        QPainter p(this);
        p.fillRect(rect(), t.pageBackground);
        p.fillRect(QRect(0, 0, width(), 56), t.appBarBackground);
        p.setPen(t.appBarForeground);
        p.drawText(QRect(16, 0, width() - 32, 56), Qt::AlignVCenter, QStringLiteral("Register"));
        p.setPen(Qt::NoPen);
        p.setBrush(t.cardColor());
        for (int i = 0; i < 6; ++i) {
            p.drawRoundedRect(QRect(16 + (i % 3) * ((width() - 32) / 3), 72 + (i / 3) * 120,
                                    (width() - 32) / 3 - 12, 104),
                              8, 8);
        }
    }
};

QWidget* kitSample()
{
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);
    col->addWidget(DialogComponents::infoCard());
    col->addWidget(DialogComponents::inputField(QStringLiteral("0.00"), QStringLiteral("Amount"), QIcon()));
    ButtonOptions destructive;
    destructive.isDestructive = true;
    auto* row = new QHBoxLayout;
    row->addWidget(DialogComponents::button([] {}, QStringLiteral("Remove"), destructive));
    row->addWidget(DialogComponents::loadingIndicator(QStringLiteral("Loading...")));
    col->addLayout(row);
    col->addWidget(DialogComponents::buttonRow(QStringLiteral("Cancel"), QStringLiteral("Cash out"), [] {},
                                               [] {}));
    return body;
}

QWidget* scaffoldSample()
{
    ModalScaffold::Fields f;
    f.icon = QIcon();
    f.title = QStringLiteral("Button size");
    f.subtitle = QStringLiteral("Pay and utility buttons");
    f.body = kitSample();
    f.footer = new ModalActionBar(QStringLiteral("Cancel"), [] {}, QStringLiteral("Save"), [] {});
    return new ModalScaffold(std::move(f));
}

OptionalUpdateDialogSpec optionalUpdateSample()
{
    OptionalUpdateDialogSpec spec;
    spec.title = QStringLiteral("Update Available");
    spec.message = QStringLiteral("KavroBooks 2.5.0 is available with improvements and fixes.");
    spec.buttons = QStringList{QStringLiteral("Later"), QStringLiteral("Update")};
    return spec;
}

ForcedUpdateDialogSpec forcedUpdateSample()
{
    ForcedUpdateDialogSpec spec;
    spec.icon = QStringLiteral("system_update");
    spec.title = QStringLiteral("Update Required");
    spec.message = QStringLiteral("A new version of KavroBooks (3.0.0) is required to continue. "
                                  "Please update the app to keep using it.");
    spec.button = QStringLiteral("Update Now");
    spec.buttonIcon = QStringLiteral("download");
    return spec;
}

// The modifier dialog with two sets, one option chosen (no database: the options are given).
QWidget* modifierSample()
{
    auto model = std::make_shared<ModifierSelection>(QStringLiteral("16"), QStringLiteral("Margherita pizza"));
    const auto option = [](const char* name, double price, qint64 id, qint64 set, const char* group) {
        Modifiers m;
        m.name = QString::fromUtf8(name);
        m.sellPrice = price;
        m.modID = id;
        m.pid = set;
        m.variationId = set * 100;
        m.groupName = QString::fromUtf8(group);
        return m;
    };
    model->setOptions({option("Extra cheese", 1.5, 301, 30, "Toppings"), option("Bacon", 2, 302, 30, "Toppings"),
                       option("Mushrooms", 1, 303, 30, "Toppings"), option("Olives, black", 0, 304, 30, "Toppings"),
                       option("Garlic dip", 0.5, 311, 31, "Sauces")});
    model->toggle(model->options().at(1));
    return new dialog::add(model, nullptr);
}

DbRows variationSample()
{
    DbRows rows;
    const char* names[] = {"Small", "Medium", "Large", "Extra large"};
    for (int i = 0; i < 4; ++i) {
        rows << DbRow{{QStringLiteral("id"), 141 + i}, {QStringLiteral("var_name"), QString::fromUtf8(names[i])}};
    }
    rows << DbRow{{QStringLiteral("id"), 145}};
    return rows;
}

struct Shot {
    QString name;
    std::function<void(QWidget*)> open;
};

bool render(const QString& folder, const QString& file, QSize size, const std::function<void(QWidget*)>& open)
{
    SampleScreen window;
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

    const QList<Shot> frames = {
        {QStringLiteral("responsive_dialog"),
         [](QWidget* w) {
             showOverlayDialog(w, new ResponsiveDialog(kitSample(), QStringLiteral("Line discount"),
                                                       std::nullopt, true));
         }},
        {QStringLiteral("modal_scaffold"), [](QWidget* w) { showResponsiveModal<bool>(w, scaffoldSample); }},
        {QStringLiteral("confirm_modal"),
         [](QWidget* w) {
             showConfirmModal(w, QStringLiteral("Clear & Log out"), QIcon(),
                              QStringLiteral("Every local table is emptied and you are signed out."),
                              QStringLiteral("Clear database & log out?"), QStringLiteral("Cancel"), true);
         }},
        {QStringLiteral("alert_confirm"),
         [](QWidget* w) {
             rConfirm(w, QStringLiteral("Delete bill?"), QStringLiteral("The bill and its lines are removed."),
                      QStringLiteral("Delete"));
         }},
        {QStringLiteral("movable_dialog"),
         [](QWidget* w) {
             showMovableDialog<bool>(w, QStringLiteral("Customer ledger"), QStringLiteral("Acme Ltd"),
                                     QStringLiteral("gallery"), 640, 460,
                                     new QLabel(QStringLiteral("Ledger rows")));
         }},
        {QStringLiteral("closing_password"), [](QWidget* w) { showClosingDatePasswordDialog(w); }},
        {QStringLiteral("session_ended"),
         [](QWidget* w) { showSessionEndedDialog(w, SessionEndedDialogSpec::standard()); }},
        {QStringLiteral("update_optional"), [](QWidget* w) { showOptionalUpdateDialog(w, optionalUpdateSample()); }},
        {QStringLiteral("update_forced"), [](QWidget* w) { showForcedUpdateDialog(w, forcedUpdateSample()); }},
        {QStringLiteral("modifier_dialog"), [](QWidget* w) { showResponsiveModal<bool>(w, modifierSample); }},
        {QStringLiteral("select_variation"), [](QWidget* w) { SelectVariation::open(w, variationSample()); }},
        {QStringLiteral("select_variation_empty"), [](QWidget* w) { SelectVariation::open(w, {}); }},
        {QStringLiteral("snack_bar"),
         [](QWidget* w) { showSnackBar(w, ClosingPassword::kNotedText, std::chrono::seconds(4)); }},
    };

    int failures = 0;
    ThemeApplier::apply(QStringLiteral("corporate_blue"));
    for (const Shot& s : frames) {
        failures += !render(folder, QStringLiteral("frame_%1_sheet.png").arg(s.name), kSheetWindow, s.open);
        failures += !render(folder, QStringLiteral("frame_%1_dialog.png").arg(s.name), kDialogWindow, s.open);
    }
    for (const QString& key : AppThemes::keys()) {
        ThemeApplier::apply(key);
        const auto open = [](QWidget* w) { showResponsiveModal<bool>(w, scaffoldSample); };
        failures += !render(folder, QStringLiteral("theme_%1_sheet.png").arg(key), kSheetWindow, open);
        failures += !render(folder, QStringLiteral("theme_%1_dialog.png").arg(key), kDialogWindow, open);
    }
    // "Back-office tables": the data table, its menus and dialogs.
    ThemeApplier::apply(QStringLiteral("corporate_blue"));
    failures += renderBackOfficeTables(folder);
    std::printf("%s: %d pictures, %d failed\n", qPrintable(folder),
                int(frames.size() * 2 + AppThemes::keys().size() * 2), failures);
    return failures == 0 ? 0 : 1;
}
