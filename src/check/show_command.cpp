/*
 * Turns the arguments after --show into a ShowRequest, then writes each named file to the output
 * through a DisplayView. The caller parses first and shows only if that succeeded, since a refused
 * parse can leave the request partly filled. Each file gets a view of its own, so no display state
 * carries over to the next.
 */
#include "check/show_command.h"

#include "platform/files/file.h"
#include "platform/system/text.h"
#include "platform/terminal/display_view.h"

namespace nx {
namespace {

bool colourWhen(const std::string& word, ColourWhen& when) {
  if (word == "auto") when = ColourWhen::Auto;
  else if (word == "always") when = ColourWhen::Always;
  else if (word == "never") when = ColourWhen::Never;
  else return false;
  return true;
}

// One file through the view, in pieces, so that a file of any size costs a piece.
PlatformStatus showFile(const std::string& path, bool colour, std::FILE* out) {
  File in;
  PlatformStatus status = in.open(path, File::Mode::Read);
  DisplayView view(colour);
  char buffer[65536];
  std::size_t got = 0;
  // The status is tested before `got`, so a failed read ends the loop with its error kept, and a
  // read of 0 bytes ends it as success.
  while (status && (status = in.read(buffer, sizeof buffer, got)) && got > 0) {
    const std::string text = view.render(std::string_view(buffer, got));
    std::fwrite(text.data(), 1, text.size(), out);
  }
  // Reached after a failed open or read too, so the view's closing text follows whatever was
  // already written.
  const std::string end = view.finish();
  std::fwrite(end.data(), 1, end.size(), out);
  return status;
}

}  // namespace

bool parseShowArguments(const std::vector<std::string>& args, ShowRequest& request,
                        std::string& error) {
  bool options = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "--color" || arg.starts_with("--color="))) {
      std::string word;
      if (arg == "--color") {
        if (i + 1 == args.size()) {
          error = "--color needs auto, always or never";
          return false;
        }
        // Takes the next argument whatever it is: `--color -- A` is refused with "not --". When
        // repeated, the last --color wins.
        word = args[++i];
      } else {
        // 8 is the length of "--color=": "--color=never" gives "never", and "--color=" an empty
        // word, which is refused.
        word = arg.substr(8);
      }
      if (!colourWhen(word, request.colour)) {
        error = "--color takes auto, always or never, not " + word;
        return false;
      }
    } else if (options && arg.starts_with("-") && arg != "-") {
      error = "--show: unknown option " + arg;
      return false;
    } else {
      // A lone "-" lands here as a file name.
      request.files.push_back(arg);
    }
  }
  if (request.files.empty()) {
    error = "--show needs a display file (nimborax --show LOCAL.1)";
    return false;
  }
  return true;
}

int showDisplayFiles(const ShowRequest& request, std::FILE* out, std::FILE* err) {
  const bool colour = request.colour == ColourWhen::Always ||
                      (request.colour == ColourWhen::Auto && isTerminal(out));
  int status = 0;
  for (std::size_t i = 0; i < request.files.size(); ++i) {
    const std::string& path = request.files[i];
    if (request.files.size() > 1)
      std::fprintf(out, "%s-- %s --\n", i == 0 ? "" : "\n", escapedText(path).c_str());
    if (const PlatformStatus shown = showFile(path, colour, out); !shown) {
      // Flushed first so that, on a shared terminal, the error follows the text already shown.
      std::fflush(out);
      std::fprintf(err, "nimborax: %s\n", escapedText(shown.message).c_str());
      status = 2;
    }
  }
  if (std::fflush(out) != 0) status = 2;
  return status;
}

}  // namespace nx
