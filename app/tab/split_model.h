#pragma once

#include "cart/models/cart_line.h"
#include "dialog/split_selected_product.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

// What the split payment screen decides, without a display: the legs of the four split types,
// the leg chosen for payment with its tip, payment and change, the rules that refuse a step, the
// paid legs' card data, and the payment lines of the finished split. SplitPayTab draws it and
// runs the terminal dialogs and the sale around it.
class SplitModel {
public:
    static inline const QString kSelectType = QStringLiteral("Select Type");
    static inline const QString kPleaseSelectType = QStringLiteral("Please Select Split Type");
    static inline const QString kCantClear = QStringLiteral("Can't Clear Payment while transaction.");
    static inline const QString kSelectCardType = QStringLiteral("Please Select Card Type.");
    static inline const QString kCompleteFirst = QStringLiteral("Complete remaining split payments first.");

    // A cart line as the Items split sees it: its serial, its name, its units and its owed value
    // (the register's worth of the line with its modifiers and tax).
    struct Source {
        QString serial;
        QString name;
        int units = 1;
        double value = 0;
    };
    // One Items unit; `serial` names the cart line it was made from (empty when unknown).
    struct Unit {
        SelectedProducts item;
        QString serial;
    };

    // The sources of the cart lines: each map's canonical line (by serial) gives the quantity
    // and the owed value; a map without a canonical line is left out.
    static QList<Source> sources(const QVariantList& lineMaps, const QList<CartLine>& lines);
    // One unit per whole unit of a line of 2 or more ("Name 1", "Name 2", ...), else one unit
    // named as the line.
    static QList<Unit> unitsFor(const QList<Source>& sources);
    // The tenders a leg may take: without "Credit".
    static QStringList legMethods(QStringList methods);
    // A new leg record.
    static QJsonObject newLeg(int id, const QString& amount);

    // ---- the form ----
    // A new split type; a refusal while payment lines exist or a leg is paid.
    std::optional<QString> setType(const QString& type);
    // "Clear"; a refusal while a leg is paid.
    std::optional<QString> clear();
    // "Continue" of the form: the legs of the type for "Split Numbers". A number that is not a
    // whole number leaves the split as it was.
    std::optional<QString> createLegs();

    // ---- the leg rows ----
    // The percentage entry: digits only, at most 100; false (nothing changed) otherwise.
    bool setPercent(int leg, const QString& text);
    // A typed amount (Custom and the others); a paid leg is locked.
    bool setLegAmount(int leg, const QString& text);
    // "Select" of an unpaid leg.
    bool selectLeg(int leg);
    // After a chooser closes: the new unit list, and every Items leg worked out again.
    void setUnits(const QList<SelectedProducts>& items);
    void recomputeItems();
    // The value the units assigned to leg number `legNumber` add up to.
    double itemsValue(int legNumber) const;

    // ---- the payment panel ----
    // A method chip: "Card" shows the card type and puts the leg's amount in Payment Amount;
    // every other method clears the card type and the payment.
    void selectMethod(const QString& name);
    bool methodChosen(const QString& name) const;
    // A card type chip: a second tap on the chosen one clears it.
    void toggleCardType(const QString& type);
    void setTip(const QString& text);
    void setPayment(const QString& text);

    // ---- paying ----
    // What "Pay" must refuse: legs that do not add up to the total, a card without its type, a
    // cash payment short of the leg's share and tip. None when it may go on.
    std::optional<QString> payRefusal() const;
    // The chosen leg paid without a card: its share stays, its tip and change are kept.
    void payCash();
    // The chosen leg paid by card: its share (plus `surcharge`) in `amount`, the terminal's tip,
    // the card keys. A charge approved for less than asked (`approved` below share + tip) makes
    // the leg two: the paid part and an unpaid leg with the rest.
    void payCard(const QJsonObject& cardKeys, double tip, double surcharge,
                 std::optional<double> approved = std::nullopt);
    double chosenShare() const;
    double chosenTip() const;

    bool allPaid() const;
    bool partlyPaid() const;
    bool anyPaid() const;

    // ---- finishing ----
    struct Finish {
        QJsonArray lines;
        double amounts = 0;
        double tips = 0;
        double change = 0;
    };
    // The payment lines of the paid legs (a leg with two or more cloud tenders gives one line
    // per tender).
    Finish finishLines() const;
    // The stored split record: `splitType`, `splitLines`, `splitItems` (JSON text) and the
    // units' serials beside them.
    QJsonObject record() const;
    // Restores a stored record; false when the text holds none.
    bool restore(const QString& text);

    // ---- state ----
    double total = 0;
    double subTotal = 0;
    QString currencySymbol = QStringLiteral("$");
    QString splitType = kSelectType;
    QString splitNumberText;
    int splitCount = 0;
    QList<QJsonObject> legs;
    QList<Unit> units;
    QList<Source> lineSources;
    QStringList methods;
    QList<bool> methodSelected;
    QString cardType;
    bool cardMethod = false;
    bool legSelected = false;
    int selectedLeg = 0;
    QString tipText;
    QString dueText;
    QString paymentText;
    QString changeText;
    QJsonArray paymentLines;
    QString discountType;
    double discountValue = 0;
    double redeemedPointsAmount = 0;
};
