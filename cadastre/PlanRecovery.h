#pragma once
// The plans and zones documents a killed program left in copies (a plan it was reopening over, the
// unsaved edits it kept as the user worked), offered back at the next start.

class TFormMP;
class TFormMainZones;

// Each plan copy no running program holds, the oldest first: a question names the plan (its file
// or "Новый") and when it was left; "Да" shows it in Window, marked as not saved, and removes the
// copy, "Нет" removes the copy, "Отмена" (or a dismissed box) leaves it for the next start. Once a
// plan is back in the window the others wait for the next start. A copy that cannot be read back
// is named with where it is kept aside. Nothing raises out of it.
void OfferLeftPlanCopies(TFormMP& Window);

// The same for the unsaved edits of territorial-zones documents, shown in the zones window.
void OfferLeftZonesCopies(TFormMainZones& Window);
