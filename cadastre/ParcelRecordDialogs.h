#pragma once
// The encumbrance frames edit their parties and documents with the program's record dialogs:
// each callback hands one row to its dialog as a one-row table and takes the row back on OK.

// Sets EncumbranceDialogs(); run once at start-up.
void InstallEncumbranceRecordDialogs();
