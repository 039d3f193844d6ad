/*
 * Runs zentavo-cli through popen, gathers its merged standard output and error, and turns pclose's
 * wait status into an exit code.
 */
#include "cli_process.h"

#include <cstdio>

#include <sys/wait.h>

CliRun runCli(const std::string& arguments, const std::string& environment)
{
    const std::string command = environment + " '" + ZENTAVO_CLI + "' " + arguments + " 2>&1 </dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    CliRun run{-1, {}};
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        run.output += buffer;
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
