#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace zorv::zorvslicer {

inline constexpr const char* kAppName = "zorvslicer";
inline constexpr const char* kVersion = "4.0.0";
inline constexpr const char* kDescription = "zorvane STL/OBJ/SLC/SVG Slicer";

// The values of the command line as given (before they become a job).
struct CliOptions {
  std::string File;
  double Resolution = 25;  // micrometres per pixel
  int64_t Width = 3840;
  int64_t Height = 2160;
  bool SkipCenter = false;
  bool Repair = false;
  bool ZeroPadding = false;
  std::string Output = "frames.zip";
  int64_t Dimming = 0;
  double Amount = 0;  // dimming amount in percent
  int64_t Wall = 0;
  int64_t DimSkip = 0;
  double Thickness = 0.1;  // millimetres
  double Export = 0;
  int64_t AntiAlias = 1;
  int64_t Red = 255;
  int64_t Green = 255;
  int64_t Blue = 255;
  int64_t Hatching = 0;
  int64_t HatchingGap = 0;
  int64_t HatchingWall = 0;
  int64_t HatchingOuterWall = 0;
  int64_t HatchingTopCap = 0;
  int64_t HatchingBottomCap = 0;
  // Job records (JSON files) and the report of the finished job.
  std::string Printer;
  std::string Profile;
  std::string Plate;
  std::string Report;
  std::string Html;  // the layer viewer page of the finished job
  // Memory for the frames in flight, in MiB; 0 when not given (the frame
  // size decides).
  int64_t MemoryMB = 0;
  // Placement of a mesh: one factor or three ("X,Y,Z"), and turns in
  // degrees about X, Y and Z, applied in that order.
  std::string Scale = "1";
  double RotateX = 0;
  double RotateY = 0;
  double RotateZ = 0;
  // Long names of the options given on the command line: their values win
  // over every record.
  std::set<std::string> Given;

  bool WasGiven(const std::string& longName) const { return Given.contains(longName); }
};

// What parsing decided.
struct ParseOutcome {
  enum class Kind {
    kRun,         // options are valid; run the action
    kHelp,        // the help option was given: Text is the help page
    kVersion,     // the version option was given: Text is the version line
    kUsageError,  // Text is a one-line error naming the option and the value
  };
  Kind What = Kind::kRun;
  CliOptions Options;
  std::string Text;
};

// The factors of a --scale value: one number for all three axes or three
// separated by commas ("2" or "1,1,0.5"). False when the text is neither,
// or a factor is not a finite number greater than 0.
bool ParseScale(const std::string& text, double out[3]);

// Parses the words after the program name. Unknown options, values that
// cannot be read and values the job cannot work with are usage errors.
ParseOutcome ParseArgs(const std::vector<std::string>& args);

// The generated help page.
std::string HelpPage();

}  // namespace zorv::zorvslicer
