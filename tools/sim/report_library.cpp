/*
 * Holds and makes the texts the simulated service sends. The constructor renders four texts for
 * each built-in place into entries_, loadDirectory then replaces or adds texts from files, and
 * report() picks one by identifier and kind or makes up an answer, so loading has to come before
 * the lookups that should see it. Keys in entries_ are upper-case and every lookup upper-cases its
 * argument first. BigReport stands apart: it produces filler text piece by piece and shares no
 * state with the library.
 */
#include "report_library.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace sim {
namespace {

constexpr std::size_t kWrapWidth = 66;

/// What the built-in reports of one location are made from.
struct Place {
  const char* id;
  const char* city;
  const char* region;
  const char* zone;
  const char* zoneCities;
  const char* today;
  const char* tonight;
  const char* day2Name;
  const char* day2;
  const char* day3Name;
  const char* day3;
  const char* synopsis;
  const char* outlook;
  const char* recArea;
  const char* rec1Label;
  const char* rec1;
  const char* rec2Label;
  const char* rec2;
  const char* rec3Label;
  const char* rec3;
  // The table in localText prints these: high for today, low for tonight and high2 for the second
  // day, then pop1, pop2 and pop3 as the percentages.
  int high, low, high2, pop1, pop2, pop3;
};

// Values are matched to the fields of Place by position, so a new field has to go in at the same
// position in every row. Identifiers must be upper-case, since the constructor uses them as keys
// unchanged. The constructor does not pass these texts through forbiddenTextIn, so a new one must
// avoid those strings by hand. Adding or moving a row also changes which weather a made-up station
// gets.
const Place kPlaces[] = {
    {"BOS", "GREATER BOSTON", "SOUTHERN NEW ENGLAND", "SUFFOLK AND EASTERN NORFOLK",
     "BOSTON, QUINCY, CHELSEA AND REVERE",
     "CLOUDY WITH A CHANCE OF SNOW SHOWERS IN THE AFTERNOON. HIGHS IN THE MID 30S. "
     "NORTHWEST WINDS 10 TO 15 MPH.",
     "SNOW SHOWERS LIKELY, TAPERING OFF AFTER MIDNIGHT. LOWS AROUND 25. CHANCE OF SNOW "
     "60 PERCENT.",
     "WEDNESDAY", "PARTLY SUNNY AND COLDER. HIGHS AROUND 30. GUSTY WEST WINDS.", "THURSDAY",
     "MOSTLY SUNNY. HIGHS IN THE LOWER 30S.",
     "A COLD FRONT CROSSES THE REGION THIS AFTERNOON, BRINGING SCATTERED SNOW SHOWERS TO "
     "THE COAST AND STEADIER SNOW TO THE HIGHER TERRAIN OF THE WORCESTER HILLS. ONE TO "
     "THREE INCHES ARE EXPECTED INLAND, LESS NEAR THE SHORE. HIGH PRESSURE BUILDS IN FROM "
     "THE GREAT LAKES BY WEDNESDAY WITH COLD AND DRY AIR.",
     "DRY AND SEASONABLY COLD THROUGH THE END OF THE WEEK. THE NEXT STORM MAY APPROACH "
     "FROM THE SOUTHWEST ON SATURDAY.",
     "MASSACHUSETTS BAY AND THE NORTH SHORE", "HARBOR AND BAY",
     "NORTHWEST WINDS 15 TO 20 KNOTS WITH GUSTS TO 30. SEAS 3 TO 5 FEET. SMALL CRAFT "
     "SHOULD REMAIN IN PORT.",
     "WINTER TRAILS", "FRESH SNOW ON THE BLUE HILLS TRAILS BY EVENING. WIND CHILLS NEAR 10.",
     "WATER TEMPERATURE", "40 DEGREES AT THE BOSTON BUOY.", 35, 25, 30, 40, 60, 10},
    {"DEN", "DENVER AND THE URBAN CORRIDOR", "THE COLORADO FRONT RANGE",
     "DENVER, BOULDER AND THE WESTERN SUBURBS", "DENVER, AURORA, LAKEWOOD AND BOULDER",
     "SUNNY AND MILD. HIGHS NEAR 52. LIGHT AND VARIABLE WINDS BECOMING SOUTH 5 TO 10 MPH.",
     "CLEAR. LOWS 20 TO 25. WEST WINDS NEAR THE FOOTHILLS.", "WEDNESDAY",
     "INCREASING CLOUDS. HIGHS AROUND 48. A SLIGHT CHANCE OF SNOW IN THE EVENING.",
     "THURSDAY", "COLDER WITH LIGHT SNOW IN THE MORNING, THEN PARTLY CLOUDY. HIGHS NEAR 35.",
     "A RIDGE OF HIGH PRESSURE HOLDS OVER THE ROCKIES TODAY WITH DRY WEATHER EAST OF THE "
     "DIVIDE. A PACIFIC SYSTEM REACHES THE WESTERN SLOPE WEDNESDAY, SPREADING SNOW INTO THE "
     "MOUNTAINS AND A FEW FLURRIES ONTO THE PLAINS THURSDAY MORNING.",
     "A WARMING TREND RETURNS FOR THE WEEKEND WITH HIGHS BACK INTO THE 50S ON THE PLAINS.",
     "THE FRONT RANGE MOUNTAINS", "SKI AREAS",
     "PACKED POWDER ON A 30 TO 42 INCH BASE. 6 TO 10 INCHES OF NEW SNOW LIKELY THURSDAY.",
     "MOUNTAIN PASSES", "DRY TODAY. SNOW-COVERED AND ICY STRETCHES POSSIBLE BY THURSDAY.",
     "AVALANCHE DANGER", "MODERATE ABOVE TREELINE, LOW BELOW.", 52, 22, 48, 0, 0, 20},
    {"SEA", "SEATTLE AND THE PUGET SOUND AREA", "WESTERN WASHINGTON",
     "SEATTLE AND THE EAST PUGET SOUND LOWLANDS", "SEATTLE, BELLEVUE, EVERETT AND RENTON",
     "RAIN, HEAVY AT TIMES THIS MORNING, TURNING TO SHOWERS. HIGHS 46 TO 50. SOUTH WINDS "
     "15 TO 25 MPH.",
     "SHOWERS AND BREEZY. SNOW LEVEL LOWERING TO 3000 FEET. LOWS AROUND 40.", "WEDNESDAY",
     "SHOWERS TAPERING TO SHOWERS AND SUN BREAKS. HIGHS NEAR 47.", "THURSDAY",
     "CLOUDY WITH A CHANCE OF RAIN LATE. HIGHS AROUND 48.",
     "AN ATMOSPHERIC RIVER AIMED AT THE OLYMPIC PENINSULA BRINGS A SOAKING RAIN TO THE "
     "COAST AND THE CASCADES THIS MORNING. RIVERS IN THE OLYMPICS MAY RUN HIGH. COOLER AIR "
     "FOLLOWS TONIGHT WITH SHOWERS AND LOWER SNOW LEVELS.",
     "ANOTHER FRONT ARRIVES LATE THURSDAY. THE WEEKEND LOOKS UNSETTLED BUT LESS WET.",
     "PUGET SOUND AND THE CASCADES", "PUGET SOUND",
     "SOUTH WINDS 20 TO 30 KNOTS, EASING TONIGHT. WIND WAVES 3 TO 4 FEET.", "CASCADE PASSES",
     "RAIN TURNING TO SNOW TONIGHT ABOVE 3000 FEET. CARRY CHAINS.", "HIKING",
     "TRAILS MUDDY AND STREAMS SWOLLEN. STAY CLEAR OF RIVER BANKS.", 48, 40, 47, 100, 80, 40},
    {"MIA", "MIAMI AND THE EAST COAST METRO", "SOUTH FLORIDA", "METRO MIAMI-DADE",
     "MIAMI, HIALEAH, CORAL GABLES AND HOMESTEAD",
     "PARTLY CLOUDY AND WARM WITH A FEW PASSING SHOWERS NEAR THE COAST. HIGHS 79 TO 82. "
     "EAST WINDS 10 TO 15 MPH.",
     "MOSTLY CLEAR. LOWS IN THE UPPER 60S.", "WEDNESDAY",
     "PARTLY SUNNY WITH ISOLATED SHOWERS. HIGHS AROUND 81.", "THURSDAY",
     "BREEZY WITH SCATTERED SHOWERS. HIGHS NEAR 80.",
     "HIGH PRESSURE OFF THE CAROLINAS KEEPS A STEADY EASTERLY BREEZE OVER SOUTH FLORIDA. "
     "QUICK-MOVING SHOWERS OFF THE ATLANTIC REACH THE EAST COAST AT TIMES, WHILE THE GULF "
     "COAST STAYS MOSTLY DRY.",
     "A WEAK FRONT MAY REACH LAKE OKEECHOBEE SUNDAY WITH A SLIGHT DIP IN HUMIDITY.",
     "THE ATLANTIC BEACHES AND BISCAYNE BAY", "BEACHES",
     "A HIGH RISK OF RIP CURRENTS ALONG THE ATLANTIC BEACHES. SWIM NEAR A LIFEGUARD.",
     "BOATING", "EAST WINDS 15 TO 20 KNOTS. SEAS 4 TO 6 FEET IN THE GULF STREAM.", "SUN",
     "UV INDEX 6, HIGH. WATER TEMPERATURE 76 DEGREES.", 81, 68, 81, 20, 10, 20},
    {"ORD", "CHICAGO AND THE NORTHERN SUBURBS", "NORTHERN ILLINOIS AND NORTHWEST INDIANA",
     "COOK COUNTY", "CHICAGO, EVANSTON, CICERO AND OAK LAWN",
     "BLUSTERY AND COLD WITH FLURRIES. HIGHS 24 TO 28. WEST WINDS 20 TO 30 MPH WITH "
     "HIGHER GUSTS.",
     "PARTLY CLOUDY AND BITTER. LOWS 10 TO 14. WIND CHILLS AS LOW AS 5 BELOW.", "WEDNESDAY",
     "SUNNY BUT COLD. HIGHS IN THE LOWER 20S.", "THURSDAY",
     "CLOUDS INCREASE. LIGHT SNOW POSSIBLE AT NIGHT. HIGHS NEAR 30.",
     "AN ARCTIC AIR MASS POURS IN BEHIND A DEPARTING STORM OVER ONTARIO. LAKE EFFECT SNOW "
     "BANDS SET UP OVER NORTHWEST INDIANA, WHERE 3 TO 6 INCHES ARE POSSIBLE IN PORTER AND "
     "LAKE COUNTIES BY TONIGHT.",
     "MODERATING TEMPERATURES THIS WEEKEND WITH A CHANCE OF A WINTRY MIX SUNDAY.",
     "THE LAKE MICHIGAN SHORE", "LAKEFRONT",
     "WAVES 8 TO 12 FEET, SPRAY OVER THE LAKEFRONT TRAIL. STAY OFF PIERS AND BREAKWALLS.",
     "ICE", "ICE ON PONDS AND LAGOONS IS NOT SAFE. KEEP OFF.", "OUTDOORS",
     "DRESS IN LAYERS. FROSTBITE CAN OCCUR IN 30 MINUTES ON EXPOSED SKIN.", 26, 12, 22, 30,
     10, 40},
    {"PHX", "PHOENIX AND THE VALLEY", "THE LOWER DESERTS OF ARIZONA", "GREATER PHOENIX",
     "PHOENIX, MESA, SCOTTSDALE AND GLENDALE",
     "SUNNY AND PLEASANT. HIGHS 68 TO 72. LIGHT WINDS.",
     "CLEAR AND COOL. LOWS 44 TO 48, COLDER IN OUTLYING AREAS.", "WEDNESDAY",
     "SUNNY. HIGHS NEAR 70.", "THURSDAY", "HIGH CLOUDS. HIGHS AROUND 67. BREEZY IN THE AFTERNOON.",
     "DRY HIGH PRESSURE COVERS THE DESERT SOUTHWEST. A WEAK DISTURBANCE PASSES TO THE NORTH "
     "THURSDAY WITH HIGH CLOUDS AND AFTERNOON BREEZES, BUT NO RAIN IS EXPECTED.",
     "MORE OF THE SAME INTO NEXT WEEK. HIGHS NEAR NORMAL.", "THE VALLEY AND NEARBY MOUNTAINS",
     "HIKING", "IDEAL CONDITIONS. CARRY WATER EVEN IN WINTER.", "LAKES",
     "CALM WATERS ON SAGUARO AND CANYON LAKES. WATER 55 DEGREES.", "AIR QUALITY",
     "MODERATE FOR FINE PARTICLES IN THE MORNING UNDER THE INVERSION.", 70, 46, 70, 0, 0, 0},
};

/// Appends `text` wrapped to kWrapWidth columns, each line ending in CR LF.
void appendWrapped(std::string& out, const std::string& text) {
  // Splitting on white space folds runs of blanks and line breaks in the text into single spaces,
  // and an empty text adds nothing.
  std::istringstream words(text);
  std::string word, line;
  while (words >> word) {
    // The 1 is the space before the word: a line of 60 takes a word of 5 (60 + 1 + 5 = 66) but not
    // one of 6. A word longer than the width is never split and gets a line of its own.
    if (!line.empty() && line.size() + 1 + word.size() > kWrapWidth) {
      out += line + "\r\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) out += line + "\r\n";
}

std::string localText(const Place& p) {
  std::string t = std::string("LOCAL FORECAST FOR ") + p.city + "\r\n";
  t += "ISSUED 4:30 AM LOCAL TIME\r\n\r\n";
  appendWrapped(t, std::string(".TODAY...") + p.today);
  appendWrapped(t, std::string(".TONIGHT...") + p.tonight);
  appendWrapped(t, std::string(".") + p.day2Name + "..." + p.day2);
  appendWrapped(t, std::string(".") + p.day3Name + "..." + p.day3);
  // The two table lines take 51 and 58 characters with day names up to 9 letters and numbers up to
  // 3 digits, 109 in all, so the buffer has room to spare; snprintf would cut a longer table.
  char table[160];
  std::snprintf(table, sizeof table,
                "\r\nTEMPERATURE / CHANCE OF PRECIPITATION (PERCENT)\r\n"
                "TODAY %3d   TONIGHT %3d   %-9s %3d      %3d/%3d/%3d\r\n",
                p.high, p.low, p.day2Name, p.high2, p.pop1, p.pop2, p.pop3);
  return t + table;
}

std::string regionalText(const Place& p) {
  std::string t = std::string("REGIONAL WEATHER SUMMARY FOR ") + p.region + "\r\n";
  t += "ISSUED 5:00 AM LOCAL TIME\r\n\r\n";
  appendWrapped(t, p.synopsis);
  t += "\r\n";
  appendWrapped(t, std::string(".OUTLOOK...") + p.outlook);
  return t;
}

// Uses the same today, tonight and second-day texts as localText, so a change to a place shows in
// both reports; the third day and the table are left out.
std::string zoneText(const Place& p) {
  std::string t = std::string("ZONE FORECAST FOR ") + p.zone + "\r\n";
  appendWrapped(t, std::string("INCLUDING THE CITIES OF ") + p.zoneCities);
  t += "\r\n";
  appendWrapped(t, std::string(".TODAY...") + p.today);
  appendWrapped(t, std::string(".TONIGHT...") + p.tonight);
  appendWrapped(t, std::string(".") + p.day2Name + "..." + p.day2);
  return t;
}

std::string recreationalText(const Place& p) {
  std::string t = std::string("RECREATIONAL FORECAST FOR ") + p.recArea + "\r\n\r\n";
  appendWrapped(t, std::string(".") + p.rec1Label + "..." + p.rec1);
  appendWrapped(t, std::string(".") + p.rec2Label + "..." + p.rec2);
  appendWrapped(t, std::string(".") + p.rec3Label + "..." + p.rec3);
  return t;
}

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::Local: return "LOCAL FORECAST";
    case Kind::Regional: return "REGIONAL SUMMARY";
    case Kind::Zone: return "ZONE FORECAST";
    case Kind::Recreational: return "RECREATIONAL FORECAST";
  }
  return "REPORT";
}

/// LF alone becomes CR LF; the text ends with a line end.
std::string withCrLf(const std::string& raw) {
  std::string out;
  out.reserve(raw.size() + raw.size() / 32 + 2);
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Looking back at the raw text leaves existing CR LF pairs alone: "a\nb\r\n" becomes
    // "a\r\nb\r\n".
    if (raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r')) out += '\r';
    out += raw[i];
  }
  // An empty text has no line end to find and becomes a single CR LF.
  if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
  return out;
}

}  // namespace

