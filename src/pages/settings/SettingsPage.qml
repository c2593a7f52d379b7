// SPDX-License-Identifier: MIT
// The one settings screen: cloud sync, clip retention, microphone, automatic updates and
// account deletion. It opens with the focus on its first setting. Behaviour lives in
// SettingsPageState.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Velsa

Page {
    id: page
    objectName: "settingsPage"
    property alias pageState: settings
    SettingsPageState { id: settings }
    background: Rectangle { color: Theme.background }
    FocusOnOpen.target: settings.loading ? null : cloudSync.control

    header: ToolBar {
        Material.background: Theme.background
        Material.elevation: 0
        height: 56
        BackPill { id: back; x: 12; anchors.verticalCenter: parent.verticalCenter }
        Text {
            anchors { left: back.right; leftMargin: 12; verticalCenter: parent.verticalCenter }
            text: "Settings"
            textFormat: Text.PlainText
            font.pixelSize: Theme.titleLarge
            font.weight: Font.Bold
            color: Theme.ink
        }
    }

    BusyIndicator {
        objectName: "settingsLoading"
        anchors.centerIn: parent
        visible: settings.loading
        running: visible
        Material.accent: Theme.primary
    }

    component Divider: Rectangle { width: parent ? parent.width : 0; height: 1; color: Theme.divider }

    Flickable {
        objectName: "settingsScroll"
        anchors.fill: parent
        visible: !settings.loading
        contentHeight: content.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        AdaptiveContent {
            id: content
            width: parent.width
            maxWidth: Theme.pageMaxWidth
            Column {
                x: 20
                y: 8
                width: parent.width - 40

                BrandSwitchTile {
                    id: cloudSync
                    objectName: "cloudSync"
                    title: "Cloud sync"
                    subtitle: "Back up your logs so you can restore them on another device. Off keeps everything on this phone."
                    checked: settings.syncEnabled
                    onToggled: (value) => settings.toggleSync(value)
                }
                Divider {}
                SettingsRow {
                    title: "Sync status"
                    subtitle: settings.pendingSummary
                    VelsaButton {
                        objectName: "syncNow"
                        variant: "text"
                        text: settings.syncing ? "Syncing…" : "Sync now"
                        enabled: settings.syncNowEnabled
                        onClicked: settings.syncNow()
                    }
                }
                Divider {}
                SettingsRow {
                    title: "Keep voice clips for"
                    subtitle: "How long check-in audio stays on this device. Your markers and history are kept forever either way — this only affects the audio clip."
                    trailingWidth: 150
                    BusyIndicator {
                        objectName: "retentionBusy"
                        anchors.right: parent.right
                        visible: settings.retentionBusy
                        running: visible
                        width: 28; height: 28
                        Material.accent: Theme.primary
                    }
                    ComboBox {
                        objectName: "retentionChoice"
                        anchors.right: parent.right
                        width: 150
                        visible: !settings.retentionBusy
                        model: settings.retentionLabels
                        currentIndex: settings.retentionIndex
                        displayText: settings.retentionText
                        Accessible.name: "Keep voice clips for"
                        font.capitalization: Font.MixedCase
                        onActivated: (index) => settings.pickRetentionIndex(index)
                    }
                }
                Divider {}
                SettingsRow {
                    id: micRow
                    objectName: "microphoneRow"
                    visible: settings.hasInputDevices
                    height: visible ? implicitHeight : 0
                    title: "Microphone"
                    subtitle: "Which mic check-ins record from."
                    trailingWidth: micChoice.width
                    ComboBox {
                        id: micChoice
                        objectName: "micChoice"
                        anchors.right: parent.right
                        width: Math.min(230, micRow.width * 0.5)
                        model: settings.micLabels
                        currentIndex: settings.micIndex
                        Accessible.name: "Microphone"
                        font.capitalization: Font.MixedCase
                        onActivated: (index) => settings.pickMicIndex(index)
                    }
                }
                Divider { visible: settings.hasInputDevices }
                BrandSwitchTile {
                    objectName: "automaticUpdates"
                    title: "Automatic updates"
                    subtitle: "Keep Velsa up to date in the background. New versions install quietly the next time the tool restarts."
                    checked: settings.autoUpdate
                    onToggled: (value) => settings.toggleAutoUpdate(value)
                }
                Divider {}
                Item { width: 1; height: 16 }
                Divider {}
                ItemDelegate {
                    id: deleteRow
                    objectName: "deleteAccount"
                    width: parent.width
                    enabled: !settings.deleting
                    text: settings.deleting ? "Deleting…" : "Delete account"
                    Accessible.name: text
                    focusPolicy: Qt.StrongFocus  // a list delegate takes no focus by default
                    leftPadding: 0
                    rightPadding: 0
                    onClicked: settings.deleteAccount()
                    contentItem: Column {
                        spacing: 4
                        topPadding: 6
                        bottomPadding: 6
                        Text {
                            width: parent.width
                            text: deleteRow.text
                            textFormat: Text.PlainText
                            font.pixelSize: Theme.bodyLarge
                            font.weight: Font.Medium
                            color: settings.deleting ? Theme.slate : Theme.dangerDeep
                        }
                        Text {
                            width: parent.width
                            text: "Permanently delete your account, your check-ins, and your recordings — on this device and from the cloud."
                            textFormat: Text.PlainText
                            wrapMode: Text.WordWrap
                            font.pixelSize: Theme.bodyMedium
                            color: Theme.slate
                        }
                    }
                }
                Divider {}
            }
        }
    }
}
