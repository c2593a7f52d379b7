// SPDX-License-Identifier: MIT
#include "onboarding/persona/kivo_orb.h"

#include <gtest/gtest.h>

// Checks that the orb's halo runs while it listens or speaks and rests when idle, that the box
// grows only with the halo (size 76 takes 94 while listening), and that the glyph's controller
// runs only while animated.
TEST(KivoOrb, HaloControllerFollowsTheStateAndSizesTheBox)
{
    KivoOrb orb;
    orb.setSize(76);
    EXPECT_FALSE(orb.haloActive());
    EXPECT_EQ(orb.implicitWidth(), 76);
    orb.setOrbState(KivoOrbState::Listening);
    EXPECT_TRUE(orb.haloActive());
    EXPECT_EQ(orb.implicitWidth(), 94);
    orb.setOrbState(KivoOrbState::Idle);
    EXPECT_FALSE(orb.haloActive());
    EXPECT_EQ(orb.implicitHeight(), 76);
    orb.setOrbState(KivoOrbState::Speaking);
    EXPECT_TRUE(orb.haloActive());
}

TEST(KivoOrb, GlyphControllerOnlyWhileAnimated)
{
    WaveGlyph glyph;
    glyph.setBars(9);
    EXPECT_FALSE(glyph.running());
    // Nine bars of 2.5 with eight gaps of 2.5 between them: 22.5 + 20 = 42.5.
    EXPECT_DOUBLE_EQ(glyph.implicitWidth(), 9 * 2.5 + 8 * 2.5);
    glyph.setAnimate(true);
    EXPECT_TRUE(glyph.running());
    glyph.setAnimate(false);
    EXPECT_FALSE(glyph.running());
}
