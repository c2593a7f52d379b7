// SPDX-License-Identifier: MIT
// Log filter rules for a scope ("*.info=false"); the rules from the environment come back after it.
#pragma once

#include <QLoggingCategory>
#include <QString>

struct ScopedLogRules {
    explicit ScopedLogRules(const char *rules) { QLoggingCategory::setFilterRules(QString::fromUtf8(rules)); }
    ~ScopedLogRules() { QLoggingCategory::setFilterRules(QString()); }
    ScopedLogRules(const ScopedLogRules &) = delete;
    ScopedLogRules &operator=(const ScopedLogRules &) = delete;
};
