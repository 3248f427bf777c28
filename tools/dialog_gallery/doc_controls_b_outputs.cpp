/*
 * Saves pictures of the project, class and account pickers, the output choices and a one-field
 * question. Each frame fills a fresh page with widgets whose data is either fetched from a local
 * books backend or written out here, and the loop then waits and grabs the page. Open drop-down
 * menus are separate windows that a plain grab misses, so they are painted into the picture and
 * hidden again before the page is destroyed. The backend must be running and signed in to before
 * the frames run, as two of them block on loading their lists.
 */
#include "doc_controls_b_outputs.h"
#include "back_office_forms.h"

#include "books_backend/books_backend.h"
#include "retail/widgets/class_picker.h"
#include "retail/widgets/deposit_to_field.h"
#include "retail/widgets/doc_outputs.h"
#include "retail/widgets/project_picker.h"
#include "widgets/overlay_layer.h"

#include <QApplication>
#include <QComboBox>
#include <QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPainter>
#include <QThread>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

// One picture: `open` fills the page and may leave a menu or a question open for the grab.
struct Frame {
    QString name;
    std::function<void(QWidget* page)> open;
};

// Also called with 100 ms by the picker frames, which need the page laid out before they open
// their menu.
void settle(int ms = 400)
{
    gallery_forms::settle(ms);
}

using gallery_forms::column;

// A white form card 480 wide with a caption over `inside`.
QWidget* formCard(const QString& caption, QWidget* inside)
{
    auto* c = new QWidget;
    c->setObjectName(QStringLiteral("docb_card"));
    // The selector names this card alone, so the caption and the widget inside keep their own
    // look.
    c->setStyleSheet(QStringLiteral(
        "#docb_card{background:white;border:1px solid #DFE3EF;border-radius:10px;}"));
    c->setFixedWidth(480);
    auto* l = new QVBoxLayout(c);
    auto* title = new QLabel(caption);
    title->setStyleSheet(QStringLiteral("font-weight:600;color:#3A4258;"));
    l->addWidget(title);
    l->addWidget(inside);
    return c;
}

// Handed to DocOutputsButtons as a function and not as a finished value, so the buttons can ask
// for the specification themselves.
DocSpec demoSpec()
{
    DocSpec s;
    s.noun = QStringLiteral("Transfer slip");
    s.fileName = QStringLiteral("Transfer-TR-0007");
    return s;
}

