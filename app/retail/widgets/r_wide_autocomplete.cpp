/*
 * Pairs a line edit with a floating option list that is a child of the field's window, so it can
 * reach beyond this widget. Field signals and the first focus lead to findOptions; its answer
 * comes back through applyAnswer, which stores the options and shows, rebuilds or hides the list
 * according to focus and content. Keys are caught by an event filter on the field and move the
 * highlight or pick an option through select. Another filter on the window keeps the list in
 * place. Callbacks handed out hold the shared m_alive flag, since they may run after the view is
 * destroyed.
 */
#include "retail/widgets/r_wide_autocomplete.h"

#include "retail/widgets/escape_owner.h"
#include "retail/widgets/search_list_size.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

void selectAllAfterFocus(QLineEdit* field)
{
    QPointer<QLineEdit> guarded(field);
    // The zero timer runs after the current event has been handled. With the field as its context,
    // it is cancelled if the field is destroyed first.
    QTimer::singleShot(0, field, [guarded] {
        if (guarded && guarded->hasFocus()) {
            guarded->selectAll();
        }
    });
}

namespace {

// How far Page Up and Page Down move the highlight.
constexpr int kPageStep = 4;

bool isCommand(Qt::KeyboardModifiers mods)
{
    // Control and Command are treated alike.
    return mods & (Qt::ControlModifier | Qt::MetaModifier);
}

// The floating box of the list: it never takes the focus, so typing stays in the field.
class WideOptionsBox : public QFrame {
public:
    explicit WideOptionsBox(QWidget* parent) : QFrame(parent)
    {
        setObjectName(QStringLiteral("RWideAutocompleteOptions"));
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_ShowWithoutActivating);
        auto* layout = new QVBoxLayout(this);
        // Without margins or spacing the box is exactly as high as its content, which
        // placeOptionsView relies on when it sizes the box from the content's size hint.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
};

// Clears the focus policy of the built widget and its present descendants. If a click on a tile
// could take the focus, the field would get FocusOut and the list would hide in the middle of the
// click. Children added later are not covered.
void takeNoFocus(QWidget* root)
{
    root->setFocusPolicy(Qt::NoFocus);
    for (QWidget* w : root->findChildren<QWidget*>()) {
        w->setFocusPolicy(Qt::NoFocus);
    }
}

} // namespace

RWideAutocomplete::RWideAutocomplete(QLineEdit* field, Inputs inputs, QWidget* parent)
    : QWidget(parent), m_field(field), m_in(std::move(inputs))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(field);
    setFocusProxy(field);
    setOptionsOpen(this, false); // this view answers for its field, never an outer one
    // A field that already holds the focus sends no FocusIn for it, so the starting state has to
    // be read here.
    m_hasFocus = field->hasFocus();
    field->installEventFilter(this);
    connect(field, &QLineEdit::textChanged, this, &RWideAutocomplete::onChangedField);
    connect(field, &QLineEdit::cursorPositionChanged, this, &RWideAutocomplete::onChangedField);
    connect(field, &QLineEdit::selectionChanged, this, &RWideAutocomplete::onChangedField);
    if (m_in.listWidth) {
        // The open list follows a drag of the grip at once.
        connect(m_in.listWidth, &SearchListSize::widthChanged, this,
                &RWideAutocomplete::placeOptionsView);
        connect(m_in.listWidth, &SearchListSize::heightChanged, this,
                &RWideAutocomplete::placeOptionsView);
    }
}

RWideAutocomplete::~RWideAutocomplete()
{
    *m_alive = false;
    if (m_field) {
        m_field->removeEventFilter(this);
    }
    if (m_window) {
        m_window->removeEventFilter(this);
    }
    // The list belongs to the window, not to this widget, so it would outlive the view if it were
    // not deleted here. If the window has already destroyed it, the QPointer is null and the
    // delete does nothing.
    delete m_overlay.data();
}

bool RWideAutocomplete::optionsOpenAround(const QWidget* widget)
{
    // The view marks itself for the field Escape rules while its list shows.
    return ::optionsOpenAround(widget);
}

