/*
 * Lays out a fixed-size progress dialog and, on each show, picks its height and the button's
 * visibility from CancelMode, so the mode must be set before the window is shown. A click on the
 * button only raises a flag: the dialog stays open, and the flag stays set until the caller clears
 * it.
 */
#include "ProgressWindow.h"

#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>

namespace {

// Client heights: the window frame is the platform's, so the two states differ by the
// button row only.
constexpr int HeightWithCancel = 73;
constexpr int HeightWithoutCancel = 49;

} // namespace

TrfmProgress::TrfmProgress(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("rfmProgress"));
    setFixedSize(426, HeightWithCancel);
    pbMain = new QProgressBar(this);
    pbMain->setObjectName(QStringLiteral("pbMain"));
    pbMain->setGeometry(9, 16, 408, 16);
    pbMain->setTextVisible(false);
    pbMain->setValue(0);
    QPalette palette = pbMain->palette();
    palette.setColor(QPalette::Highlight, QColor(0x3A, 0x6E, 0xA5));
    pbMain->setPalette(palette);
    ButtonCancel = new QPushButton(QStringLiteral("Отмена"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->setGeometry(344, 40, 75, 25);
    ButtonCancel->setDefault(true);
    connect(ButtonCancel, &QPushButton::clicked, this, &TrfmProgress::ButtonCancelClick);
}

void TrfmProgress::ButtonCancelClick() {
    Cancelled = true;
}

void TrfmProgress::showEvent(QShowEvent* Event) {
    const bool withCancel = CancelMode == 1;
    setFixedSize(426, withCancel ? HeightWithCancel : HeightWithoutCancel);
    // The button starts at y 40, so in the 49-high window its top 9 pixels would still show; it
    // has to be hidden as well.
    ButtonCancel->setVisible(withCancel);
    QDialog::showEvent(Event);
}
