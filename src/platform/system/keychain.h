// SPDX-License-Identifier: MIT
// Key-value secret storage, used for one read of a legacy item. Linux has no store wired in
// ("none"); tests use the file-backed fake.
#pragma once

#include <QString>
#include <memory>
#include <optional>

class Keychain
{
public:
    virtual ~Keychain() = default;
    // The item's text, none when it does not exist. Throws when the store cannot be read.
    virtual std::optional<QString> read(const QString &key) = 0;

    // The platform's store for this build.
    static std::shared_ptr<Keychain> platformDefault();
};

// No keychain on this platform: every item is missing.
class NoKeychain final : public Keychain
{
public:
    std::optional<QString> read(const QString &) override { return std::nullopt; }
};

// A JSON object file of text values standing in for the keychain (tests, portable installs).
class FileKeychain final : public Keychain
{
public:
    explicit FileKeychain(QString path) : _path(std::move(path)) {}
    std::optional<QString> read(const QString &key) override;

private:
    QString _path;
};
