#include "tray/vireon_ctrlform.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QUrl>
#include <QWidget>

namespace {

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

const TrayTexts& Texts() {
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
    int pos = 1;
    for (const char* text : MenuItems(Texts())) {
        Items[pos++] = std::string_view(text) == "-" ? PopupMenu->addSeparator() : PopupMenu->addAction(FromUtf8(text));
    }
    Items[static_cast<int>(TrayCommand::Autostart)]->setCheckable(true);
}

VireonCtrlForm::~VireonCtrlForm() = default;

void VireonCtrlForm::Show(TrayController& controller) {
    controller_ = &controller;
    for (TrayCommand command : {TrayCommand::Start, TrayCommand::Stop, TrayCommand::Open, TrayCommand::CopyURL,
                                TrayCommand::Configure, TrayCommand::Autostart, TrayCommand::Exit})
        connect(Items[static_cast<int>(command)], &QAction::triggered, this,
                [this, command] { controller_->Command(command); });
    connect(&watch_, &QTimer::timeout, this, [this] { controller_->Tick(); });
    watch_.start(WatchIntervalMs);
    TrayIcon->show();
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
    box.exec();
}

void VireonCtrlForm::OpenURL(const std::string& url) {
    QDesktopServices::openUrl(QUrl(FromUtf8(url), QUrl::TolerantMode));
}

void VireonCtrlForm::OpenFile(const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path))));
}

void VireonCtrlForm::CopyText(const std::string& text) {
    QGuiApplication::clipboard()->setText(FromUtf8(text));
}

void VireonCtrlForm::Quit() {
    watch_.stop();
    Form->close();
    QCoreApplication::quit();
}

void VireonCtrlForm::TrayMouse(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Context)
        ShowPopup();
    else if (reason == QSystemTrayIcon::DoubleClick)
        controller_->DoubleClick();
}

void VireonCtrlForm::ShowPopup() {
    const QPoint at = QCursor::pos();
    const auto menu = controller_->Menu();
    for (std::size_t i = 0; i < menu.size(); ++i) {
        Items[i + 1]->setEnabled(menu[i].Enabled);
        Items[i + 1]->setChecked(menu[i].Checked);
    }
    PopupMenu->popup(at);
}
