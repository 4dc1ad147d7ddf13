// Bloom Rally's entry: the command line is handed to the engine as one text.
#include <string>

#include "game/app/GameEntry.h"
#include "platform/app/EngineMain.h"

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    // The process ends with the game: its window, driver and memory are not taken apart first.
    VR50::SetEndProcessAtShutdown(true);
    return game::RunGame(commandLine.c_str());
}
