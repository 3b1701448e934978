#include "zorvslicer/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "base/file.h"
#include "slicer/format/options.h"
#include "zorvslicer/archive.h"
#include "zorvslicer/dashes.h"
#include "zorvslicer/edit_distance.h"
#include "zorvslicer/frame_folder.h"

namespace zorv::zorvslicer {
namespace {

// Shows every option as the user types it: the short name with one dash,
// the long name with two ("-f, --file TEXT").
class DashFormatter : public CLI::Formatter {
 public:
  std::string make_option_name(const CLI::Option* opt, bool is_positional) const override {
    if (is_positional) return CLI::Formatter::make_option_name(opt, is_positional);
    std::string out;
    const auto& names = opt->get_lnames();
    for (size_t i = 0; i < names.size(); ++i) {
      if (i) out += ", ";
      out += (i == 0 && names.size() > 1 ? "-" : "--") + names[i];
    }
    return out;
  }
};

// The declared options, kept so the checks can quote what the user wrote.
struct Declared {
  std::map<std::string, CLI::Option*> byLong;
  std::vector<std::string> args;  // the words as the user typed them
};

void Declare(CLI::App& app, CliOptions& o, Declared& d) {
  app.formatter(std::make_shared<DashFormatter>());
  app.get_formatter()->column_width(38);
  app.set_help_flag("--h,--help", "Show this help page");
  app.set_version_flag("--v,--version", std::string(kAppName) + " version " + kVersion,
                       "Print the version");
  app.footer(
      "Options take one or two leading dashes (-f or --file); a value follows as the next word "
      "or after \"=\" (-f=model.stl).");

  auto opt = [&](const char* names, auto& value, const char* help) {
    CLI::Option* added = app.add_option(names, value, help)->capture_default_str();
    d.byLong[added->get_lnames().back()] = added;
  };
  auto flag = [&](const char* names, bool& value, const char* help) {
    CLI::Option* added = app.add_flag(names, value, help);
    d.byLong[added->get_lnames().back()] = added;
  };

  opt("--f,--file", o.File, "Model to slice: .stl, .obj, .3mf, .slc, .svg, or a sliced package .zip");
  opt("--r,--resolution", o.Resolution, "XY Resolution in micron");
  opt("--w,--width", o.Width, "Output frame width");
  opt("--e,--height", o.Height, "Output frame height");
  flag("--s,--skipcenter", o.SkipCenter, "Skip auto center feature");
  flag("--rep,--repair", o.Repair, "Repair object");
  flag("--z,--zeropadding", o.ZeroPadding, "Zero padding to make filename's width same");
  opt("--o,--output", o.Output, "Output ZIP file name");
  opt("--d,--dimming", o.Dimming, "Pixel dimming (0: Disable, 1: Checkerboard, 2: Homogeneous)");
  opt("--a,--amount", o.Amount, "Dimming Amount Percentage");
  opt("--l,--wall", o.Wall, "Dimming Wall");
  opt("--i,--dimskip", o.DimSkip, "Dimming Skip Layers");
  opt("--t,--thickness", o.Thickness, "Layer thickness in mm");
  opt("--ex,--export", o.Export, "Export type (0 PNG frames in a ZIP, 1 sliced package)");
  opt("--aa,--antialias", o.AntiAlias, "Anti-aliasing");
  opt("--cr,--red", o.Red, "Red color intensity");
  opt("--cg,--green", o.Green, "Green color intensity");
  opt("--cb,--blue", o.Blue, "Blue color intensity");
  opt("--ht,--hatching", o.Hatching, "Hatching type");
  opt("--hg,--hatching-gap", o.HatchingGap, "Hatching gap");
  opt("--hw,--hatching-wall", o.HatchingWall, "Hatching wall");
  opt("--ho,--hatching-outer-wall", o.HatchingOuterWall, "Hatching outer wall");
  opt("--hc,--hatching-top-cap", o.HatchingTopCap, "Hatching top cap");
  opt("--hb,--hatching-bottom-cap", o.HatchingBottomCap, "Hatching bottom cap");
  opt("--printer", o.Printer, "Printer record (JSON); mask.png beside it is the light mask");
  opt("--profile", o.Profile, "Resin profile record (JSON)");
  opt("--plate", o.Plate, "Plate record (JSON)");
  opt("--report", o.Report, "Write the finished job's record (JSON) to this file");
  opt("--html", o.Html, "Write a page (HTML) to look at the finished job's layers in a browser");
  opt("--scale", o.Scale, "Scale a mesh by a factor, or by X,Y,Z factors");
  opt("--rotate-x", o.RotateX, "Turn a mesh about the X axis, in degrees (after --scale)");
  opt("--rotate-y", o.RotateY, "Turn a mesh about the Y axis, in degrees (after --rotate-x)");
  opt("--rotate-z", o.RotateZ, "Turn a mesh about the Z axis, in degrees (after --rotate-y)");
  // Shown without a default: the default follows the frame size.
  CLI::Option* memory = app.add_option(
      "--memory-mb", o.MemoryMB,
      "Memory for the frames in flight, in MiB (default: what the workers use at once, at least two frames)");
  d.byLong[memory->get_lnames().back()] = memory;
}

// "-r/--resolution".
std::string Names(const CLI::Option* opt) {
  const auto& n = opt->get_lnames();
  return "-" + n.front() + "/--" + n.back();
}

// The name of a word that looks like an option ("-t", "--thickness=0.1"):
// without its dashes and without a value after "=". Empty for other words.
std::string OptionName(const std::string& word) {
  if (word.size() < 2 || word[0] != '-' || IsNegativeNumber(word)) return "";
  const size_t start = word[1] == '-' ? 2 : 1;
  return word.substr(start, word.find('=') - start);
}

// The option as the user wrote it ("-t", "--thickness", "-thickness"), so a
// message never names an alias the user did not type. Falls back to both
// names when the option does not appear in the words.
std::string Typed(const CLI::Option* opt, const std::vector<std::string>& args) {
  std::string found;
  for (const std::string& word : args) {
    if (word == "--") break;
    const std::string name = OptionName(word);
    if (name.empty()) continue;
    for (const std::string& l : opt->get_lnames()) {
      if (l == name) found = word.substr(0, word.find('='));
    }
  }
  return found.empty() ? Names(opt) : found;
}

// The value as the user wrote it (the default when the option was not given).
std::string Written(const CLI::Option* opt) {
  if (opt->count() > 0 && !opt->results().empty()) return opt->results().back();
  return opt->get_default_str();
}

std::string Invalid(const CLI::Option* opt, const std::vector<std::string>& args,
                    const std::string& why) {
  return "invalid value for " + Typed(opt, args) + ": \"" + Written(opt) + "\" (" + why + ")";
}

// The parser knows every option by its two-dash form; its messages name
// options that way ("--t"). Each such name is put back as the user typed it.
std::string AsTyped(std::string text, const Declared& d) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t at = text.find("--", i);
    if (at == std::string::npos) break;
    size_t end = at + 2;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-')) {
      ++end;
    }
    const std::string name = text.substr(at + 2, end - at - 2);
    std::string replacement = text.substr(at, end - at);
    bool known = false;
    for (const auto& [l, opt] : d.byLong) {
      for (const std::string& n : opt->get_lnames()) {
        if (n == name) {
          replacement = Typed(opt, d.args);
          known = true;
        }
      }
    }
    if (!known) {
      // An unknown word: it was typed with one dash or two.
      for (const std::string& word : d.args) {
        if (OptionName(word) == name) replacement = word.substr(0, word.find('='));
      }
    }
    out += text.substr(i, at - i) + replacement;
    i = end;
  }
  out += text.substr(i);
  return out;
}

