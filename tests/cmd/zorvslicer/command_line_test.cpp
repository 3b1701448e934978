/*
 * Tests ParseArgs and HelpPage. Each word list becomes a ParseOutcome whose What says whether to
 * run, show help, show the version or report a usage error. A run fills Options; every other
 * outcome puts the help page, the version or a one-line message in Text. The tests start with the
 * defaults, then cover every spelling of each option, the switches and the checks made once all
 * words are read. Because those checks run in a fixed order, that order decides which problem a
 * message names. The last test writes a real input into a scratch folder so that output paths can
 * be compared with it.
 */
#include "zorvslicer/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "cmd/zorvslicer/scratch.h"

namespace zorv::zorvslicer {
namespace {

using ::testing::HasSubstr;
using Kind = ParseOutcome::Kind;

// Thin wrapper so each case can pass a braced list of words, which converts to the vector
// ParseArgs takes.
ParseOutcome Parse(const std::vector<std::string>& args) { return ParseArgs(args); }

TEST(ParseArgs, Defaults) {
  // An empty list must still be a run: -f is not required at parse time, so File stays empty and
  // every other field takes the default that the help page also prints.
  const ParseOutcome p = Parse({});
  // ASSERT rather than EXPECT, so a usage error stops here and prints its Text before Options is
  // read.
  ASSERT_EQ(p.What, Kind::kRun) << p.Text;
  const CliOptions& o = p.Options;
  EXPECT_EQ(o.File, "");
  EXPECT_EQ(o.Resolution, 25);
  EXPECT_EQ(o.Width, 3840);
  EXPECT_EQ(o.Height, 2160);
  EXPECT_FALSE(o.SkipCenter);
  EXPECT_FALSE(o.Repair);
  EXPECT_FALSE(o.ZeroPadding);
  EXPECT_EQ(o.Output, "frames.zip");
  EXPECT_EQ(o.Thickness, 0.1);
  EXPECT_EQ(o.AntiAlias, 1);
  EXPECT_EQ(o.Red, 255);
  EXPECT_EQ(o.Green, 255);
  EXPECT_EQ(o.Blue, 255);
  EXPECT_EQ(o.Export, 0);
  EXPECT_EQ(o.Hatching, 0);
}

// Every option by its short and its long name, with one or two dashes, the
// value as the next word or after "=".
TEST(ParseArgs, EveryOptionInEveryForm) {
  // Each row's value is written exactly as printing the parsed field with << would give it back,
  // e.g. "47.5" for Resolution and "0.05" for Thickness. A value the stream prints differently,
  // such as "47.50", would fail even if it were parsed correctly.
  struct Case {
    const char* shortName;
    const char* longName;
    const char* value;
    std::function<std::string(const CliOptions&)> get;
  };
  // Formats any numeric field with the stream's default formatting, so an int prints as "1440" and
  // a double as "12.5".
  auto num = [](auto v) {
    std::ostringstream s;
    s << v;
    return s.str();
  };
  // Short names of two letters, such as "aa", "cr" and "hg", must be matched as whole words.
  const Case cases[] = {
      {"f", "file", "part.obj", [](const CliOptions& o) { return o.File; }},
      {"r", "resolution", "47.5", [&](const CliOptions& o) { return num(o.Resolution); }},
      {"w", "width", "1440", [&](const CliOptions& o) { return num(o.Width); }},
      {"e", "height", "2560", [&](const CliOptions& o) { return num(o.Height); }},
      {"o", "output", "out.zip", [](const CliOptions& o) { return o.Output; }},
      {"d", "dimming", "2", [&](const CliOptions& o) { return num(o.Dimming); }},
      {"a", "amount", "12.5", [&](const CliOptions& o) { return num(o.Amount); }},
      {"l", "wall", "4", [&](const CliOptions& o) { return num(o.Wall); }},
      {"i", "dimskip", "6", [&](const CliOptions& o) { return num(o.DimSkip); }},
      {"t", "thickness", "0.05", [&](const CliOptions& o) { return num(o.Thickness); }},
      {"ex", "export", "1", [&](const CliOptions& o) { return num(o.Export); }},
      {"aa", "antialias", "2", [&](const CliOptions& o) { return num(o.AntiAlias); }},
      {"cr", "red", "10", [&](const CliOptions& o) { return num(o.Red); }},
      {"cg", "green", "20", [&](const CliOptions& o) { return num(o.Green); }},
      {"cb", "blue", "30", [&](const CliOptions& o) { return num(o.Blue); }},
      {"ht", "hatching", "2", [&](const CliOptions& o) { return num(o.Hatching); }},
      {"hg", "hatching-gap", "3", [&](const CliOptions& o) { return num(o.HatchingGap); }},
      {"hw", "hatching-wall", "5", [&](const CliOptions& o) { return num(o.HatchingWall); }},
      {"ho", "hatching-outer-wall", "7",
       [&](const CliOptions& o) { return num(o.HatchingOuterWall); }},
      {"hc", "hatching-top-cap", "8", [&](const CliOptions& o) { return num(o.HatchingTopCap); }},
      {"hb", "hatching-bottom-cap", "9",
       [&](const CliOptions& o) { return num(o.HatchingBottomCap); }},
  };
  // Each option gets eight spellings: 21 rows × 2 names × 2 dash styles × 2 value forms make 168
  // parses, e.g. "-ex 1", "-ex=1", "--export 1" and "--export=1".
  for (const Case& k : cases) {
    for (const char* name : {k.shortName, k.longName}) {
      for (const char* dashes : {"-", "--"}) {
        const std::string opt = std::string(dashes) + name;
        for (bool joined : {false, true}) {
          // The joined form puts the value after "=" in the same word; the other passes it as the
          // next word. Both must fill the same field.
          const ParseOutcome p =
              joined ? Parse({opt + "=" + k.value}) : Parse({opt, k.value});
          ASSERT_EQ(p.What, Kind::kRun) << opt << ": " << p.Text;
          // Comparing text also shows the value reached the right field: a getter reading another
          // field would print that field's own value, e.g. the default 255 instead of "10".
          EXPECT_EQ(k.get(p.Options), k.value) << opt << (joined ? "=" : " ");
        }
      }
    }
  }
}

// --memory-mb has no short name, yet it still accepts one or two dashes and either value form.
TEST(ParseArgs, MemoryBudgetHasOnlyALongName) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--memory-mb", "800"}, {"-memory-mb=800"}, {"--memory-mb=800"}}) {
    const ParseOutcome p = Parse(args);
    ASSERT_EQ(p.What, Kind::kRun) << args[0] << ": " << p.Text;
    EXPECT_EQ(p.Options.MemoryMB, 800) << args[0];
  }
  // A MemoryMB of 0 is what an absent option leaves behind; the message notes that the frame size
  // then decides.
  EXPECT_EQ(Parse({}).Options.MemoryMB, 0) << "not given: the frame size decides";
}

