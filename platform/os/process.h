// Starting other programs: by argument vector, never through a shell, without waiting for them.
#pragma once
#include <string>
#include <vector>

namespace os {

struct Started {
  int pid = -1;
  std::string error;  // why the program could not be started; empty on success
};

// Starts `program` (a path, or a bare name searched on PATH) with `argv` (argv[0] included), each
// element handed over as one whole argument. The program inherits the environment and standard
// error, reads and writes /dev/null on standard input and output, and starts with no blocked
// signals and the default signal actions. It is not waited for: programs started here are reaped by
// the next StartProgram or ReapChildren, so no zombies pile up.
Started StartProgram(const std::string& program, const std::vector<std::string>& argv);

// Reaps the programs started by StartProgram that have ended; returns how many still run.
int ReapChildren();

// True when `path` names a file this process may run.
bool IsExecutable(const std::string& path);

}  // namespace os
