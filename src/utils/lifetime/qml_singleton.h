// SPDX-License-Identifier: MIT
// A process-wide service handed to QML as its singleton (a `create` function): QML uses the
// one instance and never takes ownership of it.
#pragma once

#include <QJSEngine>

template<typename T>
T *qmlSingleton(T &service)
{
    QJSEngine::setObjectOwnership(&service, QJSEngine::CppOwnership);
    return &service;
}
