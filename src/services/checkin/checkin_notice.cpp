// SPDX-License-Identifier: MIT
#include "services/checkin/checkin_notice.h"

#include "utils/lifetime/service_instance.h"

// Keeps one notice text and signals only real changes: posting empty or identical text, or
// dismissing when nothing is shown, does nothing.
CheckInNotice &CheckInNotice::instance()
{
    return ServiceInstance<CheckInNotice>::get();
}

CheckInNotice::CheckInNotice(QObject *parent) : QObject(parent) {}

void CheckInNotice::post(const QString &text)
{
    if (text.isEmpty() || text == _text) return;
    _text = text;
    Q_EMIT changed();
}

void CheckInNotice::dismiss()
{
    if (_text.isEmpty()) return;
    _text.clear();
    Q_EMIT changed();
}