const char* commandOf(Kind kind) {
  // The order must be that of Kind, whose value is the index.
  static const char* const kCommands[] = {"LFP", "FA", "ZFP", "REC"};
  return kCommands[static_cast<int>(kind)];
}

bool kindFromCommand(std::string_view command, Kind& kind) {
  std::string up = upperCase(command);
  for (Kind k : {Kind::Local, Kind::Regional, Kind::Zone, Kind::Recreational}) {
    if (up == commandOf(k)) {
      kind = k;
      return true;
    }
  }
  return false;
}

std::string upperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string forbiddenTextIn(std::string_view text) {
  std::string up = upperCase(text);
  // The question is matched exactly as written, the others in any letter case and also inside
  // longer words, so "Busy" is found as BUSY. Only the first hit is returned.
  if (text.find("(Y/N)...?") != std::string_view::npos) return "(Y/N)...?";
  for (const char* bad : {"BUSY", "NO CARRIER", "IDENTIFIER.", "ADVERSE WEATHER CONDITIONS"})
    if (up.find(bad) != std::string::npos) return bad;
  return "";
}

ReportLibrary::ReportLibrary() {
  for (const Place& p : kPlaces) {
    Entry& e = entries_[p.id];
    e.title = p.city;
    // The four texts must come in the order of Kind, because report() and loadDirectory() use the
    // kind as the index.
    e.texts = {localText(p), regionalText(p), zoneText(p), recreationalText(p)};
  }
}

