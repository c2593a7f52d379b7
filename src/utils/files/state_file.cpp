// SPDX-License-Identifier: MIT
#include "utils/files/state_file.h"

#include "utils/files/atomic_file.h"
#include "utils/files/file_modes.h"
#include "utils/diagnostics/log.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
// Deeper nesting than any state file has; copying such a value would recurse that deep.
constexpr int kMaxNesting = 32;
} // namespace

StateFile::StateFile(QString path, std::string_view emoji, std::string_view tag, QString fallback)
    : _path(std::move(path)), _emoji(emoji), _tag(tag), _fallback(std::move(fallback))
{
}

QString StateFile::fileName() const
{
    return QFileInfo(_path).fileName();
}

// Text comes back without quotes, while the number 5 gives "5", true gives "true" and null gives
// "null".
QString StateFile::textForm(const Json &value)
{
    return QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
}

void StateFile::_log(const QString &message) const
{
    logWarning(_emoji, _tag, message);
}

StateFile::Contents StateFile::read() const
{
    const QFileInfo info(_path);
    // The default Contents has status missing and an empty object, and nothing is logged. A link
    // whose target is gone also lands here, since exists() follows links.
    if (!info.exists()) return {};
    if (!info.isFile()) {
        // Not ours to move (a folder in its place): reported, and the next write fails.
        _log(QStringLiteral("%1 is not a file — %2").arg(fileName(), _fallback));
        return {Status::unreadable};
    }
    QFile file(_path);
    if (!file.open(QIODevice::ReadOnly)) {
        setAside(QStringLiteral("cannot read it: %1").arg(file.errorString()));
        return {Status::unreadable};
    }
    const QByteArray bytes = file.readAll();
    // readAll returns whatever it got before an error, so without this check a partly read file
    // could be taken for an empty or malformed one.
    if (file.error() != QFileDevice::NoError) {
        setAside(QStringLiteral("cannot read it: %1").arg(file.errorString()));
        return {Status::unreadable};
    }
    const QByteArray text = bytes.trimmed();
    if (text.isEmpty()) {
        _log(QStringLiteral("%1 is empty — %2").arg(fileName(), _fallback));
        return {Status::empty};
    }
    const std::string_view view(text.constData(), size_t(text.size()));
    std::optional<Json> json;
    // The depth is measured on the raw text before any parsing. Text nested 33 deep leaves `json`
    // unset and is set aside as "not JSON", like malformed text.
    if (jsonNestingDepth(view, kMaxNesting) <= kMaxNesting) json = parseJson(view);
    if (!json) {
        setAside(QStringLiteral("not JSON"));
        return {Status::unreadable};
    }
    if (!json->is_object()) {
        setAside(QStringLiteral("not a JSON object"));
        return {Status::unreadable};
    }
    return {Status::object, std::move(*json)};
}

QMap<QString, QString> StateFile::readTextMap(std::initializer_list<const char *> textKeys) const
{
    const Contents contents = read();
    QMap<QString, QString> map;
    if (contents.status != Status::object) return map;
    // All the required keys are checked before the map is filled, so a wrong type returns an empty
    // map, never a partial one. An absent key passes.
    for (const char *key : textKeys) {
        const auto it = contents.object.find(key);
        if (it != contents.object.end() && !it->is_string()) {
            setAside(QStringLiteral("\"%1\" is not text").arg(QLatin1String(key)));
            return map;
        }
    }
    for (const auto &[key, value] : contents.object.items()) map.insert(QString::fromStdString(key), textForm(value));
    return map;
}

// Moves the file on disk although the method is const: after a successful call the path is free,
// and the next read() reports missing.
QString StateFile::setAside(const QString &problem) const
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString aside = _path + QStringLiteral(".bad-") + stamp;
    // rename() replaces an existing target, so a free name is sought first:
    // ".bad-20260301T233000Z", then the same with "-2", "-3" and so on. The link test catches
    // dangling links, which exists() reports as absent.
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = _path + QStringLiteral(".bad-%1-%2").arg(stamp).arg(n);
    // The reason is copied from errno at once, before later calls can change it.
    if (std::rename(QFile::encodeName(_path).constData(), QFile::encodeName(aside).constData()) != 0) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        _log(QStringLiteral("%1 could not be read (%2) and could not be kept aside (%3) — %4")
                 .arg(fileName(), problem, why, _fallback));
        return QString();
    }
    makeOwnerOnly(aside);
    const QString asideName = QFileInfo(aside).fileName();
    _log(QStringLiteral("%1 could not be read (%2) — kept aside as %3; %4").arg(fileName(), problem, asideName, _fallback));
    return asideName;
}

void StateFile::write(const Json &object) const
{
    writeFileAtomically(_path, QByteArray::fromStdString(object.dump()), kOwnerOnlyFileMode);
}

void StateFile::writeTextMap(const QMap<QString, QString> &map) const
{
    Json object = Json::object();
    // Each value is written as JSON text, so a number 5 read through readTextMap and written back
    // becomes "5". Members come out in the map's sorted key order, not the order they had in the
    // file.
    for (auto it = map.cbegin(); it != map.cend(); ++it) object[it.key().toStdString()] = it.value().toStdString();
    write(object);
}
