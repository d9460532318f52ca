#pragma once
// A reader that asks the user (a question while saving) would wait for ever under the fuzzer:
// boxes answer their first button and file dialogs are cancelled, with nothing kept.

#include "widgets/UiServices.h"

namespace fuzz {

class TQuietUi final : public IUiServices {
public:
    TMsgResult MessageBox(QWidget*, const QString&, const QString&, TMsgIcon, TMsgButtons Buttons) override {
        return Buttons == TMsgButtons::Ok || Buttons == TMsgButtons::OkCancel ? TMsgResult::Ok : TMsgResult::Yes;
    }
    QString OpenFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFileName(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    bool OpenUrl(const QUrl&) override { return false; }
};

inline void InstallQuietUi() {
    static TQuietUi ui;
    SetUiServices(&ui);
}

} // namespace fuzz