// Words the parser could not place. An unknown option is named as typed,
// with the declared option nearest to it when one is close (a typing slip);
// other words are listed in the order they were given.
std::string NotExpected(const CLI::ExtrasError& e, const Declared& d) {
  for (const std::string& word : d.args) {
    if (word == "--") break;
    const std::string name = OptionName(word);
    if (name.empty()) continue;
    bool known = false;
    std::string nearest;
    size_t best = 3;  // at most two edits away, and fewer than the name is long
    for (const auto& [l, opt] : d.byLong) {
      for (const std::string& n : opt->get_lnames()) {
        if (n == name) known = true;
        const size_t dist = EditDistance(name, n);
        if (dist < best && dist < n.size()) best = dist, nearest = n;
      }
    }
    if (known) continue;
    const std::string typed = word.substr(0, word.find('='));
    std::string text = "unknown option " + typed;
    if (!nearest.empty()) {
      text += " (did you mean " + typed.substr(0, typed.find_first_not_of('-')) + nearest + "?)";
    }
    return text;
  }
  // The parser read the words from the last one and lists them so; they are
  // put back in the order the user typed them.
  std::string text = AsTyped(e.what(), d);
  const size_t colon = text.find(": ");
  if (colon == std::string::npos) return text;
  std::vector<std::string> listed;
  std::string rest = text.substr(colon + 2);
  for (size_t at = 0; at <= rest.size();) {
    const size_t space = rest.find(' ', at);
    listed.push_back(rest.substr(at, space == std::string::npos ? std::string::npos : space - at));
    if (space == std::string::npos) break;
    at = space + 1;
  }
  std::reverse(listed.begin(), listed.end());
  std::string words;
  for (const std::string& w : listed) words += (words.empty() ? "" : " ") + w;
  return text.substr(0, colon + 2) + words;
}

