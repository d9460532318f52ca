#include "SessionUi.h"

#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace {
const QString Caption = QStringLiteral("ГИС-сессия");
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
    QMessageBox::warning(parent, Caption, text);
}

IGisSessionUi::Answer GisSessionDialogs::AskSave(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, Caption, text,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Save);
    // Asked at the end too, when the program's tool windows stay on top of everything.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    const int button = box.exec();
    if (button == QMessageBox::Save)
        return Answer::Save;
    return button == QMessageBox::Discard ? Answer::Discard : Answer::Cancel;
}

bool GisSessionDialogs::Run(QDialog& dialog) {
    return dialog.exec() == QDialog::Accepted;
}
