// SPDX-License-Identifier: MIT
// The first run: each step's scene cross-fades over the last one (400 ms; the new one eases
// out, the old one eases in and takes no input while it fades).
import QtQuick
import QtQuick.Controls
import Velsa

Page {
    id: page
    objectName: "onboardingFlow"
    property bool canClose: false
    property alias pageState: flowState
    background: Rectangle { color: Theme.background }

    OnboardingFlowState {
        id: flowState
        onBuildRequested: function(step) { page._show(step); }
    }

    // The scene of a step, with callbacks tied to that step.
    function _build(step) {
        switch (step) {
        case 0: return meetComponent;
        case 1: return emailComponent;
        case 2: return micComponent;
        default: return convoComponent;
        }
    }

    property int _front: -1  // the loader that shows the current step
    function _show(step) {
        if (fade.running) fade.complete();
        const incoming = _front === 0 ? sceneB : sceneA;
        const outgoing = _front === 0 ? sceneA : (_front === 1 ? sceneB : null);
        incoming.opacity = outgoing ? 0 : 1;
        incoming.z = 1;
        incoming.enabled = true;
        incoming.sourceComponent = _build(step);
        if (outgoing) {
            outgoing.z = 0;
            outgoing.enabled = false;
            fadeIn.target = incoming;
            fadeOut.target = outgoing;
            fade.outgoing = outgoing;
            fade.start();
        }
        _front = incoming === sceneA ? 0 : 1;
    }

    Loader { id: sceneA; objectName: "sceneA"; anchors.fill: parent }
    Loader { id: sceneB; objectName: "sceneB"; anchors.fill: parent }

    ParallelAnimation {
        id: fade
        property Item outgoing: null
        NumberAnimation { id: fadeIn; property: "opacity"; from: 0; to: 1; duration: 400; easing.type: Easing.OutCubic }
        NumberAnimation { id: fadeOut; property: "opacity"; from: 1; to: 0; duration: 400; easing.type: Easing.InCubic }
        onFinished: {
            if (outgoing) outgoing.sourceComponent = undefined;
            outgoing = null;
        }
    }

    Component {
        id: meetComponent
        MeetKivoScene { onNext: function() { flowState.sceneCallback(0, "next"); } }
    }
    Component {
        id: emailComponent
        EmailScene {
            onDone: function() { flowState.sceneCallback(1, "done"); }
            onRestored: function() { flowState.sceneCallback(1, "restored"); }
        }
    }
    Component {
        id: micComponent
        MicPrimeScene {
            recorderSource: flowState
            onDone: function() { flowState.sceneCallback(2, "done"); }
        }
    }
    Component {
        id: convoComponent
        ConversationScene {
            recorderSource: flowState
            onboardingState: flowState.onboardingState
            onFinish: function() { flowState.sceneCallback(3, "finish"); }
        }
    }
}
