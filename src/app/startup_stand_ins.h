// SPDX-License-Identifier: MIT
// Stand-ins for the services start-up configures before they exist: each keeps the real entry
// point's name and shape and only logs. When a service lands, its start-up step in
// startup_sequence.cpp calls the real one and its stand-in here goes.
#pragma once

#include <QCoroTask>
#include <QString>

#include <string_view>

// Voice upload, voice download, restore, profile sync and account deletion.
struct CloudServiceStandIn {
    static void configure(std::string_view service, const QString &baseAddress);
};
