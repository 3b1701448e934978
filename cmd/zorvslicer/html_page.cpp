#include "zorvslicer/html_page.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <functional>
#include <unordered_map>

#include "base/file.h"
#include "slicer/renderer/thumb/picture.h"
#include "slicer/renderer/thumb/thumb_maker.h"

namespace zorv::zorvslicer {
namespace {

std::string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Text as it may stand in HTML, inside an element or a quoted attribute.
std::string Escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Appends the base64 text of bytes to out.
void AppendBase64(std::string& out, const std::string& bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const size_t at = out.size();
  out.resize(at + (bytes.size() + 2) / 3 * 4, '=');
  char* to = out.data() + at;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3, to += 4) {
    const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 |
                       uint8_t(bytes[i + 2]);
    to[0] = kDigits[v >> 18];
    to[1] = kDigits[(v >> 12) & 63];
    to[2] = kDigits[(v >> 6) & 63];
    to[3] = kDigits[v & 63];
  }
  if (i < bytes.size()) {  // the padding '=' is there already
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    to[0] = kDigits[v >> 18];
    to[1] = kDigits[(v >> 12) & 63];
    if (i + 1 < bytes.size()) to[2] = kDigits[(v >> 6) & 63];
  }
}

std::string Base64(const std::string& bytes) {
  std::string out;
  AppendBase64(out, bytes);
  return out;
}

// "3, 7, 12" (the first `shown`, then how many more).
std::string NumberList(const std::vector<int64_t>& v, size_t shown) {
  std::string out;
  for (size_t i = 0; i < v.size() && i < shown; ++i) {
    if (i) out += ", ";
    out += std::to_string(v[i]);
  }
  if (v.size() > shown) out += " and " + std::to_string(v.size() - shown) + " more";
  return out;
}

std::vector<int64_t> Distinct(std::vector<int64_t> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// The per-layer facts the plot and the browser show; entry i for layer i+1.
struct LayerRows {
  std::vector<double> Top_mm;       // height of the layer's top above the plate
  std::vector<double> Thick_um;     // its own thickness
  std::vector<double> Area_mm2;     // what its frame cures (or its contours enclose)
  bool Varies = false;              // thicknesses differ between layers
};

LayerRows RowsOf(const format::Options& o, int64_t n) {
  LayerRows r;
  const size_t count = static_cast<size_t>(std::max<int64_t>(n, 0));
  r.Top_mm.resize(count);
  r.Thick_um.resize(count);
  r.Area_mm2.assign(count, 0);
  double top = 0;
  for (size_t i = 0; i < count; ++i) {
    double h_mm = o.Thickness / 1000;
    if (o.Area && i < o.Area->Height_mm.size() && o.Area->Height_mm[i] > 0) {
      h_mm = o.Area->Height_mm[i];
    } else if (i < o.DynamicThickness.size()) {
      h_mm = o.DynamicThickness[i] - (i > 0 ? o.DynamicThickness[i - 1] : 0.0f);
    }
    top += h_mm;
    r.Top_mm[i] = top;
    r.Thick_um[i] = h_mm * 1000;
    if (i > 0 && std::fabs(r.Thick_um[i] - r.Thick_um[0]) > 1e-3) r.Varies = true;
    if (o.Area && i < o.Area->Cured_mm2.size() && o.Area->Cured_mm2[i] >= 0) {
      r.Area_mm2[i] = o.Area->Cured_mm2[i];
    } else if (o.Area && i < o.Area->Layers.size()) {
      r.Area_mm2[i] = o.Area->Layers[i].TotalSolidArea;
    }
  }
  return r;
}

// The layers' pictures within the rectangle every layer's part lies in (the
// box, in picture pixels); layers with the same picture at the same place
// share one.
struct Pictures {
  int64_t Width = 0, Height = 0;     // the box
  std::vector<std::string> Png;      // distinct pictures
  // Per picture: where it lies in the box, {x, y, width, height}.
  std::vector<std::array<int64_t, 4>> Place;
  std::vector<int> Of;               // per layer: index into Png, -1 for none
  int64_t Bytes = 0;                 // of every picture
  // Adds layer i's picture at its place; false once past budget bytes.
  bool Add(size_t i, std::string png, const std::array<int64_t, 4>& place, int64_t budget);
 private:
  std::unordered_multimap<size_t, int> seen_;  // pictures by their bytes' hash
};

bool Pictures::Add(size_t i, std::string png, const std::array<int64_t, 4>& place, int64_t budget) {
  const size_t hash = std::hash<std::string>{}(png);
  for (auto [at, end] = seen_.equal_range(hash); at != end; ++at) {
    const auto k = static_cast<size_t>(at->second);
    if (Place[k] == place && Png[k] == png) {
      Of[i] = at->second;
      return true;
    }
  }
  const int k = static_cast<int>(Png.size());
  seen_.emplace(hash, k);
  Bytes += static_cast<int64_t>(png.size());
  Png.push_back(std::move(png));
  Place.push_back(place);
  Of[i] = k;
  return Bytes <= budget;
}

// The thumbnails' square and the rectangle of squares all of them lie in.
struct ThumbBox {
  int64_t Step = 0;  // 0: every frame was blank
  int64_t X0 = 0, Y0 = 0, X1 = 1, Y1 = 1;
};

ThumbBox BoxOf(const std::vector<area::Thumb>& thumbs) {
  ThumbBox b;
  int64_t x0 = INT64_MAX, y0 = INT64_MAX, x1 = INT64_MIN, y1 = INT64_MIN;
  for (const area::Thumb& t : thumbs) {
    if (!t.Made || t.Width <= 0 || t.Height <= 0) continue;
    if (b.Step == 0) b.Step = t.Step;
    if (t.Step != b.Step) continue;
    x0 = std::min(x0, t.X0);
    y0 = std::min(y0, t.Y0);
    x1 = std::max(x1, t.X0 + t.Width);
    y1 = std::max(y1, t.Y0 + t.Height);
  }
  // Every frame blank: one blank square stands for all.
  if (b.Step != 0) b = {b.Step, x0, y0, x1, y1};
  return b;
}

// Whether a thumbnail is of the job's square (a blank frame's is of any).
bool Fits(const area::Thumb& t, const ThumbBox& b) {
  return t.Made && (t.Width <= 0 || t.Step == b.Step);
}

// The pictures the layer workers made of their thumbnails, each placed by
// its own offset in the box; none (Png empty) when a layer lacks its picture
// or they pass budget bytes.
Pictures MadePictures(const format::Options& o, int64_t n, int64_t budget) {
  Pictures p;
  p.Of.assign(static_cast<size_t>(std::max<int64_t>(n, 0)), -1);
  const auto& thumbs = o.Area->Thumbs;
  const ThumbBox b = BoxOf(thumbs);
  p.Width = b.X1 - b.X0;
  p.Height = b.Y1 - b.Y0;
  for (size_t i = 0; i < thumbs.size() && i < p.Of.size(); ++i) {
    const area::Thumb& t = thumbs[i];
    if (!Fits(t, b)) continue;
    const std::array<int64_t, 4> place =
        t.Width > 0 ? std::array{t.X0 - b.X0, t.Y0 - b.Y0, t.Width, t.Height} : std::array<int64_t, 4>{0, 0, 1, 1};
    if (t.Png.empty() || !p.Add(i, t.Png, place, budget)) return Pictures{};
  }
  return p;
}

// Each picture of the whole box at 1/shrink of its thumbnail's size (means
// of shrink x shrink squares); stops once the pictures take more than
// budget bytes.
Pictures BoxPictures(const format::Options& o, int64_t n, int64_t shrink, int64_t budget) {
  Pictures p;
  p.Of.assign(static_cast<size_t>(std::max<int64_t>(n, 0)), -1);
  const auto& thumbs = o.Area->Thumbs;
  const ThumbBox b = BoxOf(thumbs);
  const int64_t cropW = b.X1 - b.X0, cropH = b.Y1 - b.Y0;
  p.Width = (cropW + shrink - 1) / shrink;
  p.Height = (cropH + shrink - 1) / shrink;
  std::vector<uint8_t> canvas, small;
  for (size_t i = 0; i < thumbs.size() && i < p.Of.size(); ++i) {
    const area::Thumb& t = thumbs[i];
    if (!Fits(t, b)) continue;
    const std::vector<uint8_t> grey = thumb::GreyOf(t);
    if (grey.size() != static_cast<size_t>(t.Width * t.Height)) continue;
    canvas.assign(static_cast<size_t>(cropW * cropH), 0);
    for (int64_t y = 0; y < t.Height; ++y) {
      std::copy_n(grey.begin() + y * t.Width, t.Width,
                  canvas.begin() + (t.Y0 - b.Y0 + y) * cropW + (t.X0 - b.X0));
    }
    if (shrink > 1) {
      small.assign(static_cast<size_t>(p.Width * p.Height), 0);
      for (int64_t y = 0; y < p.Height; ++y) {
        for (int64_t x = 0; x < p.Width; ++x) {
          uint32_t sum = 0;
          for (int64_t yy = y * shrink; yy < std::min(cropH, (y + 1) * shrink); ++yy) {
            for (int64_t xx = x * shrink; xx < std::min(cropW, (x + 1) * shrink); ++xx) {
              sum += canvas[static_cast<size_t>(yy * cropW + xx)];
            }
          }
          small[static_cast<size_t>(y * p.Width + x)] = static_cast<uint8_t>(sum / (shrink * shrink));
        }
      }
      canvas.swap(small);
    }
    std::string png = thumb::GreyPng(canvas, p.Width, p.Height);
    if (png.empty()) continue;
    if (!p.Add(i, std::move(png), {0, 0, p.Width, p.Height}, budget)) return p;
  }
  return p;
}

// The pictures of every layer within thumb::kPictureBudget bytes: those the
// workers made when they fit; else pictures of the whole box, as large as
// the thumbnails when they fit, else halved until they do. This bounds the
// page whatever the part: a layer of noise compresses to nothing, and a page
// of many megabytes is slow to open.
Pictures PicturesWithinBudget(const format::Options& o, int64_t n) {
  Pictures p;
  p.Of.assign(static_cast<size_t>(std::max<int64_t>(n, 0)), -1);
  if (!o.Area || o.Area->Thumbs.empty()) return p;
  p = MadePictures(o, n, thumb::kPictureBudget);
  if (!p.Png.empty()) return p;
  for (int64_t shrink = 1;; shrink *= 2) {
    p = BoxPictures(o, n, shrink, thumb::kPictureBudget);
    if (p.Bytes <= thumb::kPictureBudget || (p.Width <= 1 && p.Height <= 1)) break;
  }
  return p;
}

// The plot: each layer's cured area against its height, one point per
// layer; overhang starts and faulty layers marked; the thicknesses as a line
// against the right-hand scale when they vary.
std::string Plot(const LayerRows& rows, const std::vector<int64_t>& overhangs,
                 const std::vector<int64_t>& faulty) {
  constexpr double kW = 900, kH = 300, kLeft = 60, kRight = 60, kTop = 15, kBottom = 40;
  const size_t n = rows.Top_mm.size();
  const double zMax = n ? std::max(rows.Top_mm.back(), 1e-6) : 1;
  double aMax = 0;
  for (double a : rows.Area_mm2) aMax = std::max(aMax, a);
  if (aMax <= 0) aMax = 1;
  double tMax = 0;
  for (double t : rows.Thick_um) tMax = std::max(tMax, t);
  if (tMax <= 0) tMax = 1;
  auto X = [&](double z) { return kLeft + z / zMax * (kW - kLeft - kRight); };
  auto Y = [&](double a) { return kH - kBottom - a / aMax * (kH - kTop - kBottom); };
  auto YT = [&](double t) { return kH - kBottom - t / tMax * (kH - kTop - kBottom); };
  std::vector<char> isOverhang(n, 0), isFaulty(n, 0);
  for (int64_t l : overhangs) {
    if (l >= 1 && size_t(l) <= n) isOverhang[size_t(l - 1)] = 1;
  }
  for (int64_t l : faulty) {
    if (l >= 1 && size_t(l) <= n) isFaulty[size_t(l - 1)] = 1;
  }

  std::string s = "<svg id=\"plot\" viewBox=\"0 0 " + Fixed(kW, 0) + " " + Fixed(kH, 0) +
                  "\" role=\"img\" aria-label=\"cured area of each layer against its height\">\n";
  // Axes with their ends labelled.
  s += "<g class=\"axis\"><line x1=\"" + Fixed(kLeft, 0) + "\" y1=\"" + Fixed(kH - kBottom, 0) +
       "\" x2=\"" + Fixed(kW - kRight, 0) + "\" y2=\"" + Fixed(kH - kBottom, 0) + "\"/>";
  s += "<line x1=\"" + Fixed(kLeft, 0) + "\" y1=\"" + Fixed(kTop, 0) + "\" x2=\"" + Fixed(kLeft, 0) +
       "\" y2=\"" + Fixed(kH - kBottom, 0) + "\"/>";
  s += "<text x=\"" + Fixed(kLeft, 0) + "\" y=\"" + Fixed(kH - kBottom + 16, 0) + "\">0</text>";
  s += "<text x=\"" + Fixed(kW - kRight, 0) + "\" y=\"" + Fixed(kH - kBottom + 16, 0) +
       "\" text-anchor=\"end\">" + Fixed(zMax, 2) + " mm</text>";
  s += "<text x=\"" + Fixed((kW - kRight + kLeft) / 2, 0) + "\" y=\"" + Fixed(kH - 6, 0) +
       "\" text-anchor=\"middle\">height</text>";
  s += "<text x=\"" + Fixed(kLeft - 6, 0) + "\" y=\"" + Fixed(kTop + 10, 0) + "\" text-anchor=\"end\">" +
       Fixed(aMax, aMax >= 100 ? 0 : 1) + "</text>";
  s += "<text x=\"" + Fixed(kLeft - 6, 0) + "\" y=\"" + Fixed(kH - kBottom, 0) +
       "\" text-anchor=\"end\">0</text>";
  s += "<text x=\"12\" y=\"" + Fixed((kH - kBottom + kTop) / 2, 0) + "\" transform=\"rotate(-90 12 " +
       Fixed((kH - kBottom + kTop) / 2, 0) + ")\" text-anchor=\"middle\">area mm\u00b2</text>";
  if (rows.Varies) {
    s += "<text class=\"thick\" x=\"" + Fixed(kW - kRight + 6, 0) + "\" y=\"" + Fixed(kTop + 10, 0) +
         "\">" + Fixed(tMax, 0) + " \u00b5m</text>";
  }
  s += "</g>\n";
  if (rows.Varies) {
    s += "<polyline id=\"thickness\" class=\"thick\" points=\"";
    for (size_t i = 0; i < n; ++i) {
      s += Fixed(X(rows.Top_mm[i]), 1) + "," + Fixed(YT(rows.Thick_um[i]), 1) + " ";
    }
    s += "\"/>\n";
  }
  s += "<line id=\"cursor\" x1=\"0\" x2=\"0\" y1=\"" + Fixed(kTop, 0) + "\" y2=\"" +
       Fixed(kH - kBottom, 0) + "\"/>\n<g id=\"points\">\n";
  for (size_t i = 0; i < n; ++i) {
    std::string cls = "pt";
    if (isOverhang[i]) cls += " overhang";
    if (isFaulty[i]) cls += " faulty";
    s += "<circle class=\"" + cls + "\" data-layer=\"" + std::to_string(i + 1) + "\" cx=\"" +
         Fixed(X(rows.Top_mm[i]), 1) + "\" cy=\"" + Fixed(Y(rows.Area_mm2[i]), 1) + "\" r=\"" +
         (isOverhang[i] || isFaulty[i] ? "3.5" : "1.8") + "\"/>\n";
  }
  s += "</g>\n</svg>\n";
  return s;
}

constexpr const char* kStyle = R"(
body { font: 14px/1.4 system-ui, sans-serif; margin: 1.5em; color: #222; background: #fafafa; }
h1 { font-size: 1.3em; margin: 0 0 .6em; }
.failed { background: #fde2e2; border: 1px solid #c33; padding: .5em .8em; }
.top { display: flex; gap: 2em; flex-wrap: wrap; align-items: flex-start; }
table.summary td { padding: .1em .8em .1em 0; vertical-align: top; }
table.summary td:first-child { color: #666; }
.views { display: flex; gap: 1.5em; flex-wrap: wrap; align-items: flex-start; }
.views > section { flex: 1 1 520px; min-width: 0; }
.views > section.browser { flex: 0 1 400px; }
#plot { width: 100%; max-width: 900px; height: auto; background: #fff; border: 1px solid #ddd; cursor: crosshair; }
#plot .axis line { stroke: #888; }
#plot text { font-size: 11px; fill: #555; }
#plot .pt { fill: #3a6ea5; }
#plot .overhang { fill: #d9480f; }
#plot .faulty { fill: #c00; stroke: #000; stroke-width: 1; }
#plot .thick { fill: none; stroke: #2b8a3e; stroke-width: 1; }
#plot text.thick { fill: #2b8a3e; stroke: none; }
#cursor { stroke: #000; stroke-dasharray: 3 3; }
.legend span { margin-right: 1.2em; }
.dot { display: inline-block; width: .7em; height: .7em; border-radius: 50%; margin-right: .3em; }
.controls { display: flex; gap: 1em; align-items: center; }
#slider { flex: 1; }
#layer { width: 6em; }
#stage { position: relative; margin-top: .5em; width: 100%; background: #000; border: 1px solid #444;
         overflow: hidden; }
#frame { position: absolute; display: block; }
#info { font-variant-numeric: tabular-nums; }
)";

constexpr const char* kScript = R"(
(function () {
  'use strict';
  var d = JSON.parse(document.getElementById('layer-data').textContent);
  var slider = document.getElementById('slider');
  var box = document.getElementById('layer');
  var frame = document.getElementById('frame');
  var info = document.getElementById('info');
  var cursor = document.getElementById('cursor');
  var plot = document.getElementById('plot');
  var current = 0;
  function show(k) {
    if (!d.layers) return;
    k = Math.max(1, Math.min(d.layers, Math.round(k) || 1));
    current = k;
    slider.value = k;
    box.value = k;
    var t = d.picture[k - 1];
    if (t >= 0) {
      // Each picture covers its own part of the box the layers share.
      var at = d.place[t];
      frame.style.left = 100 * at[0] / d.box[0] + '%';
      frame.style.top = 100 * at[1] / d.box[1] + '%';
      frame.style.width = 100 * at[2] / d.box[0] + '%';
      frame.style.height = 100 * at[3] / d.box[1] + '%';
      frame.src = 'data:image/png;base64,' + d.pictures[t];
      frame.alt = 'frame of layer ' + k;
    } else {
      frame.removeAttribute('src');
      frame.alt = 'no frame of layer ' + k;
    }
    frame.dataset.layer = k;
    var text = 'Layer ' + k + ' of ' + d.layers + ', height ' + d.top_mm[k - 1].toFixed(3) +
        ' mm, area ' + d.area_mm2[k - 1].toFixed(2) + ' mm\u00b2';
    if (d.thick_um) text += ', ' + d.thick_um[k - 1].toFixed(1) + ' \u00b5m thick';
    if (d.overhangs.indexOf(k) >= 0) text += ', starts an overhang';
    if (d.faulty.indexOf(k) >= 0) text += ', faulty';
    info.textContent = text;
    var p = plot.querySelector('[data-layer="' + k + '"]');
    if (p) { cursor.setAttribute('x1', p.getAttribute('cx')); cursor.setAttribute('x2', p.getAttribute('cx')); }
  }
  window.showLayer = show;
  slider.addEventListener('input', function () { show(+slider.value); });
  box.addEventListener('change', function () { show(+box.value); });
  document.addEventListener('keydown', function (e) {
    if (e.target === box || e.target === slider) return;
    var step = { ArrowRight: 1, ArrowUp: 1, ArrowLeft: -1, ArrowDown: -1, PageUp: 10, PageDown: -10 }[e.key];
    if (step) { show(current + step); e.preventDefault(); }
    else if (e.key === 'Home') show(1);
    else if (e.key === 'End') show(d.layers);
  });
  plot.addEventListener('click', function (e) {
    var hit = e.target.closest && e.target.closest('[data-layer]');
    if (hit) { show(+hit.getAttribute('data-layer')); return; }
    // Elsewhere on the plot: the layer nearest in height.
    var m = plot.getScreenCTM();
    if (!m) return;
    var x = (e.clientX - m.e) / m.a, best = 0, bestD = Infinity;
    var pts = plot.querySelectorAll('[data-layer]');
    for (var i = 0; i < pts.length; i++) {
      var dx = Math.abs(+pts[i].getAttribute('cx') - x);
      if (dx < bestD) { bestD = dx; best = i + 1; }
    }
    if (best) show(best);
  });
  // "page.html#layer=120" opens at that layer.
  var asked = /layer=(\d+)/.exec(location.hash);
  show(asked ? +asked[1] : 1);
})();
)";

// The summary's rows: what each says, and its value.
std::vector<std::pair<std::string, std::string>> SummaryRows(const format::Options& o, const JobSummary& s,
                                                             const LayerRows& rows,
                                                             const std::vector<int64_t>& overhangs,
                                                             const std::vector<int64_t>& faulty) {
  const int64_t n = std::max<int64_t>(s.Layers, 0);
  std::vector<std::pair<std::string, std::string>> table;
  if (s.Measured) {
    table.emplace_back("Part size", Fixed(s.SizeMM[0], 2) + " \u00d7 " + Fixed(s.SizeMM[1], 2) +
                                        " \u00d7 " + Fixed(s.SizeMM[2], 2) + " mm (as placed)");
  }
  std::string layers = std::to_string(n);
  if (n > 0) {
    const auto [lo, hi] = std::minmax_element(rows.Thick_um.begin(), rows.Thick_um.end());
    auto um = [](double v) {
      v = std::round(v * 10) / 10;  // float heights differ in the last bits
      return Fixed(v, v == std::round(v) ? 0 : 1);
    };
    layers += " of " + um(*lo) + (rows.Varies ? "\u2013" + um(*hi) : std::string()) + " \u00b5m";
  }
  table.emplace_back("Layers", layers);
  table.emplace_back("Resin volume", Fixed(s.VolumeMl, 2) + " ml");
  if (s.PrintSeconds >= 0) table.emplace_back("Print time", DurationText(s.PrintSeconds) + " (estimate)");
  if (s.ResinCost >= 0) table.emplace_back("Resin cost", Fixed(s.ResinCost, 2));
  table.emplace_back("Overhang layers", overhangs.empty() ? "none"
                                                          : std::to_string(overhangs.size()) + ": " +
                                                                NumberList(overhangs, 200));
  if (o.OverhangLayersIncomplete) table.back().second += " (the list may be incomplete)";
  table.emplace_back("Faulty layers",
                     faulty.empty() ? "none" : std::to_string(faulty.size()) + ": " + NumberList(faulty, 200));
  table.emplace_back("Frame", std::to_string(o.PWidth) + " \u00d7 " + std::to_string(o.PHeight) +
                                  " px, pixel " + Fixed(o.XRes, 1) + " \u00d7 " + Fixed(o.YRes, 1) + " \u00b5m");
  table.emplace_back("Slicing time", Fixed(s.Seconds, 1) + " s");
  return table;
}

// The page's data for its script, as JSON in a script element of its own:
// the layers' heights, areas and thicknesses, the marked layers, and the
// pictures with where each stands.
void AppendLayerData(std::string& h, int64_t n, const LayerRows& rows, const std::vector<int64_t>& overhangs,
                     const std::vector<int64_t>& faulty, const Pictures& pictures) {
  nlohmann::json data;
  data["layers"] = n;
  // Four decimals say all a person reads, in fewer bytes.
  auto rounded = [](std::vector<double> v) {
    for (double& x : v) x = std::round(x * 1e4) / 1e4;
    return v;
  };
  data["top_mm"] = rounded(rows.Top_mm);
  data["area_mm2"] = rounded(rows.Area_mm2);
  if (rows.Varies) data["thick_um"] = rounded(rows.Thick_um);
  data["overhangs"] = overhangs;
  data["faulty"] = faulty;
  data["picture"] = pictures.Of;
  data["box"] = {pictures.Width, pictures.Height};
  data["place"] = pictures.Place;
  std::string json = data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // "</" would end the script element early.
  for (size_t at = json.find("</"); at != std::string::npos; at = json.find("</", at + 3)) {
    json.replace(at, 2, "<\\/");
  }
  // The pictures, the bulk of the page, go straight into it as base64 text
  // (which holds no quote or "<"), not through copies in the JSON object.
  json.pop_back();  // its closing brace
  size_t pictureBytes = 0;
  for (const std::string& p : pictures.Png) pictureBytes += (p.size() + 2) / 3 * 4 + 3;
  h.reserve(h.size() + json.size() + pictureBytes + std::char_traits<char>::length(kScript) + 200);
  h += "<script type=\"application/json\" id=\"layer-data\">";
  h += json;
  h += ",\"pictures\":[";
  for (size_t i = 0; i < pictures.Png.size(); ++i) {
    h += i ? ",\"" : "\"";
    AppendBase64(h, pictures.Png[i]);
    h += '"';
  }
  h += "]}</script>\n";
}

}  // namespace

std::string LayerPage(const format::Options& o, const PageFacts& facts) {
  const JobSummary& s = facts.Summary;
  const int64_t n = std::max<int64_t>(s.Layers, 0);
  const LayerRows rows = RowsOf(o, n);
  const std::vector<int64_t> overhangs = Distinct(s.Overhangs);
  const std::vector<int64_t> faulty = Distinct(o.FaultyLayers);
  const Pictures pictures = PicturesWithinBudget(o, n);

  std::string h = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  h += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  // Nothing may come from elsewhere: no network, no script or font.
  h += "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
       "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">\n";
  h += "<title>" + Escape(facts.Input) + " \u2014 layers</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
  h += "<h1>" + Escape(facts.Input) + "</h1>\n";
  if (facts.Failed) {
    h += "<p class=\"failed\" id=\"outcome\">The job failed" +
         (facts.Outcome.empty() ? std::string(".") : ": " + Escape(facts.Outcome)) +
         " What it made before is shown below.</p>\n";
  }

  const auto table = SummaryRows(o, s, rows, overhangs, faulty);

  h += "<div class=\"top\">\n<table class=\"summary\" id=\"summary\">\n";
  for (const auto& [k, v] : table) h += "<tr><td>" + Escape(k) + "</td><td>" + Escape(v) + "</td></tr>\n";
  h += "</table>\n";
  if (!facts.PreviewPng.empty()) {
    h += "<img id=\"preview\" alt=\"3D preview\" src=\"data:image/png;base64," + Base64(facts.PreviewPng) +
         "\">\n";
  }
  h += "</div>\n";

  h += "<div class=\"views\">\n<section>\n<h2>Cured area by height</h2>\n<p class=\"legend\"><span><i class=\"dot\" style=\"background:#3a6ea5\">"
       "</i>layer</span><span><i class=\"dot\" style=\"background:#d9480f\"></i>starts an overhang</span>"
       "<span><i class=\"dot\" style=\"background:#c00\"></i>faulty</span>";
  if (rows.Varies) h += "<span style=\"color:#2b8a3e\">\u2014 layer thickness</span>";
  h += " Click a point to see its layer.</p>\n";
  h += Plot(rows, overhangs, faulty);
  h += "</section>\n";

  h += "<section class=\"browser\">\n<h2>Layers</h2>\n<div class=\"controls\">\n";
  const std::string max = std::to_string(std::max<int64_t>(n, 1));
  h += "<input type=\"range\" id=\"slider\" min=\"1\" max=\"" + max + "\" value=\"1\" aria-label=\"layer\">\n";
  h += "<input type=\"number\" id=\"layer\" min=\"1\" max=\"" + max + "\" value=\"1\" aria-label=\"layer number\">\n";
  h += "</div>\n";
  // The box keeps the shape of the part's rectangle and at most 60 % of the
  // window's height.
  const int64_t boxW = std::max<int64_t>(pictures.Width, 1), boxH = std::max<int64_t>(pictures.Height, 1);
  h += "<div id=\"stage\" style=\"aspect-ratio: " + std::to_string(boxW) + " / " + std::to_string(boxH) +
       "; max-width: calc(60vh * " + Fixed(double(boxW) / double(boxH), 4) + ")\"><img id=\"frame\" alt=\"\"></div>\n"
       "<p id=\"info\"></p>\n</section>\n</div>\n";

  AppendLayerData(h, n, rows, overhangs, faulty, pictures);
  h += std::string("<script>") + kScript + "</script>\n</body>\n</html>\n";
  return h;
}

Error WriteLayerPage(const std::string& path, const format::Options& o, const PageFacts& facts) {
  return WriteFileDurable(path, LayerPage(o, facts));
}

}  // namespace zorv::zorvslicer