// True when path names something inside the frame folder, which is removed
// when the run ends.
bool InsideFrameFolder(const std::string& path) {
  if (path.empty()) return false;
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path folder = fs::absolute(kFrameFolder, ec).lexically_normal();
  const fs::path target = fs::absolute(path, ec).lexically_normal();
  if (ec) return false;
  auto f = folder.begin();
  auto t = target.begin();
  for (; f != folder.end(); ++f, ++t) {
    if (t == target.end() || *f != *t) return false;
  }
  return t != target.end();
}

// A value the job cannot work with, as the message that refuses it.
using Problem = std::optional<std::string>;

// "invalid value for -t: "0" (why)", naming the option of that long name as
// the user typed it.
std::string InvalidValue(const Declared& d, const char* longName, const std::string& why) {
  return Invalid(d.byLong.at(longName), d.args, why);
}

// The resolution and the layer thickness: finite, and no finer than the
// smallest step a job may take.
Problem CheckSteps(const CliOptions& o, const Declared& d) {
  const std::pair<double, const char*> steps[] = {{o.Resolution, "resolution"},
                                                  {o.Thickness, "thickness"}};
  for (const auto& [v, name] : steps) {
    if (!std::isfinite(v) || v <= 0) {
      return InvalidValue(d, name, "must be a finite number greater than 0");
    }
  }
  if (o.Resolution < format::kMinStep_um) {
    return InvalidValue(d, "resolution", "must be at least 0.001 micrometres");
  }
  if (o.Thickness * 1000 < format::kMinStep_um) {
    return InvalidValue(d, "thickness", "must be at least 0.000001 mm");
  }
  return std::nullopt;
}

Problem CheckFrameSize(const CliOptions& o, const Declared& d) {
  if (o.Width < 1) return InvalidValue(d, "width", "must be at least 1");
  if (o.Height < 1) return InvalidValue(d, "height", "must be at least 1");
  // A frame is held as 4 bytes per pixel; one larger than 1 GiB cannot be a
  // printer's screen. (However many workers run, the frames in flight are
  // bounded by the memory budget, --memory-mb.)
  constexpr int64_t kMaxPixels = (int64_t{1} << 30) / 4;
  if (o.Height > kMaxPixels / o.Width) {
    const CLI::Option* width = d.byLong.at("width");
    const CLI::Option* height = d.byLong.at("height");
    return "invalid frame size " + Typed(width, d.args) + " \"" + Written(width) + "\" x " +
           Typed(height, d.args) + " \"" + Written(height) +
           "\" (a frame may hold at most 1 GiB of RGBA pixels)";
  }
  return std::nullopt;
}

