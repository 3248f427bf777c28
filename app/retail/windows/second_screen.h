#pragma once

#include "retail/nav/retail_nav.h"

#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <optional>

// What a back-office page window shows; its JSON text is the third argument of the window's
// process ("multi_window", the window id, the JSON text).
struct SecondScreenArgs {
    RetailModule module = RetailModule::sales;
    QString subTab;
    QString title;

    // {"kind": "retail_page", "module", "sub_tab", "title"}, all texts.
    QJsonObject toJson() const;
    // The page argument, or none unless the text is a JSON object whose "kind" is "retail_page".
    // An unknown or missing module gives sales; a missing sub-tab or title gives "".
    static std::optional<SecondScreenArgs> tryParse(const QString& text);
};

// The root of a back-office page window: names the module, sub-tab and title it shows.
class SecondScreenApp final : public QWidget {
    Q_OBJECT
public:
    explicit SecondScreenApp(SecondScreenArgs args, QWidget* parent = nullptr);
    const SecondScreenArgs& args() const { return m_args; }

private:
    SecondScreenArgs m_args;
};
