#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QsrCompactPayBtn;
class RegisterController;

// The split panel in the compact cart's bottom area while a split is open: the title with
// Cancel, the remaining amount and the typed entry, a strip of the legs taken (a tap removes an
// uncharged one), the amount keypad and the tender row.
class QsrSplitPanel final : public QWidget {
    Q_OBJECT
public:
    QsrSplitPanel(std::shared_ptr<RegisterController> controller, QWidget* parent = nullptr);

    // Draws the panel again from the register state.
    Q_INVOKABLE void refresh();

    // The parts (tests look at them).
    QPushButton* cancelChip() const { return m_cancel; }
    QLabel* remainingLabel() const { return m_remaining; }
    QLabel* entryLabel() const { return m_entry; }
    QList<QPushButton*> legChips() const { return m_chips; }
    QPushButton* key(const QString& text) const;
    QList<QsrCompactPayBtn*> tenderButtons() const { return m_tenders; }
    QsrCompactPayBtn* tenderButton(const QString& label) const;
    QProgressBar* busyMark() const { return m_busy; }

private:
    void rebuildChips();
    void rebuildTenders();

    std::shared_ptr<RegisterController> m_controller;
    QPushButton* m_cancel = nullptr;
    QLabel* m_remaining = nullptr;
    QWidget* m_entryBox = nullptr;
    QLabel* m_entry = nullptr;
    QScrollArea* m_strip = nullptr;
    QWidget* m_chipRow = nullptr;
    QHBoxLayout* m_chipLayout = nullptr;
    QList<QPushButton*> m_chips;
    QList<QPushButton*> m_keys;
    QWidget* m_tenderRow = nullptr;
    QHBoxLayout* m_tenderLayout = nullptr;
    QList<QsrCompactPayBtn*> m_tenders;
    QProgressBar* m_busy = nullptr;
    QString m_chipsSignature;
    QString m_tendersSignature;
};
