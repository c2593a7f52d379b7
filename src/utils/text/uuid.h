// SPDX-License-Identifier: MIT
// Random identifiers from the system's secure generator.
#pragma once

#include <QByteArray>
#include <QString>

// n bytes from the secure random generator.
QByteArray secureRandomBytes(int n);
// UUID version 4, lowercase 8-4-4-4-12 (observation, event and session ids).
QString newUuidV4();
