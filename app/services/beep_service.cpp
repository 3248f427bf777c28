#include "services/beep_service.h"

namespace {
constexpr qint64 kMinGapMs = 90;
}

BeepService& BeepService::instance()
{
    static BeepService service;
    return service;
}

void BeepService::beep()
{
    if (!enabled_) return;
    if (sinceLast_.isValid() && sinceLast_.elapsed() < kMinGapMs) return;
    sinceLast_.start();
    ++clicks_;
}
