/*
 * Keeps one shared settings object, made on first use, and bounds window opacity: 300 gives 255,
 * 10 gives 51.
 */
#include "OptionsSettings.h"

TOptionsSettings& Options() {
    static TOptionsSettings settings;
    return settings;
}

int VisibleAlphaBlend(int Value) {
    if (Value < 0 || Value > AlphaBlendMax)
        return AlphaBlendMax;
    return Value < AlphaBlendMin ? AlphaBlendMin : Value;
}
