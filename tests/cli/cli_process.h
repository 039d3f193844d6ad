#pragma once

#include <string>

// What one run of zentavo-cli did.
struct CliRun {
    int exitCode;       // -1 when it did not exit normally
    std::string output; // stdout and stderr together
};

// Runs zentavo-cli through the shell with `arguments` (quoted as the shell
// needs) and no standard input; `environment` ("NAME='value' ...") comes
// before the command.
CliRun runCli(const std::string& arguments, const std::string& environment = {});
