// The engine linked into a program that holds the engine itself: found among its static plugins.
#include <QtPlugin>

Q_IMPORT_PLUGIN(TCadastreEnginePlugin)
