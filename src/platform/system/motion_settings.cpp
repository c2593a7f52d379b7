// SPDX-License-Identifier: MIT
#include "platform/system/motion_settings.h"

#include "utils/lifetime/qml_singleton.h"
#include "utils/lifetime/service_instance.h"

// Reads the environment once, when the process-wide object is first built; only the exact value
// "1" asks for reduced motion.
MotionSettings::MotionSettings() : _reduceMotion(qEnvironmentVariable("VELSA_REDUCE_MOTION") == QLatin1String("1")) {}

MotionSettings &MotionSettings::instance()
{
    // The private constructor is out of make_shared's reach, hence the plain `new`.
    return ServiceInstance<MotionSettings, ServiceLifetime::process>::get([] { return std::shared_ptr<MotionSettings>(new MotionSettings); });
}

MotionSettings *MotionSettings::create(QQmlEngine *, QJSEngine *)
{
    return qmlSingleton(instance());
}
