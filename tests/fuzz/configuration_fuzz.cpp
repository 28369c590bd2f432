// Fuzzes the configuration readers: NIMBORAX.CFG of any bytes, read as line preparation reads
// it and as the settings step reads it. Each item must be what the model of the field rules
// cuts out of the file in the order of the items, and a read past the end must fail exactly
// where the model runs out of items.
#include <cmath>
#include <cstdint>

#include "core/configuration.h"
#include "core/hayes_command.h"
#include "core/text_records.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/text_model.h"

namespace nx::fuzz {
namespace {

bool sameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// An item longer than it may hold is refused by its number; only a file that long can hold one.
bool mayHoldTooLongItem(const std::string& file) {
  return file.size() > longestItem(ConfigItemId::ModemSetup);
}

// Items 1-5 text fields and item 6 a whole number, as line preparation reads them.
void checkLineSettings(const std::string& file) {
  TextModel model(file);
  std::optional<std::string> text[5];
  for (auto& item : text) item = model.textField();
  std::optional<std::string> baud;
  bool complete = text[0] && text[1] && text[2] && text[3] && text[4];
  if (complete) baud = model.numberField();
  complete = complete && baud;
  LineSettings got;
  try {
    got = readLineSettings();
  } catch (const ItemTooLong&) {
    if (!mayHoldTooLongItem(file)) finding("readLineSettings refused an item as too long", "", file);
    return;
  } catch (const FatalError&) {
    if (complete) finding("readLineSettings failed on six items", "read past the end", file);
    return;
  }
  if (!complete) finding("readLineSettings read past the end without failing", got.channelRecordFile);
  expectEqual("item 1", got.preOpenSwitch, *text[0]);
  for (int i = 0; i < 3; ++i) expectEqual("item " + std::to_string(i + 2), got.preOpen[i], *text[i + 1]);
  expectEqual("item 5", got.channelRecordFile, *text[4]);
  const double scanned = textToNumber(*baud);
  if (std::fabs(scanned) < 1e15 && std::fabs(static_cast<double>(got.baudRate) - scanned) > 0.5)
    finding("item 6 is not the nearest whole number to " + shown(*baud), std::to_string(got.baudRate),
            std::to_string(scanned));
}

// Seven number fields (the seventh kept), a text, a text dropped, two one-character fields, a
// whole line dropped and a number, as the settings step reads them.
void checkSettings(const std::string& file) {
  TextModel model(file);
  std::optional<std::string> timeout;
  bool complete = true;
  for (int i = 0; i < 7 && complete; ++i) complete = (timeout = model.numberField()).has_value();
  std::optional<std::string> setup, item9, item12, caseMode;
  std::optional<char> lineColour, bulletColour;
  complete = complete && (setup = model.textField()) && (item9 = model.textField()) &&
             (lineColour = model.charField()) && (bulletColour = model.charField()) &&
             (item12 = model.wholeLine()) && (caseMode = model.numberField());

  FuzzRun run;
  try {
    readSettings(run.ctx);
  } catch (const ItemTooLong&) {
    if (!mayHoldTooLongItem(file)) finding("readSettings refused an item as too long", "", file);
    return;
  } catch (const FatalError&) {
    // A modem set-up string that dials is refused, as the run refuses it before the line opens.
    if (complete && !dialCommandAt(*setup))
      finding("readSettings failed on thirteen items", "read past the end", file);
    return;
  }
  if (!complete) finding("readSettings read past the end without failing", run.ctx.settings.modemSetup);
  const Settings& s = run.ctx.settings;
  if (!sameNumber(s.replyTimeout, static_cast<float>(textToNumber(*timeout))))
    finding("reply time-out is not the seventh number field", std::to_string(s.replyTimeout), *timeout);
  expectEqual("modem set-up string", s.modemSetup, *setup);
  expectEqual("lineColour", std::string(1, s.lineColour), std::string(1, *lineColour));
  expectEqual("bulletColour", std::string(1, s.bulletColour), std::string(1, *bulletColour));
  const auto item13 = static_cast<float>(textToNumber(*caseMode));
  const CaseMode expected = item13 == 2   ? CaseMode::Lower
                            : item13 == 3 ? CaseMode::Upper
                                          : CaseMode::Title;
  if (s.caseMode != expected)
    finding("caseMode is not item 13's", std::string(caseModeName(s.caseMode)), *caseMode);
}

}  // namespace
}  // namespace nx::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace nx::fuzz;
  enterWorkDir();
  const std::string file(reinterpret_cast<const char*>(data), size);
  nx::writeFile(nx::kConfigFile, file);
  checkLineSettings(file);
  checkSettings(file);
  return 0;
}
