/*
 * Shows the tray controller's icon, menu, messages and pairing code with Qt widgets and hands
 * clicks and timer ticks back to the controller. The constructor builds the icon and the menu, but
 * nothing reaches the controller until Attach stores it, connects the entries and the timer and
 * shows the icon. Menu entries are matched by position: the controller's place n is Items[n + 1].
 * Their states are refreshed only when the popup is about to open. A QApplication must exist
 * before the form is made.
 */
#include "tray/vireon_ctrlform.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

namespace {

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The code's modules as black squares on white, with the light border of
// four modules a reader needs.
QPixmap QrPicture(const TQrCode& code, int scale) {
    const int border = 4;
    // The border counts on both sides: a code of 21 modules at scale 6 gives (21 + 8) * 6 = 174
    // pixels. Module (0, 0) then fills pixels 24 to 29 in both directions.
    const int side = (code.Size() + 2 * border) * scale;
    QImage image(side, side, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    for (int y = 0; y < code.Size(); ++y)
        for (int x = 0; x < code.Size(); ++x)
            if (code.Dark(x, y))
                for (int py = 0; py < scale; ++py)
                    for (int px = 0; px < scale; ++px)
                        image.setPixel((x + border) * scale + px, (y + border) * scale + py, qRgb(0, 0, 0));
    return QPixmap::fromImage(image);
}

}  // namespace

const TrayTexts& Texts() {
    // Only the language is compared, so script and region make no difference.
    return TextsFor(QLocale::system().language() == QLocale::Chinese ? TrayLanguage::Chinese : TrayLanguage::English);
}

VireonCtrlForm::VireonCtrlForm() : Form(std::make_unique<QWidget>()) {
    Form->setObjectName(QStringLiteral("VireonCtrlForm"));
    StartIcon = QIcon(QStringLiteral(":/icons/STARTICON"));
    StopIcon = QIcon(QStringLiteral(":/icons/STOPICON"));
    TrayIcon = new QSystemTrayIcon(StopIcon, Form.get());
    TrayIcon->setToolTip(FromUtf8(Texts().TrayHint));
    connect(TrayIcon, &QSystemTrayIcon::activated, this, &VireonCtrlForm::TrayMouse);

    PopupMenu = new QMenu(Form.get());
    // Items[0] stays null. The texts must number TrayMenuSize and stand in the order MenuCommandAt
    // uses, since nothing but the position links a text to its command.
    int pos = 1;
    for (const char* text : MenuItems(Texts())) {
        // The string_view makes this a comparison of characters; two plain pointers would be
        // compared by address.
        Items[pos++] = std::string_view(text) == "-" ? PopupMenu->addSeparator() : PopupMenu->addAction(FromUtf8(text));
    }
    // Qt flips a checkable entry by itself when it is clicked; ShowPopup sets the mark again from
    // the controller's state before the next showing.
    for (std::size_t place = 0; place < TrayMenuSize; ++place)
        if (MenuCommandAt(place) == TrayCommand::Autostart) Items[place + 1]->setCheckable(true);
}

// Defined here, where QWidget is a complete type, as the unique_ptr members need for deleting it.
VireonCtrlForm::~VireonCtrlForm() = default;

bool VireonCtrlForm::Attach(TrayController& controller) {
    // Comes first because the handlers use the pointer without a null check. Attach is meant to be
    // called once: a second call would connect the entries again, and one click would run its
    // command twice.
    controller_ = &controller;
    for (std::size_t place = 0; place < TrayMenuSize; ++place) {
        const std::optional<TrayCommand> command = MenuCommandAt(place);
        if (command)
            connect(Items[place + 1], &QAction::triggered, this, [this, command] { controller_->Command(*command); });
    }
    connect(&watch_, &QTimer::timeout, this, [this] { controller_->Tick(); });
    watch_.start(WatchIntervalMs);
    // TrayMouse has been connected since the constructor, so the icon appears only now that
    // controller_ is set.
    TrayIcon->show();
    return true;
}

void VireonCtrlForm::RunLoop() {
    QApplication::exec();
}

void VireonCtrlForm::ShowIcon(bool running, const std::string& tooltip) {
    TrayIcon->setIcon(running ? StartIcon : StopIcon);
    TrayIcon->setToolTip(FromUtf8(tooltip));
}

void VireonCtrlForm::ShowNotice(const std::string& text) {
    TrayIcon->showMessage(QStringLiteral(" "), FromUtf8(text), QSystemTrayIcon::Warning);
}

void VireonCtrlForm::ShowMessage(const std::string& text) {
    // A single blank: the GUI library puts the program's name in place of a
    // title that is completely empty.
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral(" "), FromUtf8(text), QMessageBox::Ok);
    // Runs an event loop of its own until the box is closed, so once watch_ is started, Tick can
    // be called while the box is open.
    box.exec();
}

