// "Back-office forms" of the gallery: every kit part and pill kind, form rows and segments, the
// currency dropdown, the country notices and the company switch.

#include "back_office_forms.h"

#include "retail/widgets/form_segments.h"
#include "retail/widgets/master_data_status.h"
#include "retail/widgets/r_action_grid.h"
#include "retail/widgets/r_form.h"
#include "retail/widgets/r_widgets.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <memory>

namespace gallery_forms {

namespace {

QWidget* hbox(const QList<QWidget*>& items)
{
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    for (QWidget* item : items) {
        row->addWidget(item);
    }
    row->addStretch(1);
    return w;
}

void kitParts(QWidget* page)
{
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(14);
    const auto none = std::function<void()>();
    const auto tap = [] {};
    col->addWidget(new RSectionTitle(QStringLiteral("Buttons"),
                                     new RButton(QStringLiteral("Trailing"), tap, RButton::Options{})));
    col->addWidget(hbox({new RButton(QStringLiteral("Save"), tap,
                                     RButton::Options{.icon = QStringLiteral("save"), .primary = true,
                                                      .kbd = QStringLiteral("F9")}),
                         new RButton(QStringLiteral("Cancel"), tap, RButton::Options{}),
                         new RButton(QStringLiteral("Delete"), tap, RButton::Options{.danger = true}),
                         new RButton(QStringLiteral("Print"), tap,
                                     RButton::Options{.kbd = QStringLiteral("Ctrl+P")}),
                         new RButton(QStringLiteral("Disabled"), none, RButton::Options{}),
                         new RButton(QStringLiteral("Big primary"), tap,
                                     RButton::Options{.icon = QStringLiteral("plus"), .primary = true,
                                                      .big = true})}));
    col->addWidget(new RSectionTitle(QStringLiteral("Tiles")));
    col->addWidget(hbox({new RStatTile({QStringLiteral("Total payable"), QStringLiteral("$48,210.75"),
                                        QStringLiteral("12 bills"), std::nullopt, true, {}}),
                         new RStatTile({QStringLiteral("Overdue"), QStringLiteral("$9,120.00"),
                                        QStringLiteral("3 bills"), QColor(0xC2, 0x2F, 0x2F), false, {}}),
                         new RStatTile({QStringLiteral("Due this week"),
                                        QStringLiteral("$1,234,567,890.12"), std::nullopt,
                                        std::nullopt, false, {}})}));
    col->addWidget(new RSectionTitle(QStringLiteral("Status pills")));
    QList<QWidget*> pills;
    for (const RPillKind kind : allPillKinds()) {
        pills << new RStatusPill(master_data_status::cap(pillKindName(kind)), kind);
    }
    auto* longPill = new RStatusPill(QStringLiteral("Partially paid and overdue since March"),
                                     RPillKind::overdue);
    longPill->setFixedWidth(140);
    pills << longPill;
    col->addWidget(hbox(pills));
    col->addWidget(new RSectionTitle(QStringLiteral("Filter chips and choices")));
    col->addWidget(hbox({new RFilterChip(QStringLiteral("All"), {QStringLiteral("124"), true, false, tap}),
                         new RFilterChip(QStringLiteral("Needs review"),
                                         {QStringLiteral("3"), false, true, tap}),
                         new RFilterChip(QStringLiteral("Alert selected"),
                                         {QStringLiteral("2"), true, true, tap}),
                         new RFilterChip(QStringLiteral("Paid"), {std::nullopt, false, false, tap})}));
    col->addWidget(hbox({new RChoiceButton(QStringLiteral("Cash"), {true, tap, tap, true, false}),
                         new RChoiceButton(QStringLiteral("Card"), {false, tap, tap, false, false}),
                         new RChoiceButton(QStringLiteral("On account"), {true, tap, tap, false, true}),
                         new RChoiceButton(QStringLiteral("Cheque"), {false, tap, tap, true, true})}));
    col->addWidget(new RSectionTitle(QStringLiteral("Action grid and card")));
    auto* grid = new RActionGrid({new RButton(QStringLiteral("Receive payment"), tap, RButton::Options{}),
                                  new RButton(QStringLiteral("Send statement"), tap, RButton::Options{}),
                                  new RButton(QStringLiteral("New invoice"), tap,
                                              RButton::Options{.primary = true})});
    grid->setFixedWidth(360);
    col->addWidget(hbox({grid, new RCard(new QLabel(QStringLiteral("A card with padding 16")), 16)}));
    col->addStretch(1);
}

QLineEdit* box(const QString& text, const QString& hint = {})
{
    auto* e = new QLineEdit(text);
    rFieldBox(e, hint);
    return e;
}

QWidget* formCard()
{
    const auto changed = [](bool) {};
    return new RFormCard(
        QStringLiteral("Customer"), QStringLiteral("Who the invoice is for"),
        {new RFormRow({new RField(QStringLiteral("Display name"), box(QStringLiteral("Acme Ltd")),
                                  std::nullopt, true),
                       new RField(QStringLiteral("E-mail"), box({}, QStringLiteral("name@example.com")),
                                  QStringLiteral("Statements go here")),
                       new RFormCheck(QStringLiteral("Tax exempt"), true, std::nullopt, changed)}),
         new RFormRow({new RField(QStringLiteral("A very long field label that is cut with an ellipsis"),
                                  box(QStringLiteral("42"))),
                       new RFormSwitch(QStringLiteral("Active"), true,
                                       QStringLiteral("Inactive customers are hidden"), changed),
                       new RFormCheck(QStringLiteral("Read-only"), false)})});
}

void formRows(QWidget* page, int width)
{
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(24, 24, 24, 24);
    auto* card = formCard();
    card->setFixedWidth(width);
    col->addWidget(card, 0, Qt::AlignLeft);
    col->addStretch(1);
}

void segments(QWidget* page)
{
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(24, 24, 24, 24);
    col->setSpacing(16);
    const QList<FormSegment> billOrCredit{{QStringLiteral("bill"), QStringLiteral("Bill"), 1250.5, {}},
                                          {QStringLiteral("credit"), QStringLiteral("Credit"), -80, {}}};
    const auto changed = [](const QVariant&) {};
    col->addWidget(new FormSegments(billOrCredit, QStringLiteral("bill"), changed), 0, Qt::AlignLeft);
    const QList<FormSegment> views{{1, QStringLiteral("List"), std::nullopt, QStringLiteral("menu")},
                                   {2, QStringLiteral("Grid"), std::nullopt, QStringLiteral("grid")},
                                   {3, QStringLiteral("Calendar"), std::nullopt, QStringLiteral("calendar")}};
    col->addWidget(new FormSegments(views, 2, changed), 0, Qt::AlignLeft);
    col->addWidget(new FormSegments(views, 9, changed), 0, Qt::AlignLeft);
    col->addWidget(new FormSegments(views, 1), 0, Qt::AlignLeft);
    col->addStretch(1);
}

} // namespace

QList<FormFrame> formFrames()
{
    return {
        {QStringLiteral("kit_parts"), kitParts},
        {QStringLiteral("form_rows_wide"), [](QWidget* p) { formRows(p, 900); }},
        {QStringLiteral("form_rows_narrow"), [](QWidget* p) { formRows(p, 560); }},
        {QStringLiteral("segments"), segments},
        {QStringLiteral("coming_soon"),
         [](QWidget* p) {
             auto* col = new QVBoxLayout(p);
             col->addWidget(new RComingSoon(QStringLiteral("Purchases \u203A Landed cost"),
                                            QStringLiteral("Phase 3 (Purchases)")));
         }},
    };
}

} // namespace gallery_forms

int renderBackOfficeForms(const QString& folder)
{
    int failures = 0;
    for (const gallery_forms::FormFrame& frame : gallery_forms::formFrames()) {
        auto page = std::make_unique<QWidget>();
        page->resize(1280, 800);
        page->setAttribute(Qt::WA_DontShowOnScreen);
        page->setStyleSheet(QStringLiteral("QWidget#forms_page{background:#EDF0F7;}"));
        page->setObjectName(QStringLiteral("forms_page"));
        page->setAutoFillBackground(true);
        QPalette pal = page->palette();
        pal.setColor(QPalette::Window, QColor(0xED, 0xF0, 0xF7));
        page->setPalette(pal);
        page->show();
        frame.open(page.get());
        QApplication::processEvents();
        QApplication::processEvents();
        failures += !page->grab().save(QDir(folder).filePath(QStringLiteral("forms_%1.png").arg(frame.name)));
        OverlayLayer::of(page.get())->closeAll();
        QApplication::processEvents();
    }
    return failures;
}
