// SPDX-License-Identifier: MIT
#include "platform/system/keychain.h"

#include "utils/text/json.h"

#include <QFile>
#include <stdexcept>

// Supplies one shared empty store as the platform's default, and a file-backed store that opens
// and parses its JSON file afresh on each read, so an edited file counts from the next read.
std::shared_ptr<Keychain> Keychain::platformDefault()
{
    static const std::shared_ptr<Keychain> none = std::make_shared<NoKeychain>();
    return none;
}

std::optional<QString> FileKeychain::read(const QString &key)
{
    QFile file(_path);
    // A missing file means a missing item; one that exists but cannot be opened or parsed throws.
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("keychain file unreadable");
    const QByteArray bytes = file.readAll();
    const auto json = parseJson(std::string_view(bytes.constData(), size_t(bytes.size())));
    if (!json || !json->is_object()) throw std::runtime_error("keychain file malformed");
    const auto it = json->find(key.toStdString());
    // A value that is not text counts as missing.
    if (it == json->end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}
