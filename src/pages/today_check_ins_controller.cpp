// SPDX-License-Identifier: MIT
#include "pages/today_check_ins_controller.h"

QCoro::Task<> TodayCheckInsController::refresh()
{
    // Held for the run: the list may detach (close) while its reload is in flight.
    std::shared_ptr<Reload> reload = _reload;
    if (!reload) co_return;
    co_await (*reload)();
}
