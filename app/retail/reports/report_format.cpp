/*
 * Writes money amounts under a chosen format, keeps that format in one shared notifier and in the
 * preferences, and builds the dialog that edits it. load() parses the stored JSON into the
 * notifier, and save() updates the notifier first and then writes the JSON. The dialog edits a
 * working copy held by shared pointer: a control calls change(), which replaces the copy and calls
 * show() to refresh the controls and the sample. showCustomizeReport() starts that copy from the
 * current value and hands it to save() after "ok", so any other way out leaves the current format
 * alone.
 */
#include "retail/reports/report_format.h"

#include "platform/platform_services.h"
#include "platform/preference_store.h"
#include "retail/services/retail_fmt.h"
#include "retail/widgets/r_alert_dialog.h"
#include "retail/widgets/r_confirm.h"
#include "themes/theme_style.h"
#include "widgets/app_modal.h"
#include "widgets/kit_widgets.h"
#include "widgets/overlay_layer.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

namespace {

// The order matters: the dialog's combo box adds its items in this order and maps its index
// straight back into this list. The first entry is also the fallback for an index out of range.
const QStringList kNegatives{QStringLiteral("minus"), QStringLiteral("brackets"),
                             QStringLiteral("trailing")};

// The comparison is by JSON type as well as value, so a missing key, null, 0 or the string "false"
// all count as on.
bool onUnlessFalse(const QJsonObject& map, const char* key)
{
    return map.value(QLatin1String(key)) != QJsonValue(false);
}

// The opposite default: a missing key, 1 or "true" counts as off, because none of them equals the
// JSON boolean true.
bool onOnlyIfTrue(const QJsonObject& map, const char* key)
{
    return map.value(QLatin1String(key)) == QJsonValue(true);
}

} // namespace

// Still true with red off or a footer set, so it can't replace operator==, which compares every
// field.
bool ReportFormat::isDefault() const
{
    return negative == QLatin1String("minus") && !thousands && !noCents;
}

// Formats the absolute value and adds the sign afterwards, so the three negative styles share one
// path. With thousands and brackets, -1234567.89 becomes v = -1234.56789, is written from
// 1234.56789 and ends as "($1,234.57)".
QString ReportFormat::money(double amount) const
{
    const double v = thousands ? amount / 1000.0 : amount;
    double a = std::fabs(v);
    if (noCents) {
        // Rounding follows the division: with both flags on, 1234567.89 becomes 1234.56789 and
        // then 1235.
        a = std::round(a); // halves away from zero
    }
    QString text = RetailFmt::money(a);
    if (noCents) {
        // Either decimal mark is accepted, and the end anchor protects digit groups: "$1,000.00"
        // loses ".00", while the ",000" inside it stays.
        static const QRegularExpression cents(QStringLiteral("[.,]00$"));
        const QRegularExpressionMatch m = cents.match(text);
        if (m.hasMatch()) {
            text.remove(m.capturedStart(), m.capturedLength());
        }
    }
    // Keeps a minus off figures that show as zero. With thousands, -4 becomes -0.004 and is
    // written unsigned; without cents, -0.4 rounds to 0 and is unsigned too, but -0.6 rounds to 1
    // and keeps its sign.
    if (v > -0.005 || (noCents && a == 0)) {
        return text;
    }
    if (negative == QLatin1String("brackets")) {
        return QLatin1Char('(') + text + QLatin1Char(')');
    }
    if (negative == QLatin1String("trailing")) {
        return text + QLatin1Char('-');
    }
    return QLatin1Char('-') + text;
}

// The keys must match those in fromJson(); a key renamed on one side alone makes that field read
// back as its default.
QJsonObject ReportFormat::toJson() const
{
    return QJsonObject{{QStringLiteral("negative"), negative},
                       {QStringLiteral("red"), red},
                       {QStringLiteral("thousands"), thousands},
                       {QStringLiteral("no_cents"), noCents},
                       {QStringLiteral("company_name"), companyName},
                       {QStringLiteral("date_prepared"), datePrepared},
                       {QStringLiteral("time_prepared"), timePrepared},
                       {QStringLiteral("basis"), basis},
                       {QStringLiteral("footer"), footer}};
}

// Accepts any object: an empty one gives the default format, since each missing key falls back to
// the field's default.
ReportFormat ReportFormat::fromJson(const QJsonObject& map)
{
    ReportFormat f;
    const QString negative = map.value(QStringLiteral("negative")).toString();
    f.negative = kNegatives.contains(negative) ? negative : QStringLiteral("minus");
    f.red = onUnlessFalse(map, "red");
    f.companyName = onUnlessFalse(map, "company_name");
    f.datePrepared = onUnlessFalse(map, "date_prepared");
    f.timePrepared = onUnlessFalse(map, "time_prepared");
    f.basis = onUnlessFalse(map, "basis");
    f.thousands = onOnlyIfTrue(map, "thousands");
    f.noCents = onOnlyIfTrue(map, "no_cents");
    const QJsonValue footer = map.value(QStringLiteral("footer"));
    // A number is turned into text, so 2024 reads as "2024"; any other type gives an empty footer.
    f.footer = footer.isString()
                   ? footer.toString()
                   : (footer.isDouble() ? QString::number(footer.toDouble()) : QString());
    return f;
}

