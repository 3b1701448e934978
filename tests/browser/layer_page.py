#!/usr/bin/env python3
"""The layer viewer page in a real browser.

Slices a small part with an overhang into a page, opens the page in headless
Chromium (driven over its DevTools pipe, no network) and checks that it loads
without a console error, that moving the slider, pressing an arrow key and
clicking a point of the plot each show that layer's number and frame, and that
the plot has one point per layer and marks the overhang layers the report
lists. A screenshot is left for a person to look at.

usage: layer_page.py ZORVSLICER SCREENSHOT.png
Exits 77 (skipped) when no Chromium is installed.
"""

import base64
import fcntl
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

SKIP = 77


def box_facets(x0, y0, z0, x1, y1, z1):
    """The 12 facets of an axis-aligned box as ASCII STL facets."""
    v = [(x, y, z) for z in (z0, z1) for y in (y0, y1) for x in (x0, x1)]
    quads = [(0, 2, 3, 1), (4, 5, 7, 6), (0, 1, 5, 4), (2, 6, 7, 3), (0, 4, 6, 2), (1, 3, 7, 5)]
    out = []
    for a, b, c, d in quads:
        for tri in ((a, b, c), (a, c, d)):
            out.append("facet normal 0 0 0\nouter loop\n")
            for i in tri:
                out.append("vertex %g %g %g\n" % v[i])
            out.append("endloop\nendfacet\n")
    return "".join(out)


