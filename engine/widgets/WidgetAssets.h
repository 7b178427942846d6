// Generated images and a click sound for the widget page, the widget pixel tests and the benchmark.
// Nothing is downloaded: every file is drawn or synthesised here.
#pragma once

#include <string>

namespace engine::widgetassets {

// Button looks (96 x 40): blue, light blue, grey.
inline constexpr const char* kButtonNormal = "widget_button_normal.png";
inline constexpr const char* kButtonPressed = "widget_button_pressed.png";
inline constexpr const char* kButtonDisabled = "widget_button_disabled.png";
// Check box (32 x 32): background, pressed background, check mark, and disabled versions.
inline constexpr const char* kCheckBackground = "widget_check_background.png";
inline constexpr const char* kCheckBackgroundPressed = "widget_check_background_pressed.png";
inline constexpr const char* kCheckMark = "widget_check_mark.png";
inline constexpr const char* kCheckBackgroundDisabled = "widget_check_background_disabled.png";
inline constexpr const char* kCheckMarkDisabled = "widget_check_mark_disabled.png";
// A 48 x 48 panel cut at 12 pixels: the four 12 x 12 corners are red (top left), green (top right),
// blue (bottom left) and yellow (bottom right); the edges are white and the centre grey.
inline constexpr const char* kPanel = "widget_panel.png";
inline constexpr int kPanelSize = 48;
inline constexpr int kPanelCap = 12;
// A 64 x 64 white disc on transparent texels (a stencil), and a 64 x 64 orange square.
inline constexpr const char* kDisc = "widget_disc.png";
inline constexpr const char* kSquare = "widget_square.png";
// A 0.1 s 440 Hz tone, 16-bit mono WAV.
inline constexpr const char* kClickSound = "widget_click.wav";

// Writes every file into directory (created when missing); false (logged) on any failure.
bool writeWidgetAssets(const std::string& directory);

}  // namespace engine::widgetassets
