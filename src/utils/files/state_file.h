// SPDX-License-Identifier: MIT
// One small JSON state file of application support (owner file, sign-in store, usage-event
// state, reminder state): read whole as one JSON object, replaced atomically (".tmp" sibling,
// flush, rename; owner-only). A missing file means defaults. A file that cannot be used means
// defaults too, but is never silently lost: an empty file is logged, and an unreadable one
// (cannot be read, not JSON, not an object, a value of the wrong type) is logged and kept
// aside as "<name>.bad-<UTC time>" beside it before the caller starts over.
#pragma once

#include "utils/text/json.h"

#include <QMap>
#include <QString>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

class StateFile
{
public:
    // `emoji` and `tag` start its log lines; `fallback` says what the caller does instead
    // ("signed out", "defaults used"), for the same lines.
    StateFile(QString path, std::string_view emoji, std::string_view tag, QString fallback);

    enum class Status {
        missing,
        empty,
        object,
        unreadable
    };
    struct Contents {
        Status status = Status::missing;
        Json object = Json::object();  // the decoded object with `object`, else {}
    };

    // The file's object. Empty (blank) is logged; unreadable is logged and kept aside.
    Contents read() const;

    // The text map of an object whose values are text: every member in its text form (a
    // number as its digits). Each of `textKeys` must be text or absent: another type makes the
    // file unreadable (logged, kept aside, an empty map).
    QMap<QString, QString> readTextMap(std::initializer_list<const char *> textKeys) const;

    // Logs why a file that decoded cannot be used (a value of the wrong type) and keeps it
    // aside. Returns the name it was kept under, or the empty text when it could not be moved.
    QString setAside(const QString &problem) const;

    // Replaces the file atomically with the object's compact JSON, owner-only. Throws
    // std::runtime_error with the path and the reason.
    void write(const Json &object) const;
    void writeTextMap(const QMap<QString, QString> &map) const;

    const QString &path() const { return _path; }
    QString fileName() const;

    // The text form of a member: text as it is, anything else as its JSON.
    static QString textForm(const Json &value);

private:
    void _log(const QString &message) const;

    QString _path;
    std::string _emoji;
    std::string _tag;
    QString _fallback;
};
