import QtQuick 2.6

// The view item's place in the window, without a renderer.
Item {
}