// m_showing alone is not enough: it stays true when rebuildOptionsView finds the field invisible
// and hides the box.
bool RWideAutocomplete::optionsShowing() const
{
    return m_showing && m_overlay && m_overlay->isVisible();
}

QWidget* RWideAutocomplete::optionsView() const
{
    return m_overlay.data();
}

void RWideAutocomplete::setOptionsRevision(int revision)
{
    // The first revision is just recorded, because no earlier one exists to differ from. Starting
    // with 3, another 3 does nothing and a 4 asks for the options again.
    const bool first = !m_revision;
    if (!first && *m_revision == revision) {
        return;
    }
    m_revision = revision;
    if (!first) {
        refreshOptions();
    }
}

void RWideAutocomplete::onChangedField()
{
    // select() changes the text and the caret itself, and those signals must not start a new
    // search for the label just picked.
    if (m_selecting || !m_field) {
        return;
    }
    const QString text = m_field->text();
    if (m_lastFieldText && *m_lastFieldText == text) {
        return; // a caret or selection move computes no new list
    }
    // The new number makes earlier unanswered requests stale. It and m_lastFieldText are set
    // before findOptions is called, because the answer may arrive during that call.
    ++m_calls;
    m_lastFieldText = text;
    const int call = m_calls;
    const std::shared_ptr<bool> alive = m_alive;
    m_in.findOptions(text, [alive, this, call](Options answer) {
        if (*alive) {
            applyAnswer(call, true, true, std::move(answer));
        }
    });
}

void RWideAutocomplete::refreshOptions()
{
    if (!m_field) {
        return;
    }
    ++m_calls;
    m_lastFieldText = m_field->text();
    const int call = m_calls;
    const std::shared_ptr<bool> alive = m_alive;
    // The text has not changed, so the two false flags keep the selection and leave the accessible
    // description as it was.
    m_in.findOptions(*m_lastFieldText, [alive, this, call](Options answer) {
        if (*alive) {
            applyAnswer(call, false, false, std::move(answer));
        }
    });
}

void RWideAutocomplete::applyAnswer(int call, bool changed, bool announce, Options answer)
{
    // Only the newest computation counts, whatever order the answers arrive in.
    if (call != m_calls || !m_field) {
        return;
    }
    // The description changes just when the list turns from empty to filled or back. This has to
    // run before m_options is replaced, as it compares the old list with the new one.
    if (announce && answer.isEmpty() != m_options.isEmpty()) {
        m_field->setAccessibleDescription(answer.isEmpty() ? QStringLiteral("No options")
                                                           : QStringLiteral("Options available"));
    }
    m_options = std::move(answer);
    // The highlight keeps its index where it can: index 5 with three new options becomes 2. An
    // empty list is handled apart because std::clamp must not get an upper bound of -1 below its
    // lower bound of 0.
    m_highlighted =
        m_options.isEmpty() ? 0 : std::clamp(m_highlighted, 0, int(m_options.size()) - 1);
    // Once the typed text differs from the label of the picked option, that pick no longer stands,
    // and the same option can be picked again.
    if (changed && m_selection && m_in.labelOf(*m_selection) != m_field->text()) {
        m_selection.reset();
    }
    updateOptionsViewVisibility();
}

bool RWideAutocomplete::canShowOptionsView() const
{
    return m_hasFocus && !m_options.isEmpty();
}

void RWideAutocomplete::updateOptionsViewVisibility()
{
    if (canShowOptionsView()) {
        // Set before the rebuild, since placeOptionsView returns early while m_showing is false.
        m_showing = true;
        rebuildOptionsView();
    } else {
        hideOptions();
    }
}

void RWideAutocomplete::hideOptions()
{
    m_showing = false;
    setOptionsOpen(this, false);
    if (m_overlay) {
        m_overlay->hide();
    }
}

void RWideAutocomplete::highlightOption(int index)
{
    // The highlight stops at the ends and does not wrap: Up from 0 asks for -1 and stays at 0, and
    // Page Down from 8 among ten options asks for 12 and lands on 9.
    m_highlighted = m_options.isEmpty() ? 0 : std::clamp(index, 0, int(m_options.size()) - 1);
    updateOptionsViewVisibility();
}

