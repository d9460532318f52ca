#include "OptionsSettings.h"

TOptionsSettings& Options() {
    static TOptionsSettings settings;
    return settings;
}
