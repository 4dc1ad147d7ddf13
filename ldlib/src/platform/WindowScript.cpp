/*
 * Counts the requests to stop the script's current movie.
 */
#include "platform/WindowScript.h"

namespace VR50 {

TWindowScript::~TWindowScript() = default;

void TWindowScript::StopCurrentMovie() {
    ++stoppedMovies_;
}

}  // namespace VR50