void VireonCtrlForm::OpenURL(const std::string& url) {
    QDesktopServices::openUrl(QUrl(FromUtf8(url), QUrl::TolerantMode));
}

void VireonCtrlForm::OpenFile(const std::string& path) {
    // decodeName turns the path's local 8-bit bytes into Unicode, and fromLocalFile keeps
    // characters such as # or % part of the file name instead of reading them as URL syntax.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path))));
}

void VireonCtrlForm::CopyText(const std::string& text) {
    QGuiApplication::clipboard()->setText(FromUtf8(text));
}

void VireonCtrlForm::ShowQrCode(const TQrCode& code, const std::string& url, const std::string& title,
                                const std::string& note) {
    // A window of its own (no parent): the hidden form is never shown.
    QrWindow = std::make_unique<QWidget>();
    QrWindow->setObjectName(QStringLiteral("VireonQrWindow"));
    QrWindow->setWindowTitle(FromUtf8(title));
    auto* layout = new QVBoxLayout(QrWindow.get());
    auto* picture = new QLabel(QrWindow.get());
    picture->setPixmap(QrPicture(code, 6));
    picture->setAlignment(Qt::AlignCenter);
    auto* link = new QLabel(FromUtf8(url), QrWindow.get());
    link->setTextInteractionFlags(Qt::TextSelectableByMouse);
    link->setAlignment(Qt::AlignCenter);
    auto* line = new QLabel(FromUtf8(note), QrWindow.get());
    line->setWordWrap(true);
    line->setAlignment(Qt::AlignCenter);
    layout->addWidget(picture);
    layout->addWidget(link);
    layout->addWidget(line);
    QrWindow->show();
    QrWindow->raise();
    QrWindow->activateWindow();
}

void VireonCtrlForm::Quit() {
    // Stops the ticks first, so the controller is not called by the timer while the program ends.
    // The last call only asks the loop to end; RunLoop returns once control is back in it.
    watch_.stop();
    QrWindow.reset();
    Form->close();
    QCoreApplication::quit();
}

void VireonCtrlForm::TrayMouse(QSystemTrayIcon::ActivationReason reason) {
    // Other reasons, a single click among them, do nothing.
    if (reason == QSystemTrayIcon::Context)
        ShowPopup();
    else if (reason == QSystemTrayIcon::DoubleClick)
        controller_->DoubleClick();
}

void VireonCtrlForm::ShowPopup() {
    // Read before the controller is asked, so the menu opens where the click was even if the
    // pointer moves meanwhile.
    const QPoint at = QCursor::pos();
    const auto menu = controller_->Menu();
    for (std::size_t i = 0; i < menu.size(); ++i) {
        Items[i + 1]->setEnabled(menu[i].Enabled);
        Items[i + 1]->setChecked(menu[i].Checked);
    }
    // Returns at once; the chosen entry arrives later through its triggered signal. A Tick while
    // the menu is open does not change the entries shown.
    PopupMenu->popup(at);
}