// Picking the option that is already selected returns before the callback and before the list is
// hidden, so selectOnTab deals with that case itself. Otherwise m_selecting stays set through
// onPicked too, so a host that rewrites the field there starts no search.
void RWideAutocomplete::select(const Option& option)
{
    if (m_selection && *m_selection == option) {
        return;
    }
    m_selecting = true;
    m_selection = option;
    if (m_field) {
        const QString label = m_in.labelOf(option);
        m_field->setText(label);
        m_field->setCursorPosition(int(label.size()));
    }
    if (m_in.onPicked) {
        m_in.onPicked(option);
    }
    hideOptions();
    m_selecting = false;
}

// Needs a live field and a non-empty option list; handleKey checks canShowOptionsView before it
// calls this. If the highlighted option is already selected, the focus is moved by hand, because
// handleKey reports the Tab as used and Qt will not move it.
void RWideAutocomplete::selectOnTab()
{
    const Option option = m_options.at(m_highlighted);
    if (m_selection && *m_selection == option) {
        hideOptions();
        // On to the next control that takes Tab.
        for (QWidget* w = m_field->nextInFocusChain(); w && w != m_field;
             w = w->nextInFocusChain()) {
            if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) {
                w->setFocus(Qt::TabFocusReason);
                break;
            }
        }
        return;
    }
    select(option);
}

void RWideAutocomplete::rebuildOptionsView()
{
    if (!m_field || !m_field->isVisible()) {
        if (m_overlay) {
            m_overlay->hide();
        }
        return;
    }
    QWidget* window = m_field->window();
    if (window != m_window) {
        if (m_window) {
            m_window->removeEventFilter(this);
        }
        m_window = window;
        window->installEventFilter(this);
        // A box made for the former window cannot serve in the new one. Deleting it clears the
        // QPointer, and its content as well, so the next check builds a fresh box.
        delete m_overlay.data();
    }
    if (!m_overlay) {
        m_overlay = new WideOptionsBox(window);
    }
    if (m_content) {
        // Out of the list at once, deleted later: a tile may be inside its own mouse event.
        m_content->hide();
        m_content->setParent(nullptr);
        m_content->deleteLater();
    }
    const std::shared_ptr<bool> alive = m_alive;
    const Pick pick = [alive, this](const Option& option) {
        if (*alive) {
            select(option);
        }
    };
    m_content = m_in.buildOptions(pick, m_options, m_highlighted);
    if (m_content) {
        takeNoFocus(m_content);
        m_overlay->layout()->addWidget(m_content);
    }
    // Placed before it is shown, so the box does not appear at an old position first.
    placeOptionsView();
    m_overlay->show();
    m_overlay->raise();
    setOptionsOpen(this, true);
}

void RWideAutocomplete::placeOptionsView()
{
    if (!m_overlay || !m_window || !m_field || !m_showing) {
        return;
    }
    const QRect field(m_field->mapTo(m_window, QPoint(0, 0)), m_field->size());
    const double width = m_in.listWidth ? m_in.listWidth->width() : 0.0;
    const QRect box = listBox(field, m_window->rect(), width, m_in.openDirection);
    const int wanted = m_content ? m_content->sizeHint().height() : 0;
    // The lower bound of 1 covers missing or empty content. listBox gives a height of at least
    // kMinBoxHeight, so the bounds stay in order.
    const int height = std::clamp(wanted, 1, box.height());
    const bool up = box.top() < field.top();
    // An upward list shorter than its room has to sit against the field, so it is measured from
    // the box's bottom edge. With the field at 400 in a window starting at 0, the box covers 0 to
    // 399, and a list 120 high starts at 280.
    m_overlay->setGeometry(up ? QRect(box.left(), box.bottom() - height + 1, box.width(), height)
                              : QRect(box.left(), box.top(), box.width(), height));
}

