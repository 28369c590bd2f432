#pragma once
#include <optional>

namespace nx {

/// The commands for the operator that stand beside a run: `--help` (`-h`), `--version`
/// (`-V`), `--check [CHANNEL]`, `--status` and `--show FILE...`. They are recognised only as the first argument
/// and only with a leading "--" (or as exactly -h or -V), which the host never passes: a
/// command tail that is a channel number (or anything else) is left to the run. Gives the
/// process's exit status when the first argument was such a command (0 done; 2 for an unknown
/// option or a bad argument, with the reason on stderr; the check's, the status's and the show's own
/// status for --check, --status and --show), nothing otherwise.
std::optional<int> runOperatorCommand(int argc, const char* const* argv);

/// Whether the first argument asks only for --help or --version, which touch no file of the
/// working directory (and so work in a directory that is gone).
bool asksOnlyForWords(int argc, const char* const* argv);

}  // namespace nx
