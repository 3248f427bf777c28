#pragma once

// The type-ahead of the back office's name and account searches: a host's one-line field paired
// with a floating list of options that may be wider than the field (its width is the shared,
// user-dragged search-list width, limited by the window's right edge), picks on the mouse press,
// can pick with Tab, and closes on Escape before the form's own Escape rules see the key.

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;
class QLineEdit;
class SearchListSize;

// Selects the whole text of `field` once the focus event that reached it is over (a click that
// gave the focus would otherwise drop the selection again); nothing when it lost the focus since.
void selectAllAfterFocus(QLineEdit* field);

class RWideAutocomplete : public QWidget {
    Q_OBJECT
public:
    enum class OpenDirection { Up, Down, MoreRoom };

    using Option = QJsonObject;
    using Options = QList<Option>;
    using Pick = std::function<void(const Option&)>;
    // Hands the options for a text to `answer`, now or later; a late answer for an older text is
    // dropped.
    using FindOptions =
        std::function<void(const QString& text, std::function<void(Options)> answer)>;
    // Builds the list from the pick callback, the options and the highlighted index.
    using BuildOptions =
        std::function<QWidget*(const Pick& pick, const Options& options, int highlighted)>;

    struct Inputs {
        BuildOptions buildOptions;
        FindOptions findOptions;
        std::function<QString(const Option&)> labelOf;
        std::function<void(const Option&)> onPicked = {};
        SearchListSize* listWidth = nullptr; // the shared width; none: as wide as the field
        OpenDirection openDirection = OpenDirection::Down;
        // When given, Tab picks the highlighted option while this answers true.
        std::function<bool()> tabSelectsWhen = {};
    };

    // Takes `field` (owned by the host) into this view's layout.
    RWideAutocomplete(QLineEdit* field, Inputs inputs, QWidget* parent = nullptr);
    ~RWideAutocomplete() override;

    // True when the nearest wide autocomplete around `widget` (itself included) shows its list.
    static bool optionsOpenAround(const QWidget* widget);

    // Asks the options again for the current text when `revision` differs from the last one.
    void setOptionsRevision(int revision);

    QLineEdit* field() const { return m_field; }
    bool optionsShowing() const;
    // The widget that floats over the window while the list shows (none before first shown).
    QWidget* optionsView() const;
    Options options() const { return m_options; }
    int highlighted() const { return m_highlighted; }
    std::optional<Option> selection() const { return m_selection; }

    // Where the list box goes, in the window's coordinates: `field` is the field's rectangle and
    // `overlay` the window's, both in those coordinates.
    static QRect listBox(const QRect& field, const QRect& overlay, double listWidth,
                         OpenDirection direction);
    static constexpr int kMinBoxHeight = 48;
    static constexpr int kRightMargin = 8;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onChangedField();
    void refreshOptions();
    void applyAnswer(int call, bool changed, bool announce, Options answer);
    void select(const Option& option);
    void selectOnTab();
    void highlightOption(int index);
    bool canShowOptionsView() const;
    void updateOptionsViewVisibility();
    void hideOptions();
    void rebuildOptionsView();
    void placeOptionsView();
    bool handleKey(QKeyEvent* key, bool dryRun);

    QPointer<QLineEdit> m_field;
    Inputs m_in;
    QPointer<QWidget> m_overlay; // the floating list; lives in the field's window
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_window;
    bool m_showing = false;
    bool m_hasFocus = false;
    bool m_selecting = false;
    Options m_options;
    std::optional<Option> m_selection;
    std::optional<QString> m_lastFieldText;
    int m_highlighted = 0;
    int m_calls = 0;
    std::optional<int> m_revision;
    // Tells late answers that this view has gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
