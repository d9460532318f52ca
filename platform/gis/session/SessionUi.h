#pragma once
// The session's file dialogs, message boxes and modal dialogs behind one interface, so that tests
// answer them from a script.

#include <QString>
#include <QStringList>

class QDialog;
class QMessageBox;
class QWidget;

// The session's message boxes answer in the system's language: "Сохранить", "Не сохранять", "Отмена".
void GisSessionRussianButtons(QMessageBox& box);

class IGisSessionUi {
public:
    virtual ~IGisSessionUi() = default;
    // Empty when the user cancels.
    virtual QString OpenFileName(QWidget* parent, const QString& caption, const QString& filter) = 0;
    virtual QString SaveFileName(QWidget* parent, const QString& caption, const QString& filter,
                                 const QString& suggested) = 0;
    // One of items, or empty when the user cancels.
    virtual QString Choose(QWidget* parent, const QString& caption, const QString& label,
                           const QStringList& items) = 0;
    virtual void Message(QWidget* parent, const QString& text) = 0;
    enum class Answer { Save, Discard, Cancel };
    // Save, Discard or Cancel; preferred is the button Return presses.
    virtual Answer AskSave(QWidget* parent, const QString& text, Answer preferred) = 0;
    // Shows a modal dialog; true when it was accepted.
    virtual bool Run(QDialog& dialog) = 0;
};

// The real dialogs.
class GisSessionDialogs final : public IGisSessionUi {
public:
    QString OpenFileName(QWidget* parent, const QString& caption, const QString& filter) override;
    QString SaveFileName(QWidget* parent, const QString& caption, const QString& filter,
                         const QString& suggested) override;
    QString Choose(QWidget* parent, const QString& caption, const QString& label,
                   const QStringList& items) override;
    void Message(QWidget* parent, const QString& text) override;
    Answer AskSave(QWidget* parent, const QString& text, Answer preferred) override;
    bool Run(QDialog& dialog) override;
};