QList<Frame> frames()
{
    return {
        {QStringLiteral("project_picker_open"),
         [](QWidget* page) {
             RetailProjectPicker::Inputs in;
             in.contactId = 2; // Avery Chen
             // Blocks until the projects have arrived, so the picker is built with its full list.
             in.projects = QCoro::waitFor(RetailProjects::load());
             in.projectId = 2; // chosen earlier: a job of Jordan Singh, still offered
             // The callbacks do nothing because no choice is made while the picture is taken.
             in.onChanged = [](std::optional<qint64>) {};
             in.noneLabel = QStringLiteral("No job — general trading");
             auto* picker = new RetailProjectPicker(in);
             auto* col = column(page);
             col->addWidget(formCard(QStringLiteral("Invoice INV-1043 · job"), picker));
             col->addStretch(1);
             // The menu opens where the box stands at that moment. Without this pause the box
             // might not have its final place and width yet.
             settle(100);
             picker->box()->showPopup();
         }},
        {QStringLiteral("class_picker_open"),
         [](QWidget* page) {
             RetailClassPicker::Inputs in;
             in.classes = QCoro::waitFor(RetailClasses::load());
             in.classId = 2;
             in.onChanged = [](std::optional<qint64>) {};
             in.hint = QStringLiteral("No class");
             in.noneLabel = QStringLiteral("No class — not split by department");
             auto* picker = new RetailClassPicker(in);
             auto* col = column(page);
             col->addWidget(formCard(QStringLiteral("Invoice INV-1043 · class"), picker));
             col->addStretch(1);
             settle(100);
             picker->box()->showPopup();
         }},
        {QStringLiteral("deposit_to"),
         [](QWidget* page) {
             const QList<PaymentAccount> accounts{
                 {10, QStringLiteral("Chequing — RBC 1043"), QStringLiteral("bank")},
                 {11, QStringLiteral("Cash drawer"), QString()},
                 {12, QStringLiteral("Undeposited Funds"), QString()}};
             DepositToField::Inputs received;
             received.accounts = accounts;
             received.value = 10;
             received.onChanged = [](qint64) {};
             // Copies the accounts and callback from `received`, then changes the direction, the
             // chosen account and the label position.
             DepositToField::Inputs paid = received;
             paid.direction = MoneyDirection::paid;
             paid.value = 11;
             paid.labelAbove = true;
             // Copied from `received` and not from `paid`, so it keeps account 10 and the incoming
             // direction and differs in being disabled.
             DepositToField::Inputs locked = received;
             locked.enabled = false;
             auto* col = column(page);
             col->addWidget(formCard(QStringLiteral("Receive payment"), new DepositToField(received)));
             col->addWidget(formCard(QStringLiteral("Pay bills (label above)"), new DepositToField(paid)));
             col->addWidget(formCard(QStringLiteral("Posted receipt (read-only)"), new DepositToField(locked)));
             col->addStretch(1);
         }},
        {QStringLiteral("outputs"),
         [](QWidget* page) {
             // Static because the picker keeps a pointer to it and outlives this lambda. It is
             // assigned on the next line, and not just initialised, so every run of the frame
             // starts from the same choices.
             static DocOutputs chosen;
             chosen = DocOutputs{true, false, true, false};
             auto* col = column(page);
             auto* picker = new DocOutputsPicker(&chosen, [] {}, QStringLiteral("On save, also"));
             picker->setFixedWidth(560);
             col->addWidget(picker);
             auto* buttons = new DocOutputsButtons(demoSpec, QStringLiteral("Send the transfer slip"));
             buttons->setFixedWidth(560);
             col->addWidget(buttons);
             col->addStretch(1);
         }},
        {QStringLiteral("ask_one_field"),
         [](QWidget* page) {
             column(page)->addStretch(1);
             // Left open: the frame shows the question; closing the page answers none.
             askOneField(page, QStringLiteral("Email the transfer slip to"),
                         QStringLiteral("receiving@northside.test"));
         }},
    };
}

// The page with any open drop-down menu (a window of its own) drawn where it stands.
QPixmap grabWithPopups(QWidget* page)
{
    QPixmap shot = page->grab();
    QPainter p(&shot);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Takes visible popup windows and leaves out the page itself, which is already in the
        // picture, along with hidden menus.
        if (w != page && w->isVisible() && w->windowType() == Qt::Popup) {
            // Both positions are on the screen, so their difference is the place inside the page.
            // A menu at (140, 300) over a page at (100, 100) is drawn at (40, 200).
            p.drawPixmap(w->geometry().topLeft() - page->geometry().topLeft(), w->grab());
        }
    }
    return shot;
}

} // namespace

int renderDocControlsBOutputs(const QString& folder)
{
    books::BooksBackend backend;
    // Built before the backend starts, so the early return can report the full number of frames as
    // failed.
    const QList<Frame> all = frames();
    if (backend.start() == 0) {
        return int(all.size());
    }
    gallery_forms::signInTo(backend);
    int failures = 0;
    for (const Frame& frame : all) {
        const std::unique_ptr<QWidget> page = gallery_forms::backOfficePage();
        OverlayLayer::attach(page.get());
        frame.open(page.get());
        settle();
        failures += !grabWithPopups(page.get())
                         .save(QDir(folder).filePath(QStringLiteral("docb_%1.png").arg(frame.name)));
        // Popups are windows of their own, so they are looked up among the top-level widgets and
        // hidden here, separately from the overlay layer's dialogs.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->windowType() == Qt::Popup) {
                w->hide();
            }
        }
        OverlayLayer::of(page.get())->closeAll();
        QApplication::processEvents();
    }
    return failures;
}
