// SPDX-License-Identifier: MIT
#include "platform/system/motion_settings.h"

MotionSettings::MotionSettings() : _reduceMotion(qEnvironmentVariable("VELSA_REDUCE_MOTION") == QLatin1String("1")) {}

MotionSettings &MotionSettings::instance()
{
    static MotionSettings *settings = new MotionSettings();
    return *settings;
}

MotionSettings *MotionSettings::create(QQmlEngine *, QJSEngine *)
{
    MotionSettings *settings = &instance();
    QJSEngine::setObjectOwnership(settings, QJSEngine::CppOwnership);
    return settings;
}

void MotionSettings::setReduceMotionForTest(bool on)
{
    if (on == _reduceMotion) return;
    _reduceMotion = on;
    Q_EMIT changed();
}
