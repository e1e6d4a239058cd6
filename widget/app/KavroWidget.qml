import QtQuick
import QtQuick.Window
import Kavro.Widget

// The widget: the service's state, the appliance, the figures of the backups and the
// upload's progress, refreshed from the plug-in every second.
Window {
    id: widget
    width: Math.max(300, plugin.getNeededWidth() + 190)
    height: 190
    visible: true
    color: "#1f3b57"
    flags: Qt.FramelessWindowHint | Qt.WindowStaysOnBottomHint
    title: "KavroWidget"

    KavroWidgetPlugin { id: plugin }

    property string stateText: ""
    property string dromoName: ""
    property string computers: ""
    property string files: ""
    property string lastCompleted: ""
    property string remaining: "0"
    property string percentage: ""
    property string freeSpace: ""
    property bool connected: false
    property bool uploading: false
    property real progress: 0

    function refresh() {
        connected = plugin.isConnected() === 1
        stateText = plugin.getServiceStateText()
        dromoName = plugin.getDromoName(widget.width)
        computers = plugin.getComputersBackedUp()
        files = plugin.getFilesBackedUp()
        lastCompleted = plugin.getLastCompleted()
        remaining = plugin.getFilesRemaining()
        percentage = plugin.getPercentageValueAsString()
        freeSpace = plugin.getFreeSpaceValueAsString()
        uploading = plugin.isInitialFilesBackupInProgress() || plugin.isFilesBackupInProgress()
        progress = plugin.getPercentage()
    }

    Timer { interval: 1000; running: true; repeat: true; triggeredOnStart: true; onTriggered: widget.refresh() }

    // A frameless window has no title bar to close it by: Escape closes it, and so does the
    // close button shown in its top, left corner while the pointer is over it.
    Shortcut { sequence: "Escape"; onActivated: widget.close() }
    HoverHandler { id: hover }

    Rectangle {
        width: widget.width
        height: widget.height
        radius: 14
        color: "#1f3b57"
        border.color: "#8fb3d9"
        border.width: 2

        Column {
            anchors.fill: parent
            anchors.margins: 14
            // Room above the title for the close button.
            anchors.topMargin: 24
            spacing: 4

            Text {
                Accessible.name: "Appliance"
                text: widget.connected ? widget.dromoName : "Kavro"
                textFormat: Text.RichText
                color: "white"
                font.bold: true
                font.pixelSize: 18
            }
            Text {
                Accessible.name: "Service state"
                text: widget.stateText
                textFormat: Text.RichText
                color: widget.connected ? "#b8f0b8" : "#ffd9a0"
                font.pixelSize: 12
                wrapMode: Text.WordWrap
                width: parent.width
            }
            Grid {
                columns: 2
                columnSpacing: 10
                rowSpacing: 2
                visible: widget.connected
                Text { text: "Computers backed up:"; color: "#d0e0f0"; font.pixelSize: 12 }
                Text { Accessible.name: "Computers backed up"; text: widget.computers; color: "white"; font.pixelSize: 12 }
                Text { text: "Files backed up:"; color: "#d0e0f0"; font.pixelSize: 12 }
                Text { Accessible.name: "Files backed up"; text: widget.files; color: "white"; font.pixelSize: 12 }
                Text { text: "Files remaining:"; color: "#d0e0f0"; font.pixelSize: 12 }
                Text { Accessible.name: "Files remaining"; text: widget.remaining; color: "white"; font.pixelSize: 12 }
                Text { text: "Last completed:"; color: "#d0e0f0"; font.pixelSize: 12 }
                Text {
                    Accessible.name: "Last completed"
                    text: widget.lastCompleted
                    textFormat: Text.RichText
                    color: "white"
                    font.pixelSize: 12
                }
                Text { text: "Free space:"; color: "#d0e0f0"; font.pixelSize: 12 }
                Text { Accessible.name: "Free space"; text: widget.freeSpace; color: "white"; font.pixelSize: 12 }
            }
            Rectangle {
                Accessible.name: "Upload progress"
                visible: widget.connected && widget.uploading
                width: parent.width
                height: 12
                radius: 6
                color: "#0e2234"
                Rectangle {
                    width: parent.width * Math.min(1, Math.max(0, widget.progress))
                    height: parent.height
                    radius: 6
                    color: "#5fc35f"
                }
                Text {
                    anchors.centerIn: parent
                    text: widget.percentage
                    color: "white"
                    font.pixelSize: 9
                }
            }
        }

        Rectangle {
            Accessible.name: "Close"
            Accessible.role: Accessible.Button
            visible: hover.hovered
            x: 4
            y: 4
            width: 18
            height: 18
            radius: 9
            color: closeArea.pressed ? "#5a5a5a" : "#2a2a2a"
            border.color: "white"
            border.width: 1
            Text {
                anchors.centerIn: parent
                text: "\u00d7"
                color: "white"
                font.pixelSize: 14
                font.bold: true
            }
            MouseArea {
                id: closeArea
                anchors.fill: parent
                onClicked: widget.close()
            }
        }
    }
}