// Switches take no value, so the word after one (like "-f" after "-z") must still be read as an
// option of its own, and several switches may share one list.
TEST(ParseArgs, Switches) {
  struct Case {
    std::vector<std::string> args;
    bool skip, repair, zero;
  };
  const Case cases[] = {
      {{"-s"}, true, false, false},
      {{"--skipcenter"}, true, false, false},
      {{"-rep"}, false, true, false},
      {{"-repair"}, false, true, false},
      {{"-z", "-f", "a.stl"}, false, false, true},
      {{"--zeropadding", "-s", "-rep"}, true, true, true},
  };
  for (const Case& k : cases) {
    const ParseOutcome p = Parse(k.args);
    ASSERT_EQ(p.What, Kind::kRun) << k.args[0] << ": " << p.Text;
    EXPECT_EQ(p.Options.SkipCenter, k.skip) << k.args[0];
    EXPECT_EQ(p.Options.Repair, k.repair) << k.args[0];
    EXPECT_EQ(p.Options.ZeroPadding, k.zero) << k.args[0];
  }
}

// A word shaped like a negative number is taken as the value of the option before it, not as an
// unknown option. "-0" reads as zero both as the next word and after "=".
TEST(ParseArgs, NegativeValuesFollowTheirOption) {
  const ParseOutcome p = Parse({"-aa", "-20", "-i", "-0", "-cr=-0"});
  ASSERT_EQ(p.What, Kind::kRun) << p.Text;
  // AntiAlias gets no range check, so -20 is kept as given.
  EXPECT_EQ(p.Options.AntiAlias, -20);
  EXPECT_EQ(p.Options.DimSkip, 0);
  EXPECT_EQ(p.Options.Red, 0);
}

