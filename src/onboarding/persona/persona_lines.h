// SPDX-License-Identifier: MIT
// Every line Kivo speaks during onboarding, word for word (UTF-8). Each has a recorded clip at
// spokenClipKey("audio/onboarding/", line); the asset build reads this header through its own
// small host tool, so it depends on nothing but the compiler.
#pragma once

#include <array>

namespace persona {

inline constexpr std::array<const char *, 5> kMeetLines = {
    "Hi \u2014 I'm Kivo.",
    "Talk to me a few times a day, and I'll help you notice how you're showing up \u2014 and spot patterns "
    "you might miss on your own.",
    "I listen to how your voice sounds \u2014 your energy and tension, not the words. Because it's your "
    "voice, I won't be right every time \u2014 but over time I learn your baseline, and that's what makes "
    "the patterns meaningful.",
    "Everything runs on your phone by default. Cloud backup is optional.",
    "In a bit, I'll ask for two things: your email, so I can reach you, and the microphone, so we can talk.",
};

inline constexpr const char *kBridgeLine =
    "Before we really get going, I want to learn your voice \u2014 so just talk to me naturally for a bit. "
    "Nothing to prepare.";

inline constexpr std::array<const char *, 4> kScriptLines = {
    "To start easy: what's one good thing about your day so far?",
    "Love that. Now \u2014 what's been on your mind lately?",
    "Got it. Last one: so, how are you doing right now?",
    "Thank you \u2014 that gives me a first read on your voice. It's just a starting point, so it won't be "
    "spot-on yet \u2014 check in with me a few more times today and it sharpens to you. Let me take you "
    "home to see it.",
};

// All ten in speaking order: the meet lines, the bridge line, the script.
inline constexpr std::array<const char *, 10> kAllLines = {
    kMeetLines[0],
    kMeetLines[1],
    kMeetLines[2],
    kMeetLines[3],
    kMeetLines[4],
    kBridgeLine,
    kScriptLines[0],
    kScriptLines[1],
    kScriptLines[2],
    kScriptLines[3],
};

} // namespace persona
