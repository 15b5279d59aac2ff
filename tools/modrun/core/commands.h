// The commands, each as the command line calls it: the arguments after the
// command's name in, the exit status back.
#pragma once

#include <string>
#include <vector>

namespace modrun {

int InfoCommand(const std::vector<std::string>& args);
int MidiCommand(const std::vector<std::string>& args);
int RenderCommand(const std::vector<std::string>& args);
int PlayCommand(const std::vector<std::string>& args);
int PaintCommand(const std::vector<std::string>& args);
int DemoCommand(const std::vector<std::string>& args);
int CurveCommand(const std::vector<std::string>& args);
int ValidateCommand(const std::vector<std::string>& args);
int EditCommand(const std::vector<std::string>& args);

}  // namespace modrun
