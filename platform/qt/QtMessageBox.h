// Message boxes as Windows draws its own: the style number of a box (icon + buttons + default
// button, as the Windows flags add them up) turned into a QMessageBox with the button texts of
// an Italian Windows, plain buttons without icons, and Windows' keys:
//  - a button answers its underlined letter, with or without Alt ("&Sì" answers S); a letter
//    that two buttons share ("&Interrompi", "&Ignora") moves the focus between them;
//  - Esc answers the box's cancel: "Annulla" where there is one, "OK" on a box with OK alone;
//    a box without a cancel (Yes/No, Abort/Retry/Ignore) ignores Esc, has no close box and
//    refuses the window system's close.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QMessageBox>

class QAbstractButton;
class QKeyEvent;
class QWidget;

namespace qtui {

class WindowsMessageBox final : public QMessageBox {
  public:
    explicit WindowsMessageBox(QWidget* parent);

    // A push button with Windows' text and answer; the first added is the first in line.
    QPushButton& AddButton(const QString& text, int answer);
    // True once a button with a cancel's meaning is added: Esc and the close box answer it.
    void SetCancel(QPushButton& button);
    // The answer of the button pressed; without one (a close), the cancel's, and on a box
    // without a cancel, closed from code, the last button's (No, Ignore).
    int Answer() const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    std::vector<std::pair<QPushButton*, int>> answers_;
    QPushButton* cancel_ = nullptr;
};

// The underlined letter of a button text ("&Sì": S), upper case; a null QChar when none.
QChar MnemonicOf(const QString& text);

// The character of a key (Qt::Key_S: S), upper case, to compare with a button's letter; a null
// QChar for a key without one (Enter, Alt, F1...).
QChar LetterOfKey(int key);

// Builds the box for style, ready to exec(); nothing is shown. The button sets are those of
// Windows (0 OK, 1 OK/Cancel, 2 Abort/Retry/Ignore, 3 Yes/No/Cancel, 4 Yes/No, 5 Retry/Cancel);
// an unknown part of a style falls back to no icon, OK, first button.
std::unique_ptr<WindowsMessageBox> BuildMessageBox(const std::string& text, int style,
                                                   const std::string& title,
                                                   QWidget* parent = nullptr);

}  // namespace qtui