// Help wins even after other valid options: "-f a.stl" followed by any help spelling still gives
// kHelp with the whole page as Text.
TEST(ParseArgs, HelpAndVersion) {
  for (const char* h : {"-h", "--help", "-help"}) {
    const ParseOutcome p = Parse({"-f", "a.stl", h});
    EXPECT_EQ(p.What, Kind::kHelp) << h;
    EXPECT_EQ(p.Text, HelpPage());
  }
  // The version text ends in a newline, unlike usage error messages, which must contain none.
  const ParseOutcome v = Parse({"-version"});
  EXPECT_EQ(v.What, Kind::kVersion);
  EXPECT_EQ(v.Text, "zorvslicer version 4.0.0\n");
}

// The help page lists the options in their order, each with its help text
// and default.
TEST(HelpPage, OptionsInOrderWithDefaults) {
  const std::string page = HelpPage();
  // The entry "--memory-mb INT " ends in a space rather than "=", so the page must print no
  // default for that option.
  const char* lines[] = {
      "zorvane STL/OBJ/SLC/SVG Slicer",
      "-f, --file TEXT",
      "Model to slice: .stl, .obj, .3mf, .slc, .svg, or a sliced package .zip",
      "-r, --resolution FLOAT=25",
      "XY Resolution in micron",
      "-w, --width INT=3840",
      "-e, --height INT=2160",
      "-s, --skipcenter",
      "Skip auto center feature",
      "-rep, --repair",
      "-z, --zeropadding",
      "Zero padding to make filename's width same",
      "-o, --output TEXT=frames.zip",
      "-d, --dimming INT=0",
      "Pixel dimming (0: Disable, 1: Checkerboard, 2: Homogeneous)",
      "-a, --amount FLOAT=0",
      "-l, --wall INT=0",
      "-i, --dimskip INT=0",
      "-t, --thickness FLOAT=0.1",
      "Layer thickness in mm",
      "-ex, --export FLOAT=0",
      "Export type (0 PNG frames in a ZIP, 1 sliced package)",
      "-aa, --antialias INT=1",
      "-cr, --red INT=255",
      "-cg, --green INT=255",
      "-cb, --blue INT=255",
      "-ht, --hatching INT=0",
      "-hg, --hatching-gap INT=0",
      "-hw, --hatching-wall INT=0",
      "-ho, --hatching-outer-wall INT=0",
      "-hc, --hatching-top-cap INT=0",
      "-hb, --hatching-bottom-cap INT=0",
      "Hatching bottom cap",
      "--scale TEXT=1",
      "--rotate-x FLOAT=0",
      "--rotate-y FLOAT=0",
      "--rotate-z FLOAT=0",
      "--memory-mb INT ",
      "Memory for the frames in flight, in MiB",
  };
  // at is set to the start of each match, not its end. The next line may therefore be found at
  // that position or later, but never earlier on the page.
  size_t at = 0;
  for (const char* line : lines) {
    const size_t found = page.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << page;
    at = found;
  }
}

