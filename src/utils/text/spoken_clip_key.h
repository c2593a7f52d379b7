// SPDX-License-Identifier: MIT
// Asset key of a prerecorded spoken line: the folder, 16 lowercase hex digits of the 64-bit
// FNV-1a hash of the text's UTF-16 code units (each unit XORed in whole), then ".wav".
// "abc" in "audio/resets/" gives "audio/resets/e71fa2190541574b.wav". The exact text, with
// its punctuation, decides the key, so a line and its clip are one pair.
#pragma once

#include <QString>
#include <cstdint>

inline constexpr const char *kResetClipFolder = "audio/resets/";
inline constexpr const char *kPersonaClipFolder = "audio/onboarding/";

std::uint64_t fnv1a64Utf16(const QString &text);
QString spokenClipKey(const QString &folder, const QString &text);
