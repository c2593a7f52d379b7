// SPDX-License-Identifier: MIT
#include "utils/text/spoken_clip_key.h"

#include <gtest/gtest.h>

TEST(SpokenClipKey, Texts_HashUtf16CodeUnitsWhole)
{
    // Expected values from an independent FNV-1a 64 over the UTF-16LE code units.
    const struct {
        QString text;
        const char *key;
    } cases[] = {
        {QStringLiteral("abc"), "audio/resets/e71fa2190541574b.wav"},
        {QString(), "audio/resets/cbf29ce484222325.wav"},                   // the offset basis
        {QStringLiteral("aa"), "audio/resets/089c4307b54596b7.wav"},        // high half below 2^28
        {QString::fromUtf8("café"), "audio/resets/b538f990e85962dc.wav"},  // Latin-1: same as bytes
        {QString::fromUtf8("Let’s"), "audio/resets/50200b1a8536e25e.wav"}, // U+2019 enters as 0x2019
        {QString::fromUtf8("😀"), "audio/resets/e5e45a0a241b88d8.wav"},   // two surrogate units
    };
    for (const auto &c : cases) EXPECT_EQ(spokenClipKey(QString::fromLatin1(kResetClipFolder), c.text), QString::fromLatin1(c.key)) << c.key;
    EXPECT_EQ(spokenClipKey(QString::fromLatin1(kPersonaClipFolder), QStringLiteral("abc")), "audio/onboarding/e71fa2190541574b.wav");
}
