#pragma once

#include "functions/modifier_sheet_flow.h"
#include "widgets/app_modal.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>

#include <memory>

class ButtonRow;
class ModifierSelection;
class QVBoxLayout;
struct Modifiers;

namespace dialog {

class ModifierSection;

// One option card: the name (two lines at most) and "+" symbol price; highlighted when selected.
class ModifierOptionCard : public QAbstractButton {
    Q_OBJECT
public:
    ModifierOptionCard(const QString& name, const QString& price, QWidget* parent = nullptr);
    const QString& name() const { return m_name; }
    const QString& priceText() const { return m_price; }
    void setPriceText(const QString& price);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool on);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_name;
    QString m_price;
    bool m_highlighted = false;
};

// The modifier dialog of one add (`add`): it lists the options of the product's modifier sets
// grouped by set, and on Add Modifiers writes the selection to the cart line whose serial the
// add road hands over. Closes with true after Add Modifiers or Skip, with none after Cancel, the
// close button or a tap outside.
class add : public ResponsiveDialog {
    Q_OBJECT
public:
    // Shows `model` (reading its options when it is still loading); `flow` gives the serial.
    add(std::shared_ptr<ModifierSelection> model, std::shared_ptr<ModifierSheetFlow> flow,
        QWidget* parent = nullptr);
    ~add() override;

    // The dialog of the flow's add: it reads the options itself.
    static add* forFlow(std::shared_ptr<ModifierSheetFlow> flow);

    ModifierSelection& model() const { return *m_model; }
    ButtonRow* buttonRow() const { return m_buttons; }
    QList<ModifierOptionCard*> cards() const;
    QList<ModifierSection*> sections() const { return m_sections; }
    QWidget* optionsArea() const { return m_optionsArea; }

    QRect placeIn(const QSize& area) override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void build();
    void sync();
    void onConfirm();
    void onCancel();
    void relayoutRoute();

    std::shared_ptr<ModifierSelection> m_model;
    std::shared_ptr<ModifierSheetFlow> m_flow;
    QWidget* m_body;
    QVBoxLayout* m_bodyLayout;
    bool m_built = false;
    QList<ModifierSection*> m_sections;
    QWidget* m_optionsArea = nullptr;
    ButtonRow* m_buttons = nullptr;
    QPointer<QObject> m_watchedRoute;
};

// A collapsible section of one modifier set: a header that opens and closes it, and the option
// cards three to a row.
class ModifierSection : public QWidget {
    Q_OBJECT
public:
    ModifierSection(const QString& group, QWidget* parent = nullptr);
    const QString& group() const { return m_group; }
    QAbstractButton* header() const { return m_header; }
    QWidget* body() const { return m_body; }
    bool isOpen() const;
    void setOpen(bool open);
    void addCard(ModifierOptionCard* card);
    const QList<ModifierOptionCard*>& cards() const { return m_cards; }

private:
    QString m_group;
    QAbstractButton* m_header;
    QWidget* m_body;
    QList<ModifierOptionCard*> m_cards;
};

} // namespace dialog

// Opens the modifier dialog over the navigator's top screen (else the add's context) through the
// kit's awaitable modal; a tap outside closes it like Cancel.
class ModifierDialogPresenter final : public ModifierSheetPresenter {
public:
    void present(std::shared_ptr<ModifierSheetFlow> flow, QWidget* context,
                 const QString& productId, const QString& productName) override;
};
