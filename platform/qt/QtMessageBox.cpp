#include "platform/qt/QtMessageBox.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include "ui/Toolkit.h"

namespace qtui {

namespace {

// The parts of a style, with the values of the Windows message-box flags.
constexpr int kButtonsMask = 0x0F;
constexpr int kButtonsOk = 0x00;
constexpr int kButtonsYesNo = 0x04;
constexpr int kIconMask = 0xF0;
constexpr int kIconStop = 0x10;
constexpr int kIconQuestion = 0x20;
constexpr int kIconExclamation = 0x30;
constexpr int kIconInformation = 0x40;
constexpr int kDefaultMask = 0xF00;
constexpr int kDefaultSecond = 0x100;

QMessageBox::Icon IconOf(int style) {
    switch (style & kIconMask) {
        case kIconStop:
            return QMessageBox::Critical;
        case kIconQuestion:
            return QMessageBox::Question;
        case kIconExclamation:
            return QMessageBox::Warning;
        case kIconInformation:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

}  // namespace

std::unique_ptr<QMessageBox> BuildMessageBox(const std::string& text, int style,
                                             const std::string& title, QWidget* parent) {
    auto box = std::make_unique<QMessageBox>(parent);
    box->setWindowTitle(QString::fromStdString(title));
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString(text));
    box->setIcon(IconOf(style));

    // The texts an Italian desktop shows, whatever the machine's locale.
    if ((style & kButtonsMask) == kButtonsYesNo) {
        QPushButton* yes = box->addButton(QMessageBox::Yes);
        QPushButton* no = box->addButton(QMessageBox::No);
        yes->setText(QStringLiteral("Sì"));
        no->setText(QStringLiteral("No"));
        box->setDefaultButton((style & kDefaultMask) == kDefaultSecond ? no : yes);
        box->setEscapeButton(no);
    } else {
        static_assert(kButtonsOk == 0);
        QPushButton* ok = box->addButton(QMessageBox::Ok);
        ok->setText(QStringLiteral("OK"));
        box->setDefaultButton(ok);
        box->setEscapeButton(ok);
    }
    return box;
}

int MessageBoxAnswer(const QMessageBox& box) {
    const QAbstractButton* clicked = box.clickedButton();
    if (box.button(QMessageBox::Yes) == nullptr) return ui::vbOK;
    if (clicked != nullptr && clicked == box.button(QMessageBox::Yes)) return ui::vbYes;
    return ui::vbNo;
}

}  // namespace qtui