// The case "-w 65536 -height 4097" is refused for the frame size as a whole, not for either value
// alone. Its message therefore names both words with their quoted values and the 1 GiB limit; the
// next test accepts 16384 × 16384, marked as exactly that limit.
TEST(ParseArgs, UsageErrorsNameOptionAndValue) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> named;
  };
  // Each message names the option as it was typed (never an alias the
  // user did not write) and quotes the value.
  const Case cases[] = {
      {{"-r", "0"}, {"for -r:", "\"0\""}},
      {{"-r", "-2"}, {"-r:", "\"-2\""}},
      {{"--resolution", "nan"}, {"--resolution:", "\"nan\""}},
      {{"-resolution=inf"}, {"-resolution:", "\"inf\""}},
      {{"-t", "0"}, {"for -t:", "\"0\""}},
      {{"--thickness=-0.1"}, {"--thickness:", "\"-0.1\""}},
      {{"-w", "0"}, {"-w:", "\"0\""}},
      {{"-e", "-5"}, {"-e:", "\"-5\""}},
      {{"-w", "65536", "-height", "4097"}, {"-w \"65536\"", "-height \"4097\"", "1 GiB"}},
      {{"-cr", "256"}, {"-cr:", "\"256\""}},
      {{"-cg", "-1"}, {"-cg:", "\"-1\""}},
      {{"-blue", "999"}, {"-blue:", "\"999\""}},
      {{"-ht", "3"}, {"-ht:", "\"3\""}},
      {{"-ht", "-1"}, {"-ht:", "\"-1\""}},
      {{"-hg", "-1"}, {"-hg:", "\"-1\""}},
      {{"-hw", "-1"}, {"-hw:", "\"-1\""}},
      {{"-ho", "-1"}, {"-ho:", "\"-1\""}},
      {{"-hc", "-1"}, {"-hc:", "\"-1\""}},
      {{"-hc", "256"}, {"-hc:", "\"256\"", "at most 255"}},
      {{"-hb", "300"}, {"-hb:", "\"300\"", "at most 255"}},
      // Honeycomb lines of no width would hollow the part silently.
      {{"-ht", "1"}, {"-hw/--hatching-wall:", "\"0\"", "at least 1 pixel wide", "--hatching 2"}},
      {{"-ht", "1", "-hatching-wall=0"}, {"-hatching-wall:", "\"0\""}},
      {{"-i", "-1"}, {"-i:", "\"-1\""}},
      {{"-l", "-1"}, {"-l:", "\"-1\""}},
      {{"-a", "101"}, {"-a:", "\"101\"", "0 to 100"}},
      {{"-amount", "-1"}, {"-amount:", "\"-1\""}},
      {{"-ex", "2"}, {"-ex:", "\"2\"", "0 or 1"}},
      {{"-ex", "1.5"}, {"-ex:", "\"1.5\""}},
      {{"-export=-1"}, {"-export:", "\"-1\""}},
      {{"--memory-mb", "0"}, {"--memory-mb:", "\"0\"", "at least 1"}},
      {{"-memory-mb=-5"}, {"-memory-mb:", "\"-5\""}},
      {{"--memory-mb", "lots"}, {"--memory-mb", "lots"}},
      {{"-o", ""}, {"-o:", "\"\"", "must name a file"}},
      {{"-o", "frames/out.zip"}, {"-o:", "\"frames/out.zip\""}},
      {{"-o", "./frames/../frames/x"}, {"-o:"}},
      {{"-w", "wide"}, {"-w", "wide"}},
      {{"-t", "thin"}, {"-t", "thin"}},
      {{"-thickness=thin"}, {"-thickness", "thin"}},
      {{"-unknown"}, {"unknown option -unknown"}},
      // A slip of the keyboard gets the nearest option; stray words keep
      // the order they were typed in.
      {{"-t", "0.05", "--thicknes", "0.05"}, {"unknown option --thicknes (did you mean --thickness?)"}},
      {{"-resolutoin=3"}, {"unknown option -resolutoin (did you mean -resolution?)"}},
      {{"-f", "a.stl", "stray", "other"}, {"not expected: stray other"}},
      {{"-f"}, {"-f"}},
      {{"stray"}, {"stray"}},
  };
  // Every case must be a usage error whose message fits on one line and contains each named piece.
  for (const Case& k : cases) {
    const ParseOutcome p = Parse(k.args);
    // The first two words are printed so a failing case can be found in the table.
    ASSERT_EQ(p.What, Kind::kUsageError) << k.args[0] << " " << (k.args.size() > 1 ? k.args[1] : "");
    EXPECT_EQ(p.Text.find('\n'), std::string::npos) << p.Text;
    for (const auto& n : k.named) EXPECT_THAT(p.Text, HasSubstr(n)) << p.Text;
    // A short option typed with one dash is never reported as "--x".
    if (k.args[0].size() > 1 && k.args[0][1] != '-') {
      std::string twoDashes(1, '-');
      twoDashes += k.args[0].substr(0, k.args[0].find('='));
      EXPECT_THAT(p.Text, ::testing::Not(HasSubstr(twoDashes + " "))) << p.Text;
      EXPECT_THAT(p.Text, ::testing::Not(HasSubstr(twoDashes + ":"))) << p.Text;
    }
  }
}