bool ReportLibrary::loadDirectory(const std::string& dir, std::string& error,
                                  std::string& warning) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    error = "cannot read report directory " + dir + ": " + ec.message();
    return false;
  }
  std::vector<fs::path> files;
  for (const auto& entry : it)
    if (entry.is_regular_file(ec)) files.push_back(entry.path());
  // Directory order is unspecified, so sorting makes the result repeatable. It matters when names
  // differ only in case: bos.lfp sorts after BOS.LFP, fills the same slot and wins.
  std::sort(files.begin(), files.end());
  for (const fs::path& path : files) {
    std::string name = path.filename().string();
    // The last dot splits the name: BOS.LFP.txt has the ending txt and is passed over, A.B.REC
    // belongs to A.B, and .LFP has no identifier.
    auto dot = name.rfind('.');
    Kind kind;
    if (dot == std::string::npos || dot == 0 || !kindFromCommand(name.substr(dot + 1), kind))
      continue;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    // An empty file sets the fail bit of body and not of in, so it is accepted and becomes one
    // line end. Texts loaded before a failure stay in the library.
    if (!in) {
      error = "cannot read " + path.string();
      return false;
    }
    std::string text = withCrLf(body.str());
    if (std::string bad = forbiddenTextIn(text); !bad.empty())
      warning += path.string() + " holds \"" + bad + "\", which ends the program's wait there\n";
    // Creates the entry for a new identifier; a built-in one keeps its title and its other three
    // kinds.
    Entry& e = entries_[upperCase(name.substr(0, dot))];
    if (e.title.empty()) e.title = "STATION " + upperCase(name.substr(0, dot));
    e.texts[static_cast<int>(kind)] = std::move(text);
  }
  return true;
}

