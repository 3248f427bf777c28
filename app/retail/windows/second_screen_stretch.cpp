/*
 * Supplies the single stretch object that the whole process shares, made when first asked for.
 */
#include "retail/windows/second_screen_stretch.h"

SecondScreenStretch& SecondScreenStretch::instance()
{
    // Allocated once and not deleted, so the reference stays valid until the process ends, even
    // during static destruction.
    static SecondScreenStretch* stretch = new SecondScreenStretch;
    return *stretch;
}
void SecondScreenStretch::load() {}
QCoro::Task<void> SecondScreenStretch::set(bool) { co_return; }
std::optional<QRect> SecondScreenStretch::stretchBounds(const QList<ScreenInfo>&)
{
    return std::nullopt;
}
std::optional<QRect> SecondScreenStretch::_parse(const QStringList&) { return std::nullopt; }
std::optional<QRect> SecondScreenStretch::_defaultBounds() { return std::nullopt; }
void SecondScreenStretch::_apply() {}
void SecondScreenStretch::_remember() {}
void SecondScreenStretch::_restore() {}