// Both edges of each range must pass: 0 and 255 for colours and caps, hatching 0 and 2, hatching 1
// with a wall of 1, sizes 1 and 16384, and 0.001 for resolution and thickness (also as 1e-3).
// Amount must pass at 0 and 100, export at 0 and 1 (also as 1.0), and the memory budget at 1.
TEST(ParseArgs, BoundaryValuesAreAccepted) {
  const std::vector<std::vector<std::string>> ok = {
      {"-cr", "0", "-cg", "255", "-cb", "128"},
      {"-ht", "0"},
      {"-ht", "2"},
      {"-ht", "1", "-hw", "1"},
      {"-w", "1", "-e", "1"},
      {"-w", "16384", "-e", "16384"},  // exactly 1 GiB
      {"-r", "0.001", "-t", "1e-3"},
      {"-o", "framesX.zip"},
      {"-o", "out/frames/x.zip"},
      {"-hg", "0", "-hw", "0", "-ho", "0", "-hc", "0", "-hb", "0", "-i", "0", "-l", "0"},
      {"-d", "2", "-aa", "-3"},  // kept as given: the job reads them
      {"-a", "0", "-ex", "0"},
      {"-a", "100", "-ex", "1.0"},
      {"-hc", "255", "-hb", "255"},
      {"--memory-mb", "1"},
  };
  for (const auto& args : ok) {
    const ParseOutcome p = Parse(args);
    EXPECT_EQ(p.What, Kind::kRun) << args[0] << " " << args[1] << ": " << p.Text;
  }
}