QRect RWideAutocomplete::listBox(const QRect& field, const QRect& overlay, double listWidth,
                                 OpenDirection direction)
{
    const int roomAbove = field.top() - overlay.top();
    const int roomBelow = (overlay.top() + overlay.height()) - (field.top() + field.height());
    const bool up = direction == OpenDirection::Up ||
                    (direction == OpenDirection::MoreRoom && roomAbove > roomBelow);
    const int height = std::max(up ? roomAbove : roomBelow, kMinBoxHeight);
    // The right edge stays kRightMargin inside the window unless the field itself reaches further.
    // For a field at 500, 200 wide, in a window 800 wide, a wanted width of 400 is cut to 800 - 8
    // - 500 = 292.
    const double most = std::max<double>(
        field.width(), (overlay.left() + overlay.width() - kRightMargin) - field.left());
    const int width = int(std::min(std::max<double>(field.width(), listWidth), most));
    if (up) {
        return QRect(field.left(), field.top() - height, width, height);
    }
    return QRect(field.left(), field.top() + field.height(), width, height);
}

// Returns whether the list uses the key. With dryRun it answers without changing anything, which
// lets the ShortcutOverride event claim a key that the following KeyPress then acts on.
bool RWideAutocomplete::handleKey(QKeyEvent* key, bool dryRun)
{
    // Enter on the number pad carries the keypad modifier and would otherwise fail the checks for
    // no modifiers below.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    const bool canShow = canShowOptionsView();
    int target = -1;
    switch (key->key()) {
    case Qt::Key_Escape:
        if (!optionsShowing()) {
            return false; // on to the form's own Escape rules
        }
        if (!dryRun) {
            hideOptions();
        }
        return true;
    case Qt::Key_Up:
        target = isCommand(mods) ? 0 : m_highlighted - 1;
        break;
    case Qt::Key_Down:
        target = isCommand(mods) ? int(m_options.size()) - 1 : m_highlighted + 1;
        break;
    case Qt::Key_PageUp:
        target = m_highlighted - kPageStep;
        break;
    case Qt::Key_PageDown:
        target = m_highlighted + kPageStep;
        break;
    case Qt::Key_Tab:
        if (!m_in.tabSelectsWhen || mods != Qt::NoModifier || !canShow || !optionsShowing() ||
            !m_in.tabSelectsWhen()) {
            return false;
        }
        if (!dryRun) {
            selectOnTab();
        }
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The field's submit: picks the highlighted option while the list shows.
        if (mods != Qt::NoModifier || !optionsShowing() || m_options.isEmpty()) {
            return false;
        }
        if (!dryRun) {
            select(m_options.at(m_highlighted));
        }
        return true;
    default:
        return false;
    }
    // This asks whether the list could show, not whether it does, so after Escape an arrow key
    // moves the highlight and opens the list again.
    if (!canShow) {
        return false; // the arrows move the caret
    }
    if (!dryRun) {
        highlightOption(target);
    }
    return true;
}

bool RWideAutocomplete::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) {
            placeOptionsView();
        }
        return false;
    }
    if (watched != m_field) {
        return false;
    }
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Keys the list uses are not taken by shortcuts while it uses them.
        if (handleKey(static_cast<QKeyEvent*>(event), true)) {
            event->accept();
            return true;
        }
        return false;
    case QEvent::KeyPress:
        return handleKey(static_cast<QKeyEvent*>(event), false);
    case QEvent::FocusIn:
    case QEvent::FocusOut: {
        const bool focus = event->type() == QEvent::FocusIn;
        if (focus != m_hasFocus) {
            m_hasFocus = focus;
            if (focus && !m_lastFieldText) {
                // Runs before the visibility update, so options that are answered at once are
                // already there when the list is shown.
                onChangedField(); // the first focus computes the first options
            }
            updateOptionsViewVisibility();
        }
        return false;
    }
    case QEvent::Hide:
        // The box is a child of the window and would stay on screen when the field alone is
        // hidden.
        hideOptions();
        return false;
    case QEvent::Show:
        updateOptionsViewVisibility();
        return false;
    default:
        return false;
    }
}