ReportFormatNotifier& ReportFormat::current()
{
    // Created on first use and not deleted here, so the pointer held by the reset callback stays
    // valid. A reset goes through setValue(), so listeners hear of the return to the default.
    static ReportFormatNotifier* notifier = [] {
        auto* n = new ReportFormatNotifier;
        platform::onReset([n] { n->setValue(ReportFormat{}); });
        return n;
    }();
    return *notifier;
}

void ReportFormat::load()
{
    const std::optional<QString> stored = platform::preferences().getString(kPrefsKey);
    if (!stored) {
        return;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8());
    // Text that doesn't parse gives a null document, which is not an object, so this one test
    // covers both broken JSON and a JSON array.
    if (!doc.isObject()) {
        return;
    }
    current().setValue(fromJson(doc.object()));
}

QCoro::Task<void> ReportFormat::save(ReportFormat format)
{
    // Set before the write is awaited, so listeners redraw at once and don't wait for storage.
    current().setValue(format);
    const QString text =
        QString::fromUtf8(QJsonDocument(format.toJson()).toJson(QJsonDocument::Compact));
    co_await platform::preferences().setString(kPrefsKey, text);
}

void ReportFormatNotifier::setValue(const ReportFormat& format)
{
    // Stored before the signal, so a slot that calls value() reads the new format. The signal goes
    // out even when the new value equals the old one.
    m_value = format;
    emit changed();
}

