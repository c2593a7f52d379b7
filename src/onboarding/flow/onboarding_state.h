// SPDX-License-Identifier: MIT
// The answers of the onboarding conversation, in the order they were given. The flow owns
// the holder; the conversation scene appends to it; the flow reads it when the scene is done.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <optional>
#include <vector>

// One answer. `transcript` is empty for the live capture; `clipPath` is none without a clip.
struct OnboardingCapture {
    QString label;
    QString transcript;
    std::optional<QString> clipPath;
};

class OnboardingState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int count READ count NOTIFY capturesChanged)
public:
    explicit OnboardingState(QObject *parent = nullptr) : QObject(parent) {}

    const std::vector<OnboardingCapture> &captures() const { return _captures; }
    int count() const { return static_cast<int>(_captures.size()); }
    void append(OnboardingCapture capture)
    {
        _captures.push_back(std::move(capture));
        Q_EMIT capturesChanged();
    }

Q_SIGNALS:
    void capturesChanged();

private:
    std::vector<OnboardingCapture> _captures;
};
