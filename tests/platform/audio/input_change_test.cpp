// SPDX-License-Identifier: MIT
#include "platform/audio/input_change.h"

#include <gtest/gtest.h>

// Runs the decision about a changed input device over a table of cases, then checks the log text
// for the same change. Each change holds the old source, the new one if there is one, and whether
// the old one was removed.
TEST(InputChange, DecideInputChange_Cases_GoOnOnAMicrophoneEndWhenNoneHearsTheUser)
{
    const InputSource usb{QStringLiteral("alsa_input.usb-mic"), QStringLiteral("USB Microphone"), false};
    const InputSource laptop{QStringLiteral("alsa_input.pci-analog"), QStringLiteral("Built-in Audio Analog Stereo"), false};
    // The last field marks a monitor, which carries what an output plays and not the user's voice.
    const InputSource monitor{QStringLiteral("alsa_output.pci-analog.monitor"), QStringLiteral("Monitor of Built-in Audio"), true};
    const struct {
        const char *name;
        // The removed flag alone can decide: from usb to monitor ends the capture when usb is
        // gone, but goes on when it is still there.
        InputChange change;
        InputChangeAction action;
    } cases[] = {
        {"the same device back under its name", {usb, usb, true}, InputChangeAction::ignore},
        {"removed, another microphone took over", {usb, laptop, true}, InputChangeAction::goOn},
        {"moved to another microphone, the first still there", {usb, laptop, false}, InputChangeAction::goOn},
        {"removed, only a monitor took over", {usb, monitor, true}, InputChangeAction::end},
        {"moved to a monitor by the user, the microphone still there", {usb, monitor, false}, InputChangeAction::goOn},
        {"removed, nothing took over", {usb, std::nullopt, true}, InputChangeAction::end},
        {"stream ended by the server, the device still there", {usb, std::nullopt, false}, InputChangeAction::end},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decideInputChange(c.change), c.action);
        if (c.action == InputChangeAction::ignore) continue;
        // The log line names both devices.
        const QString line = describeInputChange(c.change);
        EXPECT_TRUE(line.contains(QStringLiteral("\"USB Microphone\""))) << line.toStdString();
        if (c.change.to) EXPECT_TRUE(line.contains(u'"' + c.change.to->label + u'"')) << line.toStdString();
        // Compared both ways: a change that goes on must not claim that the microphone stopped.
        EXPECT_EQ(line.endsWith(QStringLiteral("the microphone stopped")), c.action == InputChangeAction::end) << line.toStdString();
    }
}