def png_grey_sum(data):
    """Sum of the first channel of a PNG (8-bit grey, RGB or RGBA; 4-bit grey)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, ihdr = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour = ihdr[0], ihdr[1], ihdr[2], ihdr[3]
    channels = {0: 1, 2: 3, 6: 4}[colour]
    bits = depth * channels
    stride = (width * bits + 7) // 8
    bpp = max(1, bits // 8)
    raw = zlib.decompress(idat)
    prev = bytearray(stride)
    total = 0
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        if depth == 4:
            for x in range(width):
                v = line[x // 2] >> (4 if x % 2 == 0 else 0) & 15
                total += v * 17
        else:
            total += sum(line[0::channels])
        prev = line
    return total


class Browser:
    """Headless Chromium over --remote-debugging-pipe (messages end in NUL)."""

    def __init__(self, chromium, profile):
        self.log = profile + ".log"
        # The child's ends above 4, so moving them to 3 and 4 never closes
        # one with the other (and below 10, which is all a shell redirects).
        to_child_r, self.to_child = os.pipe()
        self.from_child, from_child_w = os.pipe()
        to_child_r = self._high(to_child_r)
        from_child_w = self._high(from_child_w)
        # The child reads commands on fd 3 and writes replies on fd 4; the
        # shell puts the pipes there.
        args = ["/bin/sh", "-c", 'exec "$0" "$@" 3<&%d 4>&%d %d<&- %d>&-' %
                (to_child_r, from_child_w, to_child_r, from_child_w), chromium, "--headless", "--remote-debugging-pipe", "--no-sandbox", "--disable-gpu",
                "--no-first-run", "--no-default-browser-check", "--user-data-dir=" + profile,
                "--window-size=1200,1400", "--allow-file-access-from-files",
                # No network: every name fails, and a proxy nobody listens on.
                "--host-resolver-rules=MAP * ~NOTFOUND", "--proxy-server=127.0.0.1:9",
                "about:blank"]
        self.proc = subprocess.Popen(args, pass_fds=(to_child_r, from_child_w),
                                     stdout=subprocess.DEVNULL, stderr=open(self.log, "w"))
        os.close(to_child_r)
        os.close(from_child_w)
        self.buf = b""
        self.next_id = 0
        self.events = []
        self.session = None

    def log_tail(self):
        try:
            with open(self.log) as f:
                return f.read()[-2000:]
        except OSError:
            return "(no log)"

    @staticmethod
    def _high(fd):
        high = fcntl.fcntl(fd, fcntl.F_DUPFD, 5)
        os.close(fd)
        if high > 9:
            raise RuntimeError("no free descriptor below 10 for the browser's pipe")
        return high

    def close(self):
        try:
            self.send("Browser.close", session=False)
        except Exception:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()

    def _read(self):
        while b"\0" not in self.buf:
            chunk = os.read(self.from_child, 1 << 20)
            if not chunk:
                raise RuntimeError("the browser went away: " + self.log_tail())
            self.buf += chunk
        msg, self.buf = self.buf.split(b"\0", 1)
        return json.loads(msg)

    def send(self, method, params=None, session=True):
        self.next_id += 1
        msg = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            msg["sessionId"] = self.session
        os.write(self.to_child, json.dumps(msg).encode() + b"\0")
        while True:
            reply = self._read()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})
            self.events.append(reply)

    def wait_event(self, method):
        for i, e in enumerate(self.events):
            if e.get("method") == method:
                return self.events.pop(i)
        while True:
            e = self._read()
            if e.get("method") == method:
                return e
            self.events.append(e)

    def eval(self, expression):
        r = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                           "awaitPromise": True})
        if "exceptionDetails" in r:
            raise RuntimeError("%s: %s" % (expression, r["exceptionDetails"]))
        return r["result"].get("value")


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    binary, screenshot = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if not chromium:
        print("skipped: no chromium installed")
        return SKIP
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)
            print("FAILED: " + what)

    work = tempfile.mkdtemp(prefix="zorv-page-")
    browser = None
    try:
        with open(os.path.join(work, "part.stl"), "w") as f:
            f.write("solid p\n" + box_facets(0, 0, 0, 5, 10, 2) + box_facets(7, 2, 3, 10, 8, 4) +
                    "endsolid p\n")
        with open(os.path.join(work, "printer.json"), "w") as f:
            f.write('{"LiftHeight": 5, "LiftSpeed": 60, "RetractSpeed": 100, "LightOffDelay": 1}')
        with open(os.path.join(work, "resin.json"), "w") as f:
            f.write('{"ExposureTime": 2, "BottomExposureTime": 20, "BottomLayers": 3, '
                    '"ResinPricePerLiter": 50}')
        run = subprocess.run([binary, "-f", "part.stl", "-w", "400", "-e", "300", "-r", "50",
                              "--printer", "printer.json", "--profile", "resin.json",
                              "--report", "job.json", "--html", "page.html"],
                             cwd=work, capture_output=True, text=True, timeout=120)
        if run.returncode != 0:
            print(run.stderr)
            print("FAILED: the job ended with %d" % run.returncode)
            return 1
        with open(os.path.join(work, "job.json")) as f:
            report = json.load(f)
        layers = report["LayerCount"]
        with zipfile.ZipFile(os.path.join(work, "frames.zip")) as z:
            frame_sums = {k: png_grey_sum(z.read("%d.png" % k)) for k in (10, 25, 35)}

        browser = Browser(chromium, os.path.join(work, "profile"))
        target = browser.send("Target.createTarget", {"url": "about:blank"}, session=False)
        browser.session = browser.send("Target.attachToTarget",
                                       {"targetId": target["targetId"], "flatten": True},
                                       session=False)["sessionId"]
        for domain in ("Page", "Runtime", "Log", "Network"):
            browser.send(domain + ".enable")
        url = "file://" + os.path.join(work, "page.html")
        browser.send("Page.navigate", {"url": url})
        browser.wait_event("Page.loadEventFired")

        # The layer the page shows, and whether its frame is the picture of
        # that layer, decoded and drawn.
        state_js = """(async () => {
          const d = JSON.parse(document.getElementById('layer-data').textContent);
          const img = document.getElementById('frame');
          const k = +img.dataset.layer;
          const want = 'data:image/png;base64,' + d.pictures[d.picture[k - 1]];
          await img.decode();
          const c = document.createElement('canvas');
          c.width = img.naturalWidth; c.height = img.naturalHeight;
          const g = c.getContext('2d');
          g.drawImage(img, 0, 0);
          const px = g.getImageData(0, 0, c.width, c.height).data;
          let sum = 0;
          for (let i = 0; i < px.length; i += 4) sum += px[i];
          return {layer: k, slider: +document.getElementById('slider').value,
                  box: +document.getElementById('layer').value,
                  info: document.getElementById('info').textContent,
                  sameFrame: img.src === want, width: img.naturalWidth, sum: sum};
        })()"""

        def expect_layer(k, how):
            s = browser.eval(state_js)
            check(s["layer"] == k and s["slider"] == k and s["box"] == k,
                  "%s: the page shows layer %s, slider %s, box %s, not %d" %
                  (how, s["layer"], s["slider"], s["box"], k))
            check(s["info"].startswith("Layer %d of %d," % (k, layers)),
                  "%s: the text says %r" % (how, s["info"]))
            check(s["sameFrame"] and s["width"] > 0, "%s: the frame is not layer %d's" % (how, k))
            return s

        # The slider moved by a script, as a person drags it.
        sums = {}
        for k in (10, 25, 35):
            browser.eval("(() => { const s = document.getElementById('slider'); s.value = %d; "
                         "s.dispatchEvent(new Event('input', {bubbles: true})); })()" % k)
            sums[k] = expect_layer(k, "slider to %d" % k)["sum"]
        # The pictures show what the frames cure: blank between the block and
        # the island, and the island against the block as in the frames.
        check(sums[25] == 0 and frame_sums[25] == 0, "layer 25 is not blank")
        ratio_page = sums[35] / sums[10] if sums[10] else -1
        ratio_frames = frame_sums[35] / frame_sums[10]
        check(abs(ratio_page - ratio_frames) < 0.03,
              "island/block in the page %.3f, in the frames %.3f" % (ratio_page, ratio_frames))

        # An arrow key moves one layer.
        browser.eval("document.body.focus()")
        for kind in ("keyDown", "keyUp"):
            browser.send("Input.dispatchKeyEvent", {"type": kind, "key": "ArrowRight",
                                                    "code": "ArrowRight",
                                                    "windowsVirtualKeyCode": 39})
        expect_layer(36, "arrow key")

        # The plot: one point per layer; the overhang starts are the report's.
        plot = browser.eval("""(() => {
          const pts = [...document.querySelectorAll('#plot circle[data-layer]')];
          return {count: pts.length,
                  layers: pts.map(p => +p.dataset.layer),
                  overhangs: pts.filter(p => p.classList.contains('overhang')).map(p => +p.dataset.layer)};
        })()""")
        check(plot["count"] == layers, "the plot has %d points for %d layers" % (plot["count"], layers))
        check(plot["layers"] == list(range(1, layers + 1)), "the plot's points are not layers 1 to n")
        check(plot["overhangs"] == report["OverhangLayers"] and plot["overhangs"],
              "the plot marks %s, the report lists %s" % (plot["overhangs"], report["OverhangLayers"]))

        # A click on a point of the plot jumps to its layer.
        box = browser.eval("""(() => {
          const p = document.querySelector('#plot circle[data-layer="31"]');
          p.scrollIntoView({block: 'center'});
          const r = p.getBoundingClientRect();
          return {x: r.left + r.width / 2, y: r.top + r.height / 2};
        })()""")
        for kind in ("mousePressed", "mouseReleased"):
            browser.send("Input.dispatchMouseEvent", {"type": kind, "x": box["x"], "y": box["y"],
                                                      "button": "left", "clickCount": 1})
        expect_layer(31, "click on the plot")

        # Back to the top for the picture a person looks at.
        browser.eval("window.scrollTo(0, 0)")
        shot = browser.send("Page.captureScreenshot", {"format": "png"})
        os.makedirs(os.path.dirname(screenshot), exist_ok=True)
        with open(screenshot, "wb") as f:
            f.write(base64.b64decode(shot["data"]))
        print("screenshot: " + screenshot)

        # Whatever the browser saw: no console error, no failed script, and
        # nothing asked for from anywhere but the page itself.
        browser.eval("0")  # collects the events sent so far
        for e in browser.events:
            m, p = e.get("method"), e.get("params", {})
            if m == "Runtime.exceptionThrown":
                check(False, "script error: %s" % p["exceptionDetails"])
            elif m == "Runtime.consoleAPICalled" and p.get("type") in ("error", "assert"):
                check(False, "console error: %s" % p.get("args"))
            elif m == "Log.entryAdded" and p["entry"].get("level") == "error":
                check(False, "console error: %s" % p["entry"].get("text"))
            elif m == "Network.requestWillBeSent":
                u = p["request"]["url"]
                check(u == url or u.startswith("data:"), "the page asked for " + u)
    finally:
        if browser:
            browser.close()
        shutil.rmtree(work, ignore_errors=True)
    if failures:
        return 1
    print("the page works in %s" % chromium)
    return 0


if __name__ == "__main__":
    sys.exit(main())
