// Bloom Rally's entry: the command line is handed to the engine as one text.
#include <string>

#include "game/app/GameEntry.h"

int main(int argc, char** argv) {
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    return game::RunGame(commandLine.c_str());
}
