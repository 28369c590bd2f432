#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace nx {

/// When `--show` colours its text: always, never, or when its output is a terminal.
enum class ColourWhen { Auto, Always, Never };

/// What `nimborax --show` was asked: the files and when to colour.
struct ShowRequest {
  std::vector<std::string> files;
  ColourWhen colour = ColourWhen::Auto;
};

/// Reads the arguments after --show: `--color WHEN` or `--color=WHEN` (auto, always, never)
/// anywhere, `--` before a file whose name starts with "-", and at least one file. False,
/// with `error` saying why, otherwise.
bool parseShowArguments(const std::vector<std::string>& args, ShowRequest& request,
                        std::string& error);

/// `nimborax --show FILE...`: each display file as the host's callers see it (see
/// platform/terminal/display_view.h), coloured when asked or, by default, when `out` is a
/// terminal; with more than one file, each after a line "-- NAME --". A file that cannot be
/// read is said on `err` and the others are still shown. Gives 0, or 2 when a file could not
/// be shown or the output could not be written.
int showDisplayFiles(const ShowRequest& request, std::FILE* out, std::FILE* err);

}  // namespace nx