bool ReportLibrary::knows(std::string_view id) const {
  return anyLocation_ || entries_.count(upperCase(id)) > 0;
}

std::string ReportLibrary::title(std::string_view id) const {
  auto it = entries_.find(upperCase(id));
  return it != entries_.end() ? it->second.title : "STATION " + upperCase(id);
}

std::string ReportLibrary::report(std::string_view id, Kind kind) const {
  std::string up = upperCase(id);
  auto it = entries_.find(up);
  // A stored text wins over a made-up one, even with any location on.
  if (it != entries_.end() && it->second.texts[static_cast<int>(kind)])
    return *it->second.texts[static_cast<int>(kind)];
  // The hash of the identifier modulo the six places picks the weather, so one identifier gets the
  // same place for every kind within a run. A known location without this kind also ends up here.
  if (anyLocation_) {
    // A made-up station: the first built-in place's weather under the identifier's name.
    Place p = kPlaces[std::hash<std::string>{}(up) % std::size(kPlaces)];
    // `p` is a copy, so the table stays unchanged, but it holds bare pointers: name has to live
    // until the text is built.
    std::string name = "STATION " + up;
    p.city = p.region = p.zone = p.recArea = name.c_str();
    switch (kind) {
      case Kind::Local: return localText(p);
      case Kind::Regional: return regionalText(p);
      case Kind::Zone: return zoneText(p);
      case Kind::Recreational: return recreationalText(p);
    }
  }
  if (it != entries_.end())
    return std::string("NO ") + kindName(kind) + " IS AVAILABLE FOR " + up + " AT THIS TIME.\r\n";
  return "NO REPORTS ARE ON FILE FOR " + up + ".\r\n";
}

