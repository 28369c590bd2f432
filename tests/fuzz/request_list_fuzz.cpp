// Fuzzes the request list: NIMBORAX.AIR of any bytes (a piece of text repeated up to 256
// times, so that the 1000-set limit is in reach), walked by both passes. The first pass must
// accept what the model of the list's rules accepts, in order, and fail where it reads past the
// end; the second pass, opened again, must give the same sets under the same numbers.
#include <cstdint>
#include <vector>

#include "core/request_list.h"
#include "core/text_records.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/text_model.h"

namespace nx::fuzz {
namespace {

struct ModelSet {
  std::string identifier;
  std::string flags[4];
};

// The first pass by the rules: nothing more once more than 999 sets are accepted or the list
// is at its end (tested only before an identifier); an empty identifier is no set. `failed`
// when a read runs past the end of the file or a field holds more than 255 bytes.
std::vector<ModelSet> modelFirstPass(const std::string& file, bool& failed) {
  TextModel model(file);
  std::vector<ModelSet> sets;
  failed = false;
  while (sets.size() <= 999 && !model.atEnd()) {
    std::optional<std::string> identifier = model.textField();
    // Blanks only up to the end: the read fails; so does a field of more than 255 bytes.
    if (!identifier || model.collected.size() > kLongestListField) {
      failed = true;
      return sets;
    }
    if (identifier->empty()) continue;
    ModelSet set{*identifier, {}};
    for (std::string& flag : set.flags) {
      std::optional<std::string> field = model.textField();
      if (!field || model.collected.size() > kLongestListField) {
        failed = true;
        return sets;
      }
      char c = field->empty() ? 0 : (*field)[0];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      flag = c ? std::string(1, c) : std::string();
    }
    sets.push_back(set);
  }
  return sets;
}

void expectSet(const std::string& what, const ReportSet& got, const ModelSet& want) {
  expectEqual(what + ": identifier", got.identifier, want.identifier);
  for (int k = 0; k < 4; ++k)
    expectEqual(what + ": flag " + std::to_string(k + 1), got.flags[k], want.flags[k]);
}

}  // namespace
}  // namespace nx::fuzz

// Input: one byte r, then the text; the list is the text written 1 + r times.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nx::fuzz;
  ByteTaker input = startInput(data, size);
  const int repeats = 1 + input.byte();
  const std::string piece = input.rest();
  std::string file;
  for (int i = 0; i < repeats; ++i) file += piece;
  nx::writeFile(nx::kRequestListFile, file);

  bool modelFailed = false;
  const std::vector<ModelSet> want = modelFirstPass(file, modelFailed);

  FuzzRun run;
  nx::openRequestList(run.ctx);
  std::vector<nx::ReportSet> first;
  bool failed = false;
  try {
    while (std::optional<nx::ReportSet> set =
               nx::nextReportSet(run.ctx, static_cast<int>(first.size()), nx::ListPass::First)) {
      expectSet("first pass, set " + std::to_string(first.size() + 1), *set,
                first.size() < want.size() ? want[first.size()] : ModelSet{"(no more sets)", {}});
      first.push_back(*set);
    }
  } catch (const nx::FatalError&) {
    failed = true;
  }
  if (failed != modelFailed)
    finding(failed ? "first pass read past the end where the rules do not"
                   : "first pass ended quietly where the rules read past the end",
            std::to_string(first.size()) + " sets", std::to_string(want.size()) + " sets");
  if (first.size() != want.size())
    finding("first pass accepted another number of sets", std::to_string(first.size()),
            std::to_string(want.size()));
  if (failed) return 0;

  nx::openRequestList(run.ctx);
  for (std::size_t k = 0; k < first.size(); ++k) {
    std::optional<nx::ReportSet> set = nx::nextReportSet(run.ctx, static_cast<int>(k), nx::ListPass::Second);
    if (!set) finding("second pass gave nothing for set " + std::to_string(k + 1));
    expectSet("second pass, set " + std::to_string(k + 1), *set, want[k]);
  }
  return 0;
}