// The colour, the kinds of hatching, dimming and export, the dimming amount
// and the hatching caps.
Problem CheckColourAndModes(const CliOptions& o, const Declared& d) {
  for (const char* name : {"red", "green", "blue"}) {
    const int64_t v = name[0] == 'r' ? o.Red : name[0] == 'g' ? o.Green : o.Blue;
    if (v < 0 || v > 255) return InvalidValue(d, name, "must be between 0 and 255");
  }
  if (o.Hatching < 0 || o.Hatching > 2) return InvalidValue(d, "hatching", "must be 0, 1 or 2");
  if (o.Dimming < 0 || o.Dimming > 2) return InvalidValue(d, "dimming", "must be 0, 1 or 2");
  // Any other export value would slice and write nothing at all.
  if (o.Export != 0 && o.Export != 1) return InvalidValue(d, "export", "must be 0 or 1");
  if (!(o.Amount >= 0 && o.Amount <= 100)) {
    return InvalidValue(d, "amount", "must be a percentage from 0 to 100");
  }
  // Caps count layers of a frame stack kept in memory by the hatching.
  for (const auto& [v, name] : {std::pair{o.HatchingTopCap, "hatching-top-cap"},
                                std::pair{o.HatchingBottomCap, "hatching-bottom-cap"}}) {
    if (v > 255) return InvalidValue(d, name, "must be at most 255");
  }
  return std::nullopt;
}

// Counts of pixels and layers: none below 0, and honeycomb lines at least a
// pixel wide.
Problem CheckCounts(const CliOptions& o, const Declared& d) {
  const std::pair<int64_t, const char*> counts[] = {
      {o.Wall, "wall"},
      {o.DimSkip, "dimskip"},
      {o.HatchingGap, "hatching-gap"},
      {o.HatchingWall, "hatching-wall"},
      {o.HatchingOuterWall, "hatching-outer-wall"},
      {o.HatchingTopCap, "hatching-top-cap"},
      {o.HatchingBottomCap, "hatching-bottom-cap"},
  };
  for (const auto& [v, name] : counts) {
    if (v < 0) return InvalidValue(d, name, "must be 0 or more");
  }
  // Honeycomb lines of no width would leave the part as hollow as -ht 2
  // does, without a word.
  if (o.Hatching == 1 && o.HatchingWall == 0) {
    return InvalidValue(d, "hatching-wall",
                        "honeycomb infill needs lines at least 1 pixel wide; use --hatching 2 "
                        "to hollow the part");
  }
  return std::nullopt;
}

// The scale factors and the turns of a mesh.
Problem CheckPlacement(const CliOptions& o, const Declared& d) {
  double scale[3];
  if (!ParseScale(o.Scale, scale)) {
    return InvalidValue(d, "scale",
                        "must be one factor or three separated by commas (X,Y,Z), each a finite "
                        "number greater than 0");
  }
  for (const auto& [v, name] : {std::pair{o.RotateX, "rotate-x"}, std::pair{o.RotateY, "rotate-y"},
                                std::pair{o.RotateZ, "rotate-z"}}) {
    if (!std::isfinite(v)) return InvalidValue(d, name, "must be a finite number of degrees");
  }
  return std::nullopt;
}

Problem CheckMemory(const CliOptions& o, const Declared& d) {
  if (o.WasGiven("memory-mb") && o.MemoryMB < 1) {
    return InvalidValue(d, "memory-mb", "must be at least 1");
  }
  return std::nullopt;
}

// Every file option given names a file, and none of the outputs lies in the
// frame folder, which the run removes.
Problem CheckFileNames(const CliOptions& o, const Declared& d) {
  if (o.Output.empty()) return InvalidValue(d, "output", "must name a file");
  for (const char* name : {"printer", "profile", "plate", "report", "html"}) {
    if (o.WasGiven(name) && Written(d.byLong.at(name)).empty()) {
      return InvalidValue(d, name, "must name a file");
    }
  }
  const std::string removed = std::string("must not lie inside the \"") + kFrameFolder +
                              "\" folder, which is removed when the run ends";
  if (InsideFrameFolder(o.Html)) return InvalidValue(d, "html", removed);
  if (InsideFrameFolder(o.Report)) return InvalidValue(d, "report", removed);
  if (InsideFrameFolder(o.Output) || InsideFrameFolder(ArchiveName(o.Output))) {
    return InvalidValue(d, "output", removed);
  }
  return std::nullopt;
}

