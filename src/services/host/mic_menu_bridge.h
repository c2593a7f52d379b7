// SPDX-License-Identifier: MIT
// The system's end of "quorvane/mic": "list" answers the input devices and the remembered
// choice, "set" stores a choice by id (text or null; any other argument is refused).
// Static; the choice itself lives in AudioRecordingService.
#pragma once

#include "platform/host/host_channel.h"

class MicMenuBridge
{
public:
    static void install();

private:
    static QCoro::Task<Json> _handle(QString method, Json args);
};
