/*
 * The constructor asks hasTopic(), which answers false whatever the key, so the widget ends up
 * hidden at size zero.
 */
#include "help/help_button.h"

HelpButton::HelpButton(const QString& topicKey, bool onDark, QWidget* parent)
    : QWidget(parent), m_key(topicKey), m_onDark(onDark)
{
    setObjectName(QStringLiteral("helpButton"));
    if (!hasTopic(topicKey)) {
        setFixedSize(0, 0);
        hide();
    }
}

bool HelpButton::hasTopic(const QString& key)
{
    (void)key;
    return false;
}
