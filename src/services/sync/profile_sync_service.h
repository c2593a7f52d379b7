// SPDX-License-Identifier: MIT
// Keeps a copy of the owner's voiceprint (192 numbers) in the service's "/profile/": pushed
// when the enrolment chore has one, pulled during a restore so a restored install knows the
// owner's voice without a new enrolment.
#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

class HttpClient;

class ProfileSyncService
{
public:
    static void configure();
    static void configure(const QString &baseAddress);
    static ProfileSyncService &instance();
    // Drops the instance and the configured address.
    static void resetInstanceForTest();

    ProfileSyncService();
    ~ProfileSyncService();

    // PUT {"user_id","voiceprint"} with sync on, a voiceprint and a user id; failures are silent.
    QCoro::Task<> pushVoiceprint();
    // True when the service's voiceprint (exactly 192 numbers) was adopted.
    QCoro::Task<bool> pullVoiceprint(QString userId);

private:
    std::unique_ptr<HttpClient> _client;
};