// The checks made after the words are read, one case per way a value is
// refused that the table above leaves out: the whole message is given, and
// when several values are wrong the first check's problem is the one named.
TEST(ParseArgs, EachCheckRefusesItsValuesWithItsOwnWords) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The closing parenthesis ends the whole message; each case supplies the opening one.
  const std::string removed =
      "must not lie inside the \"frames\" folder, which is removed when the run ends)";
  // In "-t 0 -r 0" the message names -r, and in "-e 0 -w 0" it names -w. Resolution is thus
  // checked before thickness and width before height, whatever order the words came in.
  const Case cases[] = {
      {{"-r", "0.0005"}, "invalid value for -r: \"0.0005\" (must be at least 0.001 micrometres)"},
      {{"-t", "1e-7"}, "invalid value for -t: \"1e-7\" (must be at least 0.000001 mm)"},
      {{"-t", "0", "-r", "0"},
       "invalid value for -r: \"0\" (must be a finite number greater than 0)"},
      {{"-e", "0", "-w", "0"}, "invalid value for -w: \"0\" (must be at least 1)"},
      {{"-d", "3"}, "invalid value for -d: \"3\" (must be 0, 1 or 2)"},
      {{"-dimming", "-1"}, "invalid value for -dimming: \"-1\" (must be 0, 1 or 2)"},
      {{"-a", "nan"}, "invalid value for -a: \"nan\" (must be a percentage from 0 to 100)"},
      {{"--rotate-y", "inf"},
       "invalid value for --rotate-y: \"inf\" (must be a finite number of degrees)"},
      {{"-rotate-z=nan"},
       "invalid value for -rotate-z: \"nan\" (must be a finite number of degrees)"},
      {{"--scale", "1,2"},
       "invalid value for --scale: \"1,2\" (must be one factor or three separated by commas "
       "(X,Y,Z), each a finite number greater than 0)"},
      {{"--printer", ""}, "invalid value for --printer: \"\" (must name a file)"},
      {{"--plate", ""}, "invalid value for --plate: \"\" (must name a file)"},
      {{"--report", ""}, "invalid value for --report: \"\" (must name a file)"},
      {{"--html", ""}, "invalid value for --html: \"\" (must name a file)"},
      {{"--html", "frames/p.html"}, "invalid value for --html: \"frames/p.html\" (" + removed},
      {{"--report", "frames/r.json"}, "invalid value for --report: \"frames/r.json\" (" + removed},
      // Checks in their order: colour before counts, counts before the
      // placement, the placement before the memory and the file names.
      {{"-hg", "-1", "-cr", "300"}, "invalid value for -cr: \"300\" (must be between 0 and 255)"},
      {{"--scale", "0", "-l", "-1"}, "invalid value for -l: \"-1\" (must be 0 or more)"},
      {{"--memory-mb", "0", "--rotate-x", "inf"},
       "invalid value for --rotate-x: \"inf\" (must be a finite number of degrees)"},
      {{"-o", "", "--memory-mb", "0"}, "invalid value for --memory-mb: \"0\" (must be at least 1)"},
  };
  for (const Case& k : cases) {
    const ParseOutcome p = Parse(k.args);
    ASSERT_EQ(p.What, Kind::kUsageError) << k.message;
    // The whole text must match, not just pieces of it, so the wording, quoting and bracketing of
    // each check are fixed here.
    EXPECT_EQ(p.Text, k.message);
  }
}

// The outputs beside a real input: an html page over the input, or in a
// folder that is not there, is refused; the input may be repaired beside
// itself.
TEST(ParseArgs, OutputsAreCheckedAgainstTheInputFile) {
  // The input must exist for outputs to be compared with it; its contents are an ASCII STL solid
  // with no facets.
  testing::ScratchDir dir;
  const std::string part = dir / "part.stl";
  testing::WriteFile(part, "solid s\nendsolid s\n");
  struct Case {
    std::vector<std::string> args;
    // An empty says marks a case that must parse as a run.
    std::string says;  // empty: accepted
  };
  // When both --report and --html name the input, --report is the one refused, so the report is
  // checked before the page. -o may name the input itself when -rep is given.
  const Case cases[] = {
      {{"-f", part, "--html", part},
       "invalid value for --html: \"" + part + "\" (" + part + " is the input file " + part +
           " itself; it would be replaced)"},
      {{"-f", part, "--html", dir / "none/p.html"}, "cannot create files in"},
      {{"-f", part, "--report", part, "--html", part}, "invalid value for --report"},
      {{"-f", part, "-o", dir / "out.zip", "--html", dir / "page.html"}, ""},
      {{"-f", part, "-rep", "-o", part}, ""},
  };
  for (const Case& k : cases) {
    const ParseOutcome p = Parse(k.args);
    if (k.says.empty()) {
      EXPECT_EQ(p.What, Kind::kRun) << p.Text;
      continue;
    }
    ASSERT_EQ(p.What, Kind::kUsageError) << k.says;
    EXPECT_THAT(p.Text, HasSubstr(k.says));
  }
}

}  // namespace
}  // namespace zorv::zorvslicer