RAlertDialog* buildCustomizeReportDialog(std::shared_ptr<ReportFormat> working, bool stacked)
{
    // Has no parent until it becomes the dialog's content; the labels and controls below are its
    // children and share its lifetime.
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("report-format-body"));
    if (!stacked) {
        body->setFixedWidth(600);
    }
    auto* columns =
        new QBoxLayout(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, body);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(24);
    const auto captionStyle = [](const AppTheme& t) {
        return TextStyle{kitFont(QString(), 12, 700), textRoles(t).onSurfaceMuted, 0, 0.6};
    };
    const auto bodyStyle = [](const AppTheme& t) {
        return TextStyle{kitFont(QString(), 14, 400), textRoles(t).onSurface, 0, 0};
    };
    // The sample follows the working copy, in red while red is on; figures of equal width.
    const auto sampleStyle = [working](const AppTheme& t) {
        // Qt 6.4 has no font features: a fixed-pitch face keeps the figures one width.
        QFont font = kitFont(QStringLiteral("monospace"), 14, 600);
        font.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
        const ThemeTextRoles roles = textRoles(t);
        return TextStyle{font, working->red ? roles.errorText : roles.onSurface, 0, 0};
    };

    auto* left = new QVBoxLayout;
    left->setSpacing(8);
    left->addWidget(new ThemedLabel(QStringLiteral("FONTS & NUMBERS"), captionStyle, body));
    left->addWidget(new ThemedLabel(QStringLiteral("Show negative numbers"), bodyStyle, body));
    auto* negative = new QComboBox(body);
    negative->setObjectName(QStringLiteral("report-format-negative"));
    negative->addItem(QStringLiteral("Normally  -300.00"), kNegatives.at(0));
    negative->addItem(QStringLiteral("In Parentheses  (300.00)"), kNegatives.at(1));
    negative->addItem(QStringLiteral("With a Trailing Minus  300.00-"), kNegatives.at(2));
    left->addWidget(negative);
    const auto tick = [body](const char* label, const char* name) {
        auto* box = new QCheckBox(QString::fromUtf8(label), body);
        box->setObjectName(QString::fromLatin1(name));
        return box;
    };
    auto* red = tick("In Bright Red", "report-format-red");
    left->addWidget(red);
    left->addWidget(new ThemedLabel(QStringLiteral("Show all numbers"), captionStyle, body));
    auto* thousands = tick("Divided by 1000", "report-format-thousands");
    auto* noCents = tick("Without Cents", "report-format-no-cents");
    left->addWidget(thousands);
    left->addWidget(noCents);
    auto* sample = new ThemedLabel(QString(), sampleStyle, body);
    sample->setObjectName(QStringLiteral("report-format-sample"));
    left->addWidget(sample);
    left->addStretch(1);

    auto* right = new QVBoxLayout;
    right->setSpacing(8);
    right->addWidget(
        new ThemedLabel(QStringLiteral("HEADER/FOOTER (printed)"), captionStyle, body));
    auto* company = tick("Company Name", "report-format-company");
    auto* date = tick("Date Prepared", "report-format-date");
    auto* time = tick("Time Prepared", "report-format-time");
    auto* basis = tick("Report Basis", "report-format-basis");
    for (QCheckBox* box : {company, date, time, basis}) {
        right->addWidget(box);
    }
    right->addWidget(new ThemedLabel(QStringLiteral("Extra Footer Line"), bodyStyle, body));
    // Filled here and not in show(), which runs on every keystroke; setting the text there would
    // move the cursor to the end while the user types.
    auto* footer = new QLineEdit(working->footer, body);
    footer->setObjectName(QStringLiteral("report-format-footer"));
    right->addWidget(footer);
    right->addStretch(1);
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);

    // Puts the working copy into the controls without their change signals.
    const auto show = [=] {
        const ReportFormat& f = *working;
        // Without the blockers each setter could emit its change signal and re-enter change() and
        // show() while the other controls still hold old values.
        const QSignalBlocker b0(negative), b1(red), b2(thousands), b3(noCents), b4(company),
            b5(date), b6(time), b7(basis);
        // An unknown style gives index -1, which is raised to 0, the "minus" item.
        negative->setCurrentIndex(std::max(0, int(kNegatives.indexOf(f.negative))));
        red->setChecked(f.red);
        thousands->setChecked(f.thousands);
        noCents->setChecked(f.noCents);
        company->setChecked(f.companyName);
        date->setChecked(f.datePrepared);
        time->setChecked(f.timePrepared);
        basis->setChecked(f.basis);
        // The sample uses the same money() as the reports, so with "trailing" and no cents it
        // reads "$1,234,568-" after the label.
        sample->setStyledText(QStringLiteral("Example: ") + f.money(-1234567.89));
    };
    // One control changed: a copy differing in that field, the footer as typed now.
    const auto change = [=](std::function<void(ReportFormat&)> edit) {
        ReportFormat next = *working;
        edit(next);
        next.footer = footer->text();
        *working = next;
        show();
    };
    // Connected after the items are added: the first item added to an empty combo box changes its
    // index, which would otherwise overwrite the working copy's style with "minus".
    QObject::connect(negative, &QComboBox::currentIndexChanged, body, [=](int index) {
        change([&](ReportFormat& f) { f.negative = kNegatives.value(index, kNegatives.first()); });
    });
    // The slot runs long after this function returns, so it copies change and the member pointer;
    // the inner reference capture is fine because change() calls the edit at once.
    const auto bind = [&](QCheckBox* box, bool ReportFormat::*field) {
        QObject::connect(box, &QCheckBox::toggled, body,
                         [=](bool on) { change([&](ReportFormat& f) { f.*field = on; }); });
    };
    bind(red, &ReportFormat::red);
    bind(thousands, &ReportFormat::thousands);
    bind(noCents, &ReportFormat::noCents);
    bind(company, &ReportFormat::companyName);
    bind(date, &ReportFormat::datePrepared);
    bind(time, &ReportFormat::timePrepared);
    bind(basis, &ReportFormat::basis);
    // Typing changes no other field, so the edit is empty and change() itself picks up the text.
    // textEdited fires for user input only, not for the clear() in Revert.
    QObject::connect(footer, &QLineEdit::textEdited, body,
                     [=](const QString&) { change([](ReportFormat&) {}); });
    show();

    auto* revert =
        new KitButton(QStringLiteral("Revert"), KitButton::Variant::Text, KitButton::Tone::Primary);
    revert->setObjectName(QStringLiteral("report-format-revert"));
    revert->setAction([=] {
        // Cleared separately because show() leaves the footer field alone.
        footer->clear();
        *working = ReportFormat{};
        show();
    });
    // Closes with an empty value, whose text is not "ok", so showCustomizeReport() drops the
    // working copy.
    auto* cancel = rPopButton(QStringLiteral("Cancel"), KitButton::Variant::Text,
                              KitButton::Tone::Primary, QVariant());
    cancel->setObjectName(QStringLiteral("report-format-cancel"));
    auto* ok = rPopButton(QStringLiteral("OK"), KitButton::Variant::Filled,
                          KitButton::Tone::Primary, QStringLiteral("ok"));
    ok->setObjectName(QStringLiteral("report-format-ok"));

    RAlertDialog::Fields fields;
    fields.title = rAlertTitle(QStringLiteral("Customize Report"));
    fields.content = body;
    fields.actions = {revert, cancel, ok};
    auto* dialog = new RAlertDialog(fields);
    dialog->setObjectName(QStringLiteral("customize-report-dialog"));
    // The footer is read when OK closes the dialog, after the widgets are gone.
    QObject::connect(footer, &QLineEdit::textChanged, body,
                     [working](const QString& text) { working->footer = text; });
    return dialog;
}

QCoro::Task<void> showCustomizeReport(QWidget* context)
{
    QPointer<QWidget> screen(context);
    // A copy, so open viewers keep the current format while the user tries out changes.
    auto working = std::make_shared<ReportFormat>(ReportFormat::current().value());
    // A phone's width has no room for two columns: the header and footer ticks go below.
    RAlertDialog* dialog = buildCustomizeReportDialog(working, isPhoneWidth(context));
    const ModalOptions options;
    const QVariant chosen = co_await showOverlayDialog(screen, dialog, options);
    if (chosen.toString() != QLatin1String("ok")) {
        co_return;
    }
    // Working on a second copy, the trim turns "  Draft " into "Draft", and a footer of blanks
    // into an empty one.
    ReportFormat format = *working;
    format.footer = format.footer.trimmed();
    co_await ReportFormat::save(format);
}
