#pragma once

// The manual general journal entry: a drill page on which the user writes a new entry (empty,
// from a memorized template or as a copy) or changes a saved one. The screen keeps its lines as
// `JournalLineDraft`s, shows their totals in the footer on every rebuild and saves through the
// posting members.
//
// One class, its members grouped by concern: the frame (loading, header card, currency row,
// attachment card, footer, keys, unsaved work) in journal_entry_editor.cpp, the line grid in
// journal_line_grid.cpp, and saving, copies and memorizing in journal_posting.cpp (the block
// marked below). A block grows by appending at its end.

#include "retail/sales/retail_class.h"
#include "retail/widgets/project_picker.h"

#include <QCoroTask>
#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AttachmentPending;
class AttachmentStrip;
class CurrencyDropdown;
class F9SavesForm;
class JournalLineDraft;
class JournalTotals;
class QCheckBox;
class QLabel;
class QLineEdit;
class QbLineGrid;
class RButton;
class QVBoxLayout;
class RetailDrillPage;
class RetailNavState;
class RUnsavedWork;

// The screen's state: every field the editor keeps, with its starting value.
struct _JournalEntryEditorState {
    // ---- parameters --------------------------------------------------------------------------
    // The saved journal being edited, as the entry detail holds it; none for a new entry.
    std::optional<QVariantMap> entry;
    // A template a new entry starts from (a memorized journal, a copy); ignored when editing.
    std::optional<QVariantMap> prefill;
    // The entry date comes from the template instead of today (copies only).
    bool keepPrefillDate = false;
    // Run after every successful save, before the page closes or is replaced.
    std::function<void()> onSaved;

    // ---- the entry -----------------------------------------------------------------------------
    QList<std::shared_ptr<JournalLineDraft>> lines; // never fewer than two once loaded
    QDate entryDate = QDate::currentDate();
    QString memoText;
    QString refNoText;    // blank: the books number the entry
    QString currencyText; // empty: home currency
    QString rateText;     // home-currency units for one foreign unit, as typed or looked up
    bool isAdjusting = false;
    bool autoReverse = false;
    bool homeAdjust = false;
    std::optional<qint64> jobId; // applied to every line

    // ---- lookups ------------------------------------------------------------------------------
    QList<RetailProject> projects; // empty: no Job row
    QList<RetailClass> classes;    // empty: no CLASS column
    QJsonArray chartRows;          // the posting map's `accounts`

    // ---- progress -----------------------------------------------------------------------------
    bool loading = true;
    bool saving = false;
    bool saved = false; // never cleared
    std::optional<QString> loadError;
    std::optional<QString> writeKey; // the create's Idempotency-Key, kept through failed tries
    std::optional<QString> loadedSignature;
    std::shared_ptr<AttachmentPending> pendingAttachments;

    // ---- derived --------------------------------------------------------------------------------
    bool _editing() const { return entry.has_value(); }
    // The currency code trimmed and in capitals.
    QString _currency() const;
    // The code is exactly three characters.
    bool _foreign() const;
    // Amounts are typed in the foreign currency: `_foreign` and no home currency adjustment.
    bool _shownForeign() const;
    // The totals of the lines as they stand.
    JournalTotals _totals() const;
    // Date, memo, number, currency, rate, flags, job and every line, joined by U+0001; the
    // lines' own parts joined by "|".
    QString _signature() const;
    // Whether closing now would lose work (see the unsaved-work rules in the .cpp).
    bool _hasUnsavedWork() const;
};

class JournalEntryEditor : public QWidget, public _JournalEntryEditorState {
    Q_OBJECT
public:
    struct Params {
        std::optional<QVariantMap> entry;
        std::optional<QVariantMap> prefill;
        bool keepPrefillDate = false;
        std::function<void()> onSaved;
    };

    explicit JournalEntryEditor(Params params, QWidget* parent = nullptr);
    ~JournalEntryEditor() override;

    // A drill page holding a new editor made from `params`.
    static RetailDrillPage page(const QString& title, Params params);
    // The page of a new, empty entry: "Make General Journal Entries".
    static RetailDrillPage newEntryPage(std::function<void()> onSaved = {});