bool BigReport::next(std::string& out, std::size_t max) {
  static const char* const kPhrases[] = {
      "TEMP 34F DEWPOINT 28F WIND NW 12 MPH GUSTS 20 VISIBILITY 10 MILES",
      "SKY BROKEN 4500 FT OVERCAST 9000 FT PRESSURE 30.02 IN FALLING",
      "LIGHT SNOW SHOWERS ENDING BY 1 PM, ACCUMULATION UNDER ONE INCH",
      "RIVER STAGE 6.4 FT STEADY, FLOOD STAGE 12 FT, NO FLOODING EXPECTED",
  };
  std::size_t given = 0;
  // The size is checked before each line, so a call may pass `max` by up to 69 bytes: 936 lines
  // make 65520, still below 65536, and one more gives 65590. A count of zero or less yields
  // nothing.
  while (remaining_ > 0 && given < max) {
    std::string line;
    if (remaining_ >= 70) {
      char head[16];
      // The remainder keeps the number at six digits, so it starts again at 000000 after 999999.
      std::snprintf(head, sizeof head, "%06lld ", line_ % 1000000);
      line = std::string(head) + kPhrases[line_ % std::size(kPhrases)];
      // Padding a short line and cutting a long one makes it exactly 70 characters once CR LF is
      // added.
      line.resize(68, ' ');
      line += "\r\n";
    } else if (remaining_ >= 2) {
      // The rest fills the count exactly: of 150 bytes, two full lines leave 10, sent as 8 dots
      // and CR LF. With 71 bytes a single dot is left, which gets no line end.
      line = std::string(static_cast<std::size_t>(remaining_ - 2), '.') + "\r\n";
    } else {
      line = ".";
    }
    ++line_;
    remaining_ -= static_cast<long long>(line.size());
    given += line.size();
    out += line;
  }
  // True for the call that gives the last bytes; only the next one returns false, which is when
  // pump() drops the report.
  return given > 0;
}

}  // namespace sim
