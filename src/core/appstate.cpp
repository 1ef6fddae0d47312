/*
 * Holds the single process-wide AppState, built on the first call to App() and shared by every
 * caller afterwards.
 */
#include "core/appstate.h"

namespace corvane {

AppState& App()
{
    static AppState state;
    return state;
}

} // namespace corvane