// What the run writes never replaces its input, under any name that leads
// to the same file (a link, another spelling of the path), and a place the
// output cannot be written is found now, not after the last layer.
Problem CheckOutputsSpareTheInput(const CliOptions& o, const Declared& d) {
  if (o.File.empty()) return std::nullopt;
  const std::string written = o.Export == 1 ? o.Output : ArchiveName(o.Output);
  const std::string replaces = " is the input file " + o.File + " itself; it would be replaced";
  if (o.Repair) {
    if (SameFile(o.File, o.File + ".repaired.stl")) {
      return "the repaired mesh " + o.File + ".repaired.stl" + replaces;
    }
    return std::nullopt;
  }
  if (SameFile(o.File, written)) return InvalidValue(d, "output", written + replaces);
  if (!o.Report.empty() && SameFile(o.File, o.Report)) {
    return InvalidValue(d, "report", o.Report + replaces);
  }
  if (auto err = CheckCanCreate(written)) return InvalidValue(d, "output", err.message());
  if (!o.Report.empty()) {
    if (auto err = CheckCanCreate(o.Report)) return InvalidValue(d, "report", err.message());
  }
  if (!o.Html.empty() && SameFile(o.File, o.Html)) {
    return InvalidValue(d, "html", o.Html + replaces);
  }
  if (!o.Html.empty()) {
    if (auto err = CheckCanCreate(o.Html)) return InvalidValue(d, "html", err.message());
  }
  return std::nullopt;
}

// The values the job cannot work with. They are refused here, before
// anything is created, rather than producing empty or garbled frames; the
// first problem found is the one reported.
Problem Check(const CliOptions& o, const Declared& d) {
  for (const auto check : {CheckSteps, CheckFrameSize, CheckColourAndModes, CheckCounts,
                           CheckPlacement, CheckMemory, CheckFileNames,
                           CheckOutputsSpareTheInput}) {
    if (auto problem = check(o, d)) return problem;
  }
  return std::nullopt;
}

}  // namespace

bool ParseScale(const std::string& text, double out[3]) {
  std::vector<std::string> parts{""};
  for (char c : text) {
    if (c == ',') {
      parts.emplace_back();
    } else {
      parts.back() += c;
    }
  }
  if (parts.size() != 1 && parts.size() != 3) return false;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    double v = 0;
    const auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), v);
    if (p.empty() || ec != std::errc() || end != p.data() + p.size()) return false;
    if (!std::isfinite(v) || v <= 0) return false;
    out[i] = v;
  }
  if (parts.size() == 1) out[1] = out[2] = out[0];
  return true;
}

ParseOutcome ParseArgs(const std::vector<std::string>& args) {
  ParseOutcome out;
  CLI::App app{kDescription, kAppName};
  Declared declared;
  declared.args = args;
  Declare(app, out.Options, declared);

  // CLI11 takes the words in reverse order.
  std::vector<std::string> words = NormalizeDashes(args);
  std::reverse(words.begin(), words.end());
  try {
    app.parse(words);
  } catch (const CLI::CallForHelp&) {
    out.What = ParseOutcome::Kind::kHelp;
    out.Text = app.help();
    return out;
  } catch (const CLI::CallForVersion& v) {
    out.What = ParseOutcome::Kind::kVersion;
    out.Text = std::string(v.what()) + "\n";
    return out;
  } catch (const CLI::ExtrasError& e) {
    out.What = ParseOutcome::Kind::kUsageError;
    out.Text = NotExpected(e, declared);
    return out;
  } catch (const CLI::ParseError& e) {
    out.What = ParseOutcome::Kind::kUsageError;
    out.Text = AsTyped(e.what(), declared);
    return out;
  }
  for (const auto& [name, opt] : declared.byLong) {
    if (opt->count() > 0) out.Options.Given.insert(name);
  }
  if (auto err = Check(out.Options, declared)) {
    out.What = ParseOutcome::Kind::kUsageError;
    out.Text = *err;
  }
  return out;
}

std::string HelpPage() {
  CLI::App app{kDescription, kAppName};
  CliOptions o;
  Declared d;
  Declare(app, o, d);
  return app.help();
}

}  // namespace zorv::zorvslicer
