/*
 * Reports an error by code: showException() passes the exception's text to showError(), which
 * takes the title from the singleton's table, logs both and then queues the pop-up.
 */
#include "game/core/KErrorHandler.h"

#include "core/base/Log.h"
#include "game/core/ScriptQueue.h"

KErrorHandler::KErrorHandler() {
    messages[kLevelError] = "Level Error";
    messages[kLevelNotFound] = "Level Not Found";
    messages[kBadLevelFormat] = "Bad level formating";
}

KErrorHandler::~KErrorHandler() = default;

std::shared_ptr<KErrorHandler> KErrorHandler::getInstance() {
    static std::shared_ptr<KErrorHandler> instance(new KErrorHandler());
    return instance;
}

void KErrorHandler::showError(int code, VR50::str text) {
    // operator[] adds an empty title for an unlisted code, so the lookup does not fail.
    const VR50::str title = getInstance()->messages[code];
    VR50::WriteLogLine(VR50::str("Game error: ") + title + ": " + text);
    (void)QueueShowPopUp(title, text, "dialogerror");
}

void KErrorHandler::showException(int code, const std::exception& error) {
    showError(code, error.what());
}
