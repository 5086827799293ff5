#pragma once
// The design system's entry point for whoever builds a QML engine.
class QQmlEngine;

namespace KelvoraUi {
// Registers the Kelvora.Ui module and the "icon" image provider (image://icon/<asset name>/<aarrggbb tint>).
void prepareEngine(QQmlEngine &engine);
} // namespace KelvoraUi
