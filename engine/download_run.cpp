// Placeholder until the download run lands.
#include "engine/engine.h"

namespace tervolt {

void Engine::WriteCommand() {
    if (!FileValid) {
        display_.MessageBox("No hex file specified or \n\rfile does not exist !");
        return;
    }
    Programing(Setup.File);
}

void Engine::Programing(const std::string&) {}

}  // namespace tervolt
