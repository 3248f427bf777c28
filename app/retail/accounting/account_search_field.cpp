#include "retail/accounting/account_search_field.h"

namespace account_search {
QString _code(const QJsonObject&) { return {}; }
QString _labelOf(const QJsonObject&) { return {}; }
bool _searching(const QString&, const QString&) { return false; }
bool hasValue(const QJsonValue&) { return false; }
QList<QJsonObject> options(const QString&, const QString&, const QJsonValue&, bool,
                           const QJsonArray&)
{
    return {};
}
} // namespace account_search

AccountSearchField::AccountSearchField(Params params, QWidget* parent)
    : QWidget(parent), m_params(std::move(params))
{
}
AccountSearchField::~AccountSearchField() = default;
void AccountSearchField::setParams(Params params) { m_params = std::move(params); }
void AccountSearchField::setChoice(QJsonValue value, QString label)
{
    m_params.value = std::move(value);
    m_params.label = std::move(label);
}
void AccountSearchField::_pick(const QJsonObject&) {}
bool AccountSearchField::eventFilter(QObject* w, QEvent* e) { return QWidget::eventFilter(w, e); }
QCoro::Task<void> AccountSearchField::readRows() { co_return; }
void AccountSearchField::bump() {}
void AccountSearchField::_onFocus(bool) {}