    // ==== frame (journal_entry_editor.cpp) ==========================================================
    // Loads the accounts and fills the screen from the entry or the template; runs once.
    QCoro::Task<void> _bootstrap();
    // Draws the screen again from the state.
    void _rebuild();
    // A snack bar while the screen is open: red with `error`, else green.
    void _toast(const QString& text, bool error = false);
    // F9 and the other save key: posts as "Save & Close" when nothing blocks it.
    void saveFromF9();
    // The currency selector's choice: a code, or the empty text for home.
    QCoro::Task<void> _onCurrencyChosen(QString code);
    // The navigation the page sits in (none outside one).
    RetailNavState* _nav() const;
    bool _mounted() const { return !m_gone; }
    // The last text `_toast` showed (tests read it).
    QString lastToast() const { return m_lastToast; }
    // The jobs and classes have answered (or failed).
    bool lookupsSettled() const { return m_lookupsSettled; }

    // ==== line grid (journal_line_grid.cpp) =========================================================
    QWidget* _header();
    QWidget* _line(int index);
    QWidget* _lineRow(int index, const std::shared_ptr<JournalLineDraft>& line);
    QWidget* _amount(const std::shared_ptr<JournalLineDraft>& line, bool debit);
    void _addLine();
    void _insertLine(int index);
    void _removeLine(int index);
    void _tabOntoNewLine();
    void _balanceOnto(int index);
    QCoro::Task<void> _pickName(int index);
    // code · name of the first chart row with that id; empty when none.
    QString _labelFor(std::optional<qint64> id) const;
    static QString _label(const QJsonValue& code, const QJsonValue& name);

    // ==== posting (journal_posting.cpp) =============================================================
    // Saves the entry: "Save & Close" and F9 with no flags, "Save & New" with `andNew`, the
    // Duplicate button with `andDuplicate`.
    QCoro::Task<void> _post(bool andNew = false, bool andDuplicate = false);
    // The template map of the entry (memorized journals, copies); the date only `withDate`.
    QVariantMap _asJournal(bool withDate = false) const;
    // Opens a copy of `source` (the edited entry when none): replacing this page with
    // `replace`, else on top. Answers whether a copy was opened.
    QCoro::Task<bool> _duplicate(std::optional<QVariantMap> source = std::nullopt,
                                 bool replace = false);
    QCoro::Task<void> _duplicatePressed();
    QCoro::Task<void> _memorize();
    // ==== end of posting ===============================================================================

private:
    struct GridRow;

    // frame
    QCoro::Task<void> loadLookups();
    void buildFrame();
    QWidget* headerCard();
    QWidget* currencyRow();
    QWidget* linesCard();
    QWidget* attachmentCard();
    QWidget* footer();
    void applySource(const QVariantMap& source);
    QString accrualText() const;
    QString attachmentLabel() const;
    void refreshAttachmentLabel();

    // line grid: rows are kept per line, so a row's fields follow its line when lines move
    void _rebuildStructure();
    void refreshHeader();
    void refreshRows(const JournalTotals& totals);
    int indexOf(const JournalLineDraft* line) const;

    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_gone = false;
    bool m_lookupsSettled = false;
    QString m_lastToast;
    F9SavesForm* m_f9 = nullptr;
    RUnsavedWork* m_unsaved = nullptr;
    QVBoxLayout* m_root = nullptr;
    QPointer<QWidget> m_body;

    QWidget* m_jobRow = nullptr;
    RetailProjectPicker* m_jobPicker = nullptr;
    QCheckBox* m_accrual = nullptr;
    QLabel* m_accrualNote = nullptr;
    CurrencyDropdown* m_currency = nullptr;
    QWidget* m_foreignPart = nullptr;
    QLabel* m_rateLead = nullptr;
    QLineEdit* m_rate = nullptr;
    QLabel* m_homeCode = nullptr;
    QCheckBox* m_homeAdjust = nullptr;
    QWidget* m_attachHost = nullptr;
    QPointer<AttachmentStrip> m_attach;
    QString m_attachLabel;
    QLabel* m_debits = nullptr;
    QLabel* m_credits = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_message = nullptr;
    RButton* m_duplicate = nullptr;
    RButton* m_memorizeButton = nullptr;
    RButton* m_saveNew = nullptr;
    RButton* m_saveClose = nullptr;

    QVBoxLayout* m_headerHost = nullptr;
    QPointer<QWidget> m_headerRow;
    QString m_headerKey; // what the heading row was drawn for
    QVBoxLayout* m_rows = nullptr;
    QbLineGrid* m_grid = nullptr;
    QHash<const JournalLineDraft*, std::shared_ptr<GridRow>> m_gridRows;
};
