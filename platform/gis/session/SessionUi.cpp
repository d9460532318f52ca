#include "SessionUi.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <utility>

namespace {
const QString Caption = QStringLiteral("ГИС-сессия");

// The program's tool windows stay on top of other windows; a modal dialog of the session that
// waits for the user must not open underneath them.
void AboveProgramWindows(QWidget& dialog) {
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
}
} // namespace

void GisSessionRussianButtons(QMessageBox& box) {
    const std::pair<QMessageBox::StandardButton, const char*> texts[] = {
        {QMessageBox::Ok, "OK"},        {QMessageBox::Save, "Сохранить"}, {QMessageBox::Discard, "Не сохранять"},
        {QMessageBox::Cancel, "Отмена"}, {QMessageBox::Yes, "Да"},        {QMessageBox::No, "Нет"}};
    for (const auto& [which, text] : texts)
        if (QAbstractButton* b = box.button(which))
            b->setText(QString::fromUtf8(text));
}

QString GisSessionDialogs::OpenFileName(QWidget* parent, const QString& caption, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

QString GisSessionDialogs::SaveFileName(QWidget* parent, const QString& caption, const QString& filter,
                                        const QString& suggested) {
    return QFileDialog::getSaveFileName(parent, caption, suggested, filter);
}

QString GisSessionDialogs::Choose(QWidget* parent, const QString& caption, const QString& label,
                                  const QStringList& items) {
    bool ok = false;
    const QString item = QInputDialog::getItem(parent, caption, label, items, 0, false, &ok);
    return ok ? item : QString();
}

void GisSessionDialogs::Message(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Warning, Caption, text, QMessageBox::Ok, parent);
    GisSessionRussianButtons(box);
    AboveProgramWindows(box);
    box.exec();
}

IGisSessionUi::Answer GisSessionDialogs::AskSave(QWidget* parent, const QString& text, Answer preferred) {
    QMessageBox box(QMessageBox::Question, Caption, text,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    GisSessionRussianButtons(box);
    AboveProgramWindows(box);
    box.setDefaultButton(preferred == Answer::Discard  ? QMessageBox::Discard
                         : preferred == Answer::Cancel ? QMessageBox::Cancel
                                                       : QMessageBox::Save);
    const int button = box.exec();
    if (button == QMessageBox::Save)
        return Answer::Save;
    return button == QMessageBox::Discard ? Answer::Discard : Answer::Cancel;
}

bool GisSessionDialogs::Run(QDialog& dialog) {
    AboveProgramWindows(dialog);
    return dialog.exec() == QDialog::Accepted;
}
