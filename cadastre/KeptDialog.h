#pragma once
// A dialog shared by every caller: made on its first use and kept between uses for the program's
// life, with its place and lists.

template <class TDialog> TDialog& KeptDialog() {
    static TDialog* const dialog = new TDialog;
    return *dialog;
}
