// The application's style: Qt's Fusion drawn as a Windows dialog is. Buttons carry no icons,
// a row of buttons is in Windows' order, and the underlined letters of the buttons show only
// while Alt is held, as Windows shows them.
#pragma once

#include <QProxyStyle>

namespace qtui {

class DialogStyle final : public QProxyStyle {
  public:
    DialogStyle();

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;

    bool AltHeld() const { return altHeld_; }

  protected:
    // Watches the whole application for Alt going down and up.
    bool eventFilter(QObject* receiver, QEvent* event) override;

  private:
    void SetAltHeld(bool held);

    bool altHeld_ = false;
};

}  // namespace qtui
