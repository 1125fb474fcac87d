// Message boxes: the style number of a box (icon + buttons + default button, as the Windows
// flags add them up) turned into a QMessageBox with Italian button texts.
#pragma once

#include <memory>
#include <string>

class QMessageBox;
class QWidget;

namespace qtui {

// Builds the box for style, ready to exec(); nothing is shown. The five styles the system
// uses are exact; for any other style the icon, the button set and the default button are
// each taken from their own bits, and an unknown part falls back to no icon, OK, first button.
std::unique_ptr<QMessageBox> BuildMessageBox(const std::string& text, int style,
                                             const std::string& title, QWidget* parent = nullptr);

// The answer for a box after exec(): vbYes or vbNo for a Yes/No box (a close without a
// button press is No), vbOK otherwise.
int MessageBoxAnswer(const QMessageBox& box);

}  // namespace qtui
