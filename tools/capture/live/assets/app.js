// The live page: draws each buffer the plug-in completes on a 10 x 8
// division screen (or its spectrum), shows the trigger state, the device's
// status and log, and sends the controls to voltlink-capture, which applies
// them through the plug-in's own setters. What the device offers (rates,
// modes, buffer sizes, the level in counts, volts per count) comes from the
// tool, never from numbers of the page's own.
"use strict";

const ROLL_SECONDS = 5;
const DIVS_X = 10, DIVS_Y = 8;
const STEPS = [1, 2, 5];  // a scope's 1-2-5 sequence
const VOLTS_DIVS = [0.05, 0.1, 0.2, 0.5, 1, 2];
const $ = (id) => document.getElementById(id);

// What the tests and the latency benchmark read.
const page = window.voltlinkPage = {
  status: null, device: null, shown: null, drawn: 0, skipped: 0,
  // ms from each buffer's completing data call, and from its trigger call, to its drawing
  latencies: [], sinceTrigger: [], logLines: 0, view: null, spectrum: null, cursors: null,
  between: null, triggerState: null,
};

let device = null;        // the tool's "device" event: what the plug-in offers
let calibration = { offset: 0, gain: 1, volts_per_count: 0 };
let sampleRate = 0;
let pending = null;       // a buffer received and not drawn yet
let shown = null;         // the view on screen: { counts, sources, pre, rate, ... }
let dragLevel = null;     // percent while the level line is dragged
let roll = new Float32Array(0), rollFill = 0;
const history = [];       // the last views, for averaging and persistence
// The free-running stream as it came, for a trigger placed with samples before it.
const stream = { counts: new Int16Array(0), start: 0, pieces: [], edges: [], next: null };
const ui = {
  timeDiv: null,          // s per division; null: the whole buffer
  offset: 0,              // s from the view's first sample to the screen's left edge
  voltsDiv: 1, centre: null,
  cursors: { t: [0, 0], v: [0, 0], placed: false },
  drag: null,             // "level", "t0", "t1", "v0", "v1", "pan"
};

function volts(counts) {
  return (counts + calibration.offset) * calibration.gain * calibration.volts_per_count;
}
function fullScaleVolts() { return device ? volts(device.full_scale_counts) : 0; }
// The plug-in compares with the level in counts, as the tool's table says.
function levelCounts(percent) {
  return device ? device.level.counts[percent - device.level.min] : 0;
}
function levelVolts(percent) { return volts(levelCounts(percent)); }
function triggeredMode(mode) { return mode === "normal" || mode === "single"; }
function crossable(percent) {
  return device && percent >= device.level.crossable_min && percent <= device.level.crossable_max;
}

function decode(base64) {
  const bin = atob(base64);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return new Int16Array(bytes.buffer, 0, bytes.length >> 1);
}

function nowEpochMs() { return performance.timeOrigin + performance.now(); }

// 1-2-5 steps from `lo` up to the first one at or past `hi`.
function steps125(lo, hi) {
  if (!(lo > 0 && hi >= lo && isFinite(hi))) return [1];  // never loop on a rate not yet known
  const out = [];
  for (let p = Math.floor(Math.log10(lo)); out.length === 0 || out[out.length - 1] < hi * 0.999; p++)
    for (const m of STEPS) {
      const v = m * Math.pow(10, p);
      if (v >= lo * 0.999 && (out.length === 0 || out[out.length - 1] < hi * 0.999)) out.push(v);
    }
  return out;
}

function timeText(s, digits) {
  const a = Math.abs(s);
  if (a >= 1) return (+s.toFixed(digits)) + " s";
  if (a >= 1e-3 || a === 0) return (+(s * 1e3).toFixed(digits)) + " ms";
  return (+(s * 1e6).toFixed(digits)) + " µs";
}
function freqText(hz) { return hz >= 1000 ? (hz / 1000).toFixed(3) + " kHz" : hz.toFixed(2) + " Hz"; }

// ---- the view: what is on screen ------------------------------------------

// The samples a view holds, as the page received them: which buffers, which
// part of each (the tests compare them with the tool's downloads).
function viewOfBuffer(b) {
  return { counts: b.counts, sources: [{ number: b.number, from: 0, to: b.counts.length }], pre: 0,
           number: b.number, settings: b.settings, at_edge: b.at_edge, measurements: b.measurements,
           complete_ms: b.complete_ms, trigger_ms: b.trigger_ms, rate: b.settings.sample_rate,
           fromStream: false };
}

// Free-run hands over every sample: buffers that follow on are joined, and
// the edges the tool found in them with the plug-in's rule kept.
function addToStream(b) {
  const n = b.counts.length;
  if (!b.follows || stream.next === null || stream.pieces.length === 0) {
    stream.counts = new Int16Array(0); stream.pieces = []; stream.edges = []; stream.start = 0;
    stream.next = 0;
  }
  const base = stream.next;
  const keep = 3 * n;  // the newest buffers, enough for any trigger position
  const joined = new Int16Array(Math.min(keep, stream.counts.length + n));
  const old = stream.counts.subarray(Math.max(0, stream.counts.length + n - keep));
  joined.set(old, 0); joined.set(b.counts, old.length);
  stream.start = base + n - joined.length;
  stream.counts = joined;
  stream.next = base + n;
  stream.pieces.push({ number: b.number, base, length: n });
  stream.pieces = stream.pieces.filter((p) => p.base + p.length > stream.start);
  for (const e of b.edges) stream.edges.push(base + e);
  stream.edges = stream.edges.filter((e) => e >= stream.start);
}

// The newest edge with `pre` samples before it and the rest of a buffer
// after it in the stream; null when there is none.
function viewAtEdge(b, fraction) {
  const n = b.counts.length;
  const rate = b.settings.sample_rate, div = ui.timeDiv || wholeDiv(n / rate);
  const pre = Math.min(n - 4, Math.round(fraction * DIVS_X * div * rate));
  for (let i = stream.edges.length - 1; i >= 0; i--) {
    const e = stream.edges[i], from = e - pre, to = from + n;
    if (from < stream.start || to > stream.next) continue;
    const counts = stream.counts.slice(from - stream.start, to - stream.start);
    const sources = [];
    for (const p of stream.pieces) {
      const a = Math.max(from, p.base), z = Math.min(to, p.base + p.length);
      if (a < z) sources.push({ number: p.number, from: a - p.base, to: z - p.base });
    }
    return Object.assign(viewOfBuffer(b), { counts, sources, pre, at_edge: true, fromStream: true,
                                            edge: e, position: fraction });
  }
  return null;
}

function softTrigger() {
  return page.status && page.status.settings.mode === "free-run" && Number($("position").value) > 0;
}

function viewFor(b) {
  if (b.settings.mode !== "free-run") return viewOfBuffer(b);
  addToStream(b);
  if (!softTrigger()) return viewOfBuffer(b);
  return viewAtEdge(b, Number($("position").value) / 100);  // null: no edge, keep the last
}

// ---- drawing --------------------------------------------------------------

function fitCanvas(canvas) {
  const ratio = window.devicePixelRatio || 1;
  const w = Math.round(canvas.clientWidth * ratio), h = Math.round(canvas.clientHeight * ratio);
  if (canvas.width !== w || canvas.height !== h) { canvas.width = w; canvas.height = h; }
  const g = canvas.getContext("2d");
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  return { g, w: canvas.clientWidth, h: canvas.clientHeight };
}

const PAD = { left: 52, right: 14, top: 22, bottom: 26 };

// The screen's geometry: time t0..t1 (s from the trigger), volts lo..hi.
function screen(w, h) {
  const n = shown ? shown.counts.length : (page.status ? page.status.settings.buffer_size : 0);
  const rate = shown ? shown.rate : sampleRate || 1;
  const whole = n > 0 ? n / rate : 1;  // an empty screen of 1 s before the tool's first status
  const div = ui.timeDiv || wholeDiv(whole);
  const pre = shown ? shown.pre : 0;  // samples before the trigger
  // The trigger on a division: at the position chosen, of the screen.
  const t0 = ui.offset - (shown && shown.fromStream ? shown.position * DIVS_X * div : 0);
  const t1 = t0 + DIVS_X * div;
  const centre = ui.centre !== null ? ui.centre : defaultCentre();
  const lo = centre - ui.voltsDiv * DIVS_Y / 2, hi = centre + ui.voltsDiv * DIVS_Y / 2;
  const pw = w - PAD.left - PAD.right, ph = h - PAD.top - PAD.bottom;
  return { t0, t1, lo, hi, pw, ph, div, rate, pre, w, h,
           x: (t) => PAD.left + pw * (t - t0) / (t1 - t0),
           y: (v) => PAD.top + ph * (1 - (v - lo) / (hi - lo)),
           t: (x) => t0 + (x - PAD.left) / pw * (t1 - t0),
           v: (y) => lo + (hi - lo) * (1 - (y - PAD.top) / ph) };
}

// Mid-scale, rounded so the division lines fall on round volts.
function defaultCentre() {
  return Math.round(fullScaleVolts() / 2 / ui.voltsDiv) * ui.voltsDiv;
}

function wholeDiv(seconds) {
  const s = steps125(seconds / DIVS_X, seconds / DIVS_X);
  return s[s.length - 1];
}

function grid(g, sc) {
  g.strokeStyle = "#2a2f37"; g.fillStyle = "#8b95a3"; g.lineWidth = 1;
  g.font = "11px system-ui, sans-serif";
  for (let i = 0; i <= DIVS_Y; i++) {
    const y = PAD.top + sc.ph * i / DIVS_Y, v = sc.hi - (sc.hi - sc.lo) * i / DIVS_Y;
    g.strokeStyle = i === DIVS_Y / 2 ? "#3a414c" : "#2a2f37";
    g.beginPath(); g.moveTo(PAD.left, y); g.lineTo(PAD.left + sc.pw, y); g.stroke();
    g.textAlign = "right"; g.fillText(v.toFixed(ui.voltsDiv < 0.1 ? 2 : 1), PAD.left - 6, y + 4);
  }
  let widest = 0;
  const labels = [];  // where each time label went (for the tests)
  for (let i = 0; i <= DIVS_X; i++) widest = Math.max(widest, g.measureText(timeText(sc.t0 + i * sc.div, 2)).width);
  for (let i = 0; i <= DIVS_X; i++) {
    const x = PAD.left + sc.pw * i / DIVS_X;
    g.strokeStyle = i === DIVS_X / 2 ? "#3a414c" : "#2a2f37";
    g.beginPath(); g.moveTo(x, PAD.top); g.lineTo(x, PAD.top + sc.ph); g.stroke();
    // Every other label when they would crowd; the last right-aligned inside.
    if (sc.pw / DIVS_X < widest + 12 && i % 2) continue;
    g.textAlign = i === 0 ? "left" : i === DIVS_X ? "right" : "center";
    const label = timeText(sc.t0 + i * sc.div, 2), lw = g.measureText(label).width;
    g.fillText(label, x, sc.h - 8);
    const left = i === 0 ? x : i === DIVS_X ? x - lw : x - lw / 2;
    labels.push({ text: label, left, right: left + lw });
  }
  page.timeLabels = labels;
  g.textAlign = "left";
  g.fillText("V", 8, PAD.top - 8);
  g.textAlign = "right";
  g.fillText(timeText(sc.div, 3) + "/div   " + ui.voltsDiv + " V/div", PAD.left + sc.pw, PAD.top - 8);
  g.textAlign = "left";
}

// One column per pixel, its min and max: fast for 32768 samples and true to spikes.
function plot(g, values, sc, style) {
  g.strokeStyle = style; g.lineWidth = 1.2;
  g.beginPath();
  const n = values.length, dt = 1 / sc.rate, start = -sc.pre * dt;
  const first = Math.max(0, Math.floor((sc.t0 - start) / dt)), last = Math.min(n - 1, Math.ceil((sc.t1 - start) / dt));
  if (last <= first) return;
  if (last - first <= sc.pw * 2) {
    for (let i = first; i <= last; i++) {
      const x = sc.x(start + i * dt), y = sc.y(values[i]);
      i > first ? g.lineTo(x, y) : g.moveTo(x, y);
    }
  } else {
    const x0 = sc.x(start + first * dt), x1 = sc.x(start + last * dt);
    const columns = Math.max(1, Math.floor(x1 - x0)), span = last - first + 1;
    for (let c = 0; c < columns; c++) {
      const a = first + Math.floor(c * span / columns), b = Math.max(a + 1, first + Math.floor((c + 1) * span / columns));
      let mn = Infinity, mx = -Infinity;
      for (let i = a; i < b; i++) { const v = values[i]; if (v < mn) mn = v; if (v > mx) mx = v; }
      const x = x0 + c + 0.5;
      if (c === 0) g.moveTo(x, sc.y(mn));
      g.lineTo(x, sc.y(mn)); g.lineTo(x, sc.y(mx));
    }
  }
  g.stroke();
}

function voltsOf(view) {
  const out = new Float32Array(view.counts.length);
  for (let i = 0; i < out.length; i++) out[i] = volts(view.counts[i]);
  return out;
}

// The last N views of the same length, averaged sample by sample.
function averaged(n) {
  const same = history.filter((h) => h.values.length === shown.values.length).slice(-n);
  if (same.length <= 1) return shown.values;
  const out = new Float32Array(shown.values.length);
  for (const h of same) for (let i = 0; i < out.length; i++) out[i] += h.values[i];
  for (let i = 0; i < out.length; i++) out[i] /= same.length;
  return out;
}

let traceGeometry = null;

function levelShown() {
  if (!page.status) return false;
  return page.status.settings.mode !== "free-run" || softTrigger();
}

function drawTrace() {
  const { g, w, h } = fitCanvas($("trace"));
  g.clearRect(0, 0, w, h);
  const sc = screen(w, h);
  traceGeometry = sc;
  grid(g, sc);
  g.save();
  g.beginPath(); g.rect(PAD.left, PAD.top, sc.pw, sc.ph); g.clip();
  if (shown) {
    const persist = Number($("persistence").value);
    if (persist > 1) {
      const old = history.slice(-persist, -1);
      old.forEach((hv, i) => plot(g, hv.values, Object.assign({}, sc, { pre: hv.pre }),
                                  "rgba(95, 211, 141, " + (0.08 + 0.25 * i / old.length) + ")"));
    }
    const values = averaged(Number($("average").value));
    plot(g, values, sc, "#5fd38d");
    page.traceValues = values;
  }
  g.restore();
  const levelPercent = dragLevel !== null ? dragLevel : (page.status ? page.status.settings.level : 0);
  if (levelShown() && device) {
    const level = levelVolts(levelPercent), y = sc.y(level);
    g.setLineDash([6, 4]); g.strokeStyle = "#f2b84b"; g.lineWidth = 1;
    g.beginPath(); g.moveTo(PAD.left, y); g.lineTo(PAD.left + sc.pw, y); g.stroke(); g.setLineDash([]);
    const label = "level " + levelPercent + " % (" + level.toFixed(2) + " V)";
    g.fillStyle = "rgba(13, 15, 18, 0.8)"; g.fillRect(PAD.left + 3, y - 16, g.measureText(label).width + 6, 14);
    g.fillStyle = "#f2b84b"; g.fillText(label, PAD.left + 6, y - 4);
    // The trigger point: where the edge is, on the level.
    const x = sc.x(0);
    if (shown && x >= PAD.left && x <= PAD.left + sc.pw) {
      g.fillStyle = "#6cb6ff";
      g.beginPath(); g.moveTo(x - 6, PAD.top); g.lineTo(x + 6, PAD.top); g.lineTo(x, PAD.top + 8); g.fill();
      g.fillText(shown.at_edge ? "T" : "no edge", x + 8, PAD.top + 9);
    }
  }
  drawCursors(g, sc);
}

// ---- cursors ----------------------------------------------------------------

function placeCursors(sc) {
  ui.cursors.t = [sc.t0 + 2 * sc.div, sc.t0 + 7 * sc.div];
  ui.cursors.v = [sc.lo + 2 * ui.voltsDiv, sc.lo + 6 * ui.voltsDiv];
  ui.cursors.placed = true;
}

function drawCursors(g, sc) {
  const on = $("cursors").checked;
  if (!on) { page.cursors = null; return; }
  if (!ui.cursors.placed) placeCursors(sc);
  g.strokeStyle = "#d08cff"; g.fillStyle = "#d08cff"; g.lineWidth = 1; g.setLineDash([3, 3]);
  ui.cursors.t.forEach((t, i) => {
    const x = sc.x(t);
    g.beginPath(); g.moveTo(x, PAD.top); g.lineTo(x, PAD.top + sc.ph); g.stroke();
    g.fillText("t" + (i + 1), x + 3, PAD.top + sc.ph - 4);
  });
  ui.cursors.v.forEach((v, i) => {
    const y = sc.y(v);
    g.beginPath(); g.moveTo(PAD.left, y); g.lineTo(PAD.left + sc.pw, y); g.stroke();
    g.fillText("V" + (i + 1), PAD.left + sc.pw - 22, y - 3);
  });
  g.setLineDash([]);
  showCursorReadout();
  // The read-out on the screen too, as a scope shows it.
  const c = page.cursors;
  const lines = ["Δt " + timeText(c.dt, 3) + "   1/Δt " + (c.dt ? freqText(c.inverse) : "–"), "ΔV " + c.dv.toFixed(3) + " V"];
  const bw = Math.max(...lines.map((l) => g.measureText(l).width)) + 12;
  g.fillStyle = "rgba(13, 15, 18, 0.85)"; g.fillRect(PAD.left + sc.pw - bw - 4, PAD.top + 4, bw, 34);
  g.fillStyle = "#d08cff"; g.textAlign = "left";
  lines.forEach((l, i) => g.fillText(l, PAD.left + sc.pw - bw + 2, PAD.top + 17 + 14 * i));
}

function showCursorReadout() {
  const [t1, t2] = ui.cursors.t, [v1, v2] = ui.cursors.v, dt = t2 - t1;
  page.cursors = { t1, t2, dt, inverse: dt ? 1 / Math.abs(dt) : 0, v1, v2, dv: v2 - v1 };
  $("c-t").textContent = timeText(t1, 3) + ", " + timeText(t2, 3);
  $("c-dt").textContent = timeText(dt, 3) + ", " + (dt ? freqText(1 / Math.abs(dt)) : "–");
  $("c-v").textContent = v1.toFixed(3) + " V, " + v2.toFixed(3) + " V";
  $("c-dv").textContent = (v2 - v1).toFixed(3) + " V";
}

// Measurements between the time cursors, from the tool's measurement module
// (the same as the whole buffer's), for a view that is one buffer as it came.
let betweenAsked = null;
async function measureBetween() {
  if (!$("between").checked || !shown || !$("cursors").checked) { page.between = null; showMeasurements(); return; }
  if (shown.sources.length !== 1) {
    page.between = { error: "between the cursors: only for a buffer shown as it came (not one placed on a stream edge)" };
    showMeasurements(); return;
  }
  const src = shown.sources[0], rate = shown.rate;
  let from = Math.round((Math.min(...ui.cursors.t) + shown.pre / rate) * rate);
  let to = Math.round((Math.max(...ui.cursors.t) + shown.pre / rate) * rate);
  from = Math.max(0, Math.min(shown.counts.length - 1, from)); to = Math.max(from + 1, Math.min(shown.counts.length, to));
  const key = src.number + ":" + (src.from + from) + ":" + (src.from + to);
  if (betweenAsked === key) return;
  betweenAsked = key;
  try {
    const res = await fetch("/api/measure?number=" + src.number + "&from=" + (src.from + from) + "&to=" + (src.from + to));
    const m = await res.json();
    page.between = res.ok ? Object.assign(m, { from: src.from + from, to: src.from + to, number: src.number }) : { error: m.error };
  } catch (e) { page.between = { error: "voltlink-capture does not answer (" + e.message + ")" }; }
  showMeasurements();
}

// ---- the spectrum -------------------------------------------------------------

const WINDOWS = {
  hann: (i, n) => 0.5 - 0.5 * Math.cos(2 * Math.PI * i / (n - 1)),
  blackman: (i, n) => 0.42 - 0.5 * Math.cos(2 * Math.PI * i / (n - 1)) + 0.08 * Math.cos(4 * Math.PI * i / (n - 1)),
  rectangular: () => 1,
};

// In-place radix-2 FFT of re/im (length a power of two).
function fft(re, im) {
  const n = re.length;
  for (let i = 1, j = 0; i < n; i++) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) { [re[i], re[j]] = [re[j], re[i]]; [im[i], im[j]] = [im[j], im[i]]; }
  }
  for (let len = 2; len <= n; len <<= 1) {
    const a = -2 * Math.PI / len, wr = Math.cos(a), wi = Math.sin(a);
    for (let i = 0; i < n; i += len) {
      let cr = 1, ci = 0;
      for (let k = 0; k < len / 2; k++) {
        const p = i + k, q = p + len / 2;
        const tr = re[q] * cr - im[q] * ci, ti = re[q] * ci + im[q] * cr;
        re[q] = re[p] - tr; im[q] = im[p] - ti; re[p] += tr; im[p] += ti;
        const nr = cr * wr - ci * wi; ci = cr * wi + ci * wr; cr = nr;
      }
    }
  }
}

// dBV of each bin from 0 to half the rate: the mean taken out first, so the
// DC term does not leak over the low bins, and the window's gain taken out.
function spectrumOf(values, rate, windowName) {
  let n = 1; while (n < values.length) n <<= 1;
  const re = new Float64Array(n), im = new Float64Array(n), w = WINDOWS[windowName] || WINDOWS.hann;
  let mean = 0; for (const v of values) mean += v; mean /= values.length || 1;
  let gain = 0;
  for (let i = 0; i < values.length; i++) { const k = w(i, values.length); re[i] = (values[i] - mean) * k; gain += k; }
  fft(re, im);
  const bins = n / 2 + 1, db = new Float32Array(bins);
  for (let k = 0; k < bins; k++) {
    const amp = Math.hypot(re[k], im[k]) * (k === 0 || k === n / 2 ? 1 : 2) / gain / Math.SQRT2;  // RMS
    db[k] = 20 * Math.log10(Math.max(amp, 1e-9));
  }
  let peak = 1;
  for (let k = 2; k < bins; k++) if (db[k] > db[peak]) peak = k;
  return { db, binHz: rate / n, peakBin: peak, peakHz: peak * rate / n, peakDb: db[peak], size: n };
}

function drawSpectrum() {
  const panel = $("spectrum-panel");
  const view = $("view").value;
  panel.hidden = view === "trace";
  $("trace-panel").hidden = view === "spectrum";
  if (panel.hidden || !shown) return;
  const s = spectrumOf(averaged(Number($("average").value)), shown.rate, $("window").value);
  page.spectrum = { binHz: s.binHz, peakHz: s.peakHz, peakDb: s.peakDb, size: s.size, db: Array.from(s.db) };
  const { g, w, h } = fitCanvas($("spectrum"));
  g.clearRect(0, 0, w, h);
  const pw = w - PAD.left - PAD.right, ph = h - PAD.top - PAD.bottom, top = 0, bottom = -100;
  const fMax = shown.rate / 2;
  g.font = "11px system-ui, sans-serif"; g.lineWidth = 1;
  for (let i = 0; i <= 10; i++) {
    const y = PAD.top + ph * i / 10;
    g.strokeStyle = "#2a2f37"; g.beginPath(); g.moveTo(PAD.left, y); g.lineTo(PAD.left + pw, y); g.stroke();
    g.fillStyle = "#8b95a3"; g.textAlign = "right"; g.fillText(String(top - i * 10), PAD.left - 6, y + 4);
  }
  const fStep = steps125(fMax / 10, fMax / 10).pop();
  for (let f = 0; f <= fMax * 1.0001; f += fStep) {
    const x = PAD.left + pw * f / fMax;
    g.strokeStyle = "#2a2f37"; g.beginPath(); g.moveTo(x, PAD.top); g.lineTo(x, PAD.top + ph); g.stroke();
    const label = f >= 1000 ? +(f / 1000).toFixed(2) + " kHz" : +f.toFixed(1) + " Hz";
    if (x + g.measureText(label).width / 2 > PAD.left + pw) continue;
    g.textAlign = f === 0 ? "left" : "center";
    g.fillText(label, x, h - 8);
  }
  g.textAlign = "left"; g.fillText("dBV", 8, PAD.top - 8);
  g.textAlign = "right";
  g.fillText($("window").value + " window, " + s.size + " points, " + freqText(s.binHz) + " a bin", PAD.left + pw, PAD.top - 8);
  g.textAlign = "left";
  const xOf = (k) => PAD.left + pw * k * s.binHz / fMax, yOf = (d) => PAD.top + ph * (top - Math.max(bottom, Math.min(top, d))) / (top - bottom);
  g.strokeStyle = "#6cb6ff"; g.lineWidth = 1.2; g.beginPath();
  const bins = s.db.length, columns = Math.floor(pw);
  if (bins <= columns * 2) {
    for (let k = 0; k < bins; k++) k ? g.lineTo(xOf(k), yOf(s.db[k])) : g.moveTo(xOf(k), yOf(s.db[k]));
  } else {
    for (let c = 0; c < columns; c++) {
      const a = Math.floor(c * bins / columns), b = Math.max(a + 1, Math.floor((c + 1) * bins / columns));
      let mx = -Infinity; for (let k = a; k < b; k++) if (s.db[k] > mx) mx = s.db[k];
      c ? g.lineTo(PAD.left + c, yOf(mx)) : g.moveTo(PAD.left + c, yOf(mx));
    }
  }
  g.stroke();
  const px = xOf(s.peakBin), py = yOf(s.peakDb);
  g.fillStyle = "#f2b84b";
  g.beginPath(); g.moveTo(px - 5, py - 9); g.lineTo(px + 5, py - 9); g.lineTo(px, py - 2); g.fill();
  const label = "peak " + freqText(s.peakHz) + ", " + s.peakDb.toFixed(1) + " dBV";
  g.fillText(label, Math.min(px + 8, PAD.left + pw - g.measureText(label).width), Math.max(PAD.top + 10, py - 4));
  $("spectrum-caption").textContent = label + " (RMS of each bin; 0 dBV is 1 V RMS; up to half the rate, " +
    freqText(fMax) + ")";
}

// ---- the roll -------------------------------------------------------------------

function drawRoll() {
  const panel = $("roll-panel");
  const freeRun = page.status && page.status.settings.mode === "free-run";
  panel.hidden = !freeRun;
  if (!freeRun || !rollFill) return;
  const { g, w, h } = fitCanvas($("roll"));
  g.clearRect(0, 0, w, h);
  const full = fullScaleVolts();
  const sc = { t0: -ROLL_SECONDS, t1: 0, lo: 0, hi: full, pw: w - PAD.left - PAD.right, ph: h - PAD.top - PAD.bottom,
               div: ROLL_SECONDS / DIVS_X, h, rate: roll.length / ROLL_SECONDS, pre: 0 };
  sc.x = (t) => PAD.left + sc.pw * (t - sc.t0) / (sc.t1 - sc.t0);
  sc.y = (v) => PAD.top + sc.ph * (1 - v / full);
  g.strokeStyle = "#2a2f37"; g.fillStyle = "#8b95a3"; g.font = "11px system-ui, sans-serif";
  for (let i = 0; i <= DIVS_X; i += 2) g.fillText(i * sc.div - ROLL_SECONDS + " s", sc.x(sc.t0 + i * sc.div) - (i === DIVS_X ? 20 : 0), h - 8);
  const startT = -rollFill / sc.rate;
  plot(g, roll.subarray(roll.length - rollFill), Object.assign({}, sc, { pre: -startT * sc.rate }), "#5fd38d");
}

function addToRoll(counts, rate) {
  const size = Math.round(ROLL_SECONDS * rate);
  if (roll.length !== size) { roll = new Float32Array(size); rollFill = 0; }
  const n = Math.min(counts.length, size);
  roll.copyWithin(0, n);
  for (let i = 0; i < n; i++) roll[size - n + i] = volts(counts[counts.length - n + i]);
  rollFill = Math.min(size, rollFill + n);
}

// ---- each buffer --------------------------------------------------------------

function draw() {
  if (pending) {
    const b = pending; pending = null;
    const view = viewFor(b);
    b.counted = true;
    if (view) {
      shown = view;
      shown.values = voltsOf(shown);
      history.push({ values: shown.values, pre: shown.pre });
      if (history.length > 16) history.shift();
    }
    // Drawn or not (no edge to place), a buffer reached the page's screen.
    page.drawn++;
    const at = nowEpochMs();
    page.latencies.push(at - b.complete_ms);
    page.sinceTrigger.push(at - b.trigger_ms);
    if (page.latencies.length > 2000) page.latencies.shift(), page.sinceTrigger.shift();
    if (view) {
      shown.drawnAt = at;
      page.shown = { number: b.number, settings: b.settings, at_edge: shown.at_edge,
                     first: Array.from(b.counts.subarray(0, 16)), length: b.counts.length,
                     measurements: b.measurements };
      page.view = { counts: Array.from(shown.counts), sources: shown.sources, pre: shown.pre,
                    fromStream: shown.fromStream, level: b.settings.level, edge: b.settings.edge };
      showBufferFacts();
    }
    page.noEdge = !view;
  }
  drawTrace();
  drawSpectrum();
  drawRoll();
  showTriggerState();
  if ($("between").checked) measureBetween();
}

let drawQueued = false;
function queueDraw() {
  if (drawQueued) return;
  drawQueued = true;
  requestAnimationFrame(() => { drawQueued = false; draw(); });
}

// ---- the page's text --------------------------------------------------------

function fixed(v, digits, unit) { return v === undefined ? "–" : v.toFixed(digits) + " " + unit; }

function showMeasurements() {
  const useBetween = page.between && !page.between.error;
  const m = useBetween ? page.between : shown && shown.measurements;
  $("m-legend").textContent = useBetween ? "measurements between the time cursors" :
    (page.between && page.between.error ? page.between.error : "measurements of the buffer shown");
  if (!m) return;
  $("m-min").textContent = fixed(m.min, 3, "V");
  $("m-max").textContent = fixed(m.max, 3, "V");
  $("m-vpp").textContent = fixed(m.vpp, 3, "V");
  $("m-mean").textContent = fixed(m.mean, 3, "V");
  $("m-rms").textContent = fixed(m.rms, 3, "V");
  $("m-frequency").textContent = m.periodic ? fixed(m.frequency, 2, "Hz") : "no period found";
  $("m-duty").textContent = m.periodic ? fixed(m.duty * 100, 1, "%") : "–";
}

function sameSettings(a, b) {
  return a && b && a.mode === b.mode && a.edge === b.edge && a.level === b.level && a.buffer_size === b.buffer_size &&
    a.sample_rate === b.sample_rate;
}

// The header's line; the buffer it names is the one on screen, as the caption's.
function showDetail() {
  const st = page.status;
  if (!st) return;
  const rate = st.rate > 0 ? "measured " + Math.round(st.rate) + " samples/s" : "";
  const lost = st.state === "disconnected" ? (st.reconnect ? "connecting again once the device answers" :
    "press Connect once the device is back") : "";
  $("status-detail").textContent = [lost, st.connect_text, st.device, rate, shown ? "buffer " + shown.number + " shown" : ""]
    .filter(Boolean).join(" · ");
}

function showBufferFacts() {
  showMeasurements();
  showDetail();
  const s = shown.settings;
  const where = shown.fromStream ? ", placed on the stream's " + s.edge + " edge at " + s.level + " % with " +
    shown.pre + " samples before it" : (s.mode === "free-run" ? "" : ", " + s.edge + " edge at " + s.level + " %");
  let text = "buffer " + shown.number + ": " + shown.counts.length + " samples at " + Math.round(shown.rate) +
    " samples/s, " + s.mode + where + (shown.at_edge || s.mode === "free-run" ? "" : " (started without an edge)");
  if (page.status && !sameSettings(s, page.status.settings)) text += "; taken with earlier settings";
  $("trace-caption").textContent = text;
  showDownloads();
}

// One link per format the tool writes (the status lists them), each the
// shown buffer's file.
function showDownloads() {
  const box = $("downloads"), formats = (page.status && page.status.downloads) || [];
  if (box.childElementCount !== formats.length) {
    box.replaceChildren(...formats.map(f => {
      const a = document.createElement("a");
      a.id = f.name;
      a.textContent = f.what;
      return a;
    }));
  }
  for (const f of formats) {
    const a = $(f.name);
    if (shown) a.href = "/api/buffer" + f.extension + "?number=" + shown.number;
    else a.removeAttribute("href");
  }
}

const STATE_NAMES = { waiting: "Waiting", triggered: "Triggered", auto: "Auto", stopped: "Stopped" };

// The trigger light, as a scope's: the tool's state, or in free-run with a
// trigger position, whether the page found an edge to place.
function showTriggerState() {
  const st = page.status;
  if (!st) return;
  const linked = st.connected && st.state !== "disconnected" && st.state !== "closed";
  let state = linked ? st.trigger_state : "stopped";
  if (state !== "stopped" && softTrigger()) state = page.noEdge ? "waiting" : "triggered";
  page.triggerState = state;
  const el = $("trig-state");
  el.textContent = STATE_NAMES[state] || state;
  el.className = state;
  const age = shown && shown.drawnAt ? (nowEpochMs() - shown.complete_ms) / 1000 : null;
  $("age").textContent = age !== null && age >= 1 ? "trace " + age.toFixed(1) + " s old" : "";
  // A long buffer's fill as it comes.
  const long = st.fill_of / (st.settings.sample_rate || 1) > 0.5;
  const filling = st.connected && st.settings.running && long && st.fill_of > 0;
  $("fill").hidden = !filling;
  $("fill").value = filling ? st.fill / st.fill_of : 0;
  $("fill-text").textContent = filling ? "filling " + st.fill + " / " + st.fill_of : "";
}

function fillSelect(el, values, label) {
  const want = values.map(String).join(",");
  if (el.dataset.filled === want) return;
  el.dataset.filled = want;
  el.textContent = "";
  for (const v of values) {
    const o = document.createElement("option");
    o.value = String(v); o.textContent = label ? label(v) : String(v);
    el.append(o);
  }
}

function takeDevice(d) {
  device = page.device = d;
  fillSelect($("mode"), d.modes);
  fillSelect($("buffer-size"), d.buffer_sizes);
  fillSelect($("rate"), d.rates, (r) => String(Math.round(r)));
  fillSelect($("volts-div"), VOLTS_DIVS, (v) => v + " V/div");
  $("volts-div").value = String(ui.voltsDiv);
}

function showTimeDivs() {
  const st = page.status;
  const n = st.settings.buffer_size, rate = st.settings.sample_rate;
  const whole = wholeDiv(n / rate);
  const divs = steps125(20 / rate, whole);  // from 20 samples across the screen
  fillSelect($("time-div"), ["whole"].concat(divs), (v) => v === "whole" ? "whole buffer" : timeText(v, 3) + "/div");
  setIfIdle($("time-div"), ui.timeDiv ? String(ui.timeDiv) : "whole");
}

function showStatus(st) {
  page.status = st;
  calibration = st.calibration;
  sampleRate = st.sample_rate;
  const el = $("status");
  let text, good = false;
  if (st.state === "closed") text = "not connected";
  else if (!st.connected && st.state !== "disconnected") text = "not connected";
  else if (st.state === "disconnected") text = "disconnected";
  else if (st.state === "no samples") text = "no samples for " + Math.round(st.silent_s) + " s";
  else { text = st.settings.running ? "streaming" : "stopped"; good = st.settings.running; }
  el.textContent = text;
  el.className = good ? "good" : (text === "stopped" ? "" : "bad");
  showDetail();
  showDownloads();
  const s = st.settings;
  const linked = st.connected && st.state !== "disconnected";
  for (const id of ["run", "stop", "single", "trigger"]) $(id).disabled = !linked;
  $("disconnect").disabled = st.state === "closed";
  $("connect").disabled = linked;
  if (document.activeElement !== $("reconnect")) $("reconnect").checked = st.reconnect;
  if (device) {
    setIfIdle($("mode"), s.mode);
    setIfIdle($("buffer-size"), String(s.buffer_size));
    setIfIdle($("rate"), String($("rate").options[Math.max(0, device.rates.findIndex((r) => Math.abs(r - s.sample_rate) < 0.5))].value));
    showTimeDivs();
    showLevel(s);
  }
  setIfIdle($("edge"), s.edge);
  $("run").classList.toggle("on", s.running && linked);
  const freeRun = s.mode === "free-run";
  $("position").disabled = !freeRun;
  $("position-note").textContent = freeRun
    ? "free-run hands over every sample: the page places the plug-in's edge (found by the tool with the plug-in's own rule) here, with the samples before it"
    : "the plug-in's triggered buffers begin at their edge, so nothing before it exists: choose free-run to see samples before the trigger";
  $("position-text").textContent = freeRun ? $("position").value + " % of the screen" : "0 % (the left edge)";
  showTriggerState();
  // The caption says at once when the settings moved on from the trace's.
  if (shown) showBufferFacts();
  drawRoll();
  if (!shown) drawTrace();
}

// The slider spans what the command line takes in this mode, and says when
// a level can never be crossed.
function showLevel(s) {
  const lim = device.level, triggered = triggeredMode(s.mode);
  const el = $("level");
  el.min = String(triggered ? lim.crossable_min : lim.min);
  el.max = String(triggered ? lim.crossable_max : lim.max);
  const p = dragLevel !== null ? dragLevel : s.level;
  if (dragLevel === null) setIfIdle(el, String(s.level));
  $("level-text").textContent = p + " % (" + levelVolts(p).toFixed(2) + " V)";
  const matters = s.mode !== "free-run" || softTrigger();
  $("level-warning").textContent = crossable(p) || !matters ? "" : "a level of " + p + " % is never crossed (samples lie between 0 and " +
    fullScaleVolts().toFixed(1) + " V): " + (s.mode === "free-run" ? "no edge to place" :
    "every buffer starts by the auto timeout") + "; set " + lim.crossable_min + " to " + lim.crossable_max + " %";
}

function setIfIdle(el, value) { if (document.activeElement !== el && el.value !== value) el.value = value; }

function showSkipped() {
  const n = page.skipped;
  $("skipped").textContent = n ? "this page skipped " + n + (n === 1 ? " buffer" : " buffers") +
    " (it could not keep up)" : "";
}

// Control bytes (a Bus Pirate 5's handshake lines carry some) shown as
// escapes rather than boxes.
function printable(line) {
  return line.replace(/[\x00-\x08\x0b-\x1f\x7f]/g, (c) => "\\x" + c.charCodeAt(0).toString(16).padStart(2, "0"));
}

function addLog(line) {
  const log = $("log");
  const atEnd = log.scrollTop + log.clientHeight >= log.scrollHeight - 4;
  log.append(printable(line) + "\n");
  page.logLines++;
  while (log.childNodes.length > 500) log.removeChild(log.firstChild);
  if (atEnd) log.scrollTop = log.scrollHeight;
}

// ---- controls -----------------------------------------------------------------

async function send(control) {
  $("error").textContent = "";
  try {
    const res = await fetch("/api/control", { method: "POST", headers: { "Content-Type": "application/json" },
                                              body: JSON.stringify(control) });
    const reply = await res.json();
    if (!res.ok) $("error").textContent = reply.error || ("the tool answered " + res.status);
  } catch (e) {
    $("error").textContent = "voltlink-capture does not answer (" + e.message + ")";
  }
}
page.send = send;

$("run").onclick = () => send({ action: "run" });
$("stop").onclick = () => send({ action: "stop" });
$("single").onclick = () => send({ action: "single" });
$("trigger").onclick = () => send({ action: "trigger" });
$("connect").onclick = () => send({ action: "connect" });
$("disconnect").onclick = () => send({ action: "disconnect" });
$("reconnect").onchange = (e) => send({ reconnect: e.target.checked });
$("mode").onchange = (e) => send({ mode: e.target.value });
$("edge").onchange = (e) => send({ edge: e.target.value });
$("rate").onchange = (e) => send({ rate: Number(e.target.value) });
$("buffer-size").onchange = (e) => send({ buffer_size: Number(e.target.value) });
$("level").oninput = (e) => { dragLevel = Number(e.target.value); if (page.status) showLevel(page.status.settings); drawTrace(); };
$("level").onchange = (e) => { dragLevel = null; send({ level: Number(e.target.value) }); };
$("position").oninput = () => { if (page.status) showStatus(page.status); };
$("time-div").onchange = (e) => { ui.timeDiv = e.target.value === "whole" ? null : Number(e.target.value); ui.offset = 0; redraw(); };
$("volts-div").onchange = (e) => { ui.voltsDiv = Number(e.target.value); redraw(); };
$("whole").onclick = () => { ui.timeDiv = null; ui.offset = 0; ui.centre = null; redraw(); };
for (const id of ["view", "window", "average", "persistence"]) $(id).onchange = () => redraw();
$("cursors").onchange = () => { ui.cursors.placed = false; redraw(); };
$("between").onchange = () => { betweenAsked = null; redraw(); };
$("png").onclick = savePng;

function redraw() { drawTrace(); drawSpectrum(); if (page.status) showTimeDivs(); measureBetween(); }

// The screen as a picture: the trace and the spectrum shown, and the caption.
function savePng() {
  const parts = [["trace-panel", "trace"], ["spectrum-panel", "spectrum"]].filter(([p]) => !$(p).hidden).map(([, c]) => $(c));
  const width = Math.max(...parts.map((c) => c.width)), lines = 24 * (window.devicePixelRatio || 1);
  const out = document.createElement("canvas");
  out.width = width; out.height = parts.reduce((a, c) => a + c.height, 0) + lines;
  const g = out.getContext("2d");
  g.fillStyle = "#0d0f12"; g.fillRect(0, 0, out.width, out.height);
  let y = 0;
  for (const c of parts) { g.drawImage(c, 0, y); y += c.height; }
  g.fillStyle = "#8b95a3"; g.font = Math.round(lines / 2) + "px system-ui, sans-serif";
  g.fillText($("trace-caption").textContent, 8, y + lines * 0.7);
  const a = document.createElement("a");
  a.download = "voltlink-" + new Date().toISOString().replace(/[:.]/g, "-") + ".png";
  a.href = out.toDataURL("image/png");
  page.png = a.href.length;
  a.click();
}

// ---- the trace's mouse: level line, cursors, pan, zoom ---------------------------

function nearest(e) {
  const sc = traceGeometry;
  if (!sc) return null;
  const x = e.offsetX, y = e.offsetY;
  if (levelShown() && device && Math.abs(y - levelY()) <= 6) return "level";
  if ($("cursors").checked) {
    for (let i = 0; i < 2; i++) if (Math.abs(x - sc.x(ui.cursors.t[i])) <= 6) return "t" + i;
    for (let i = 0; i < 2; i++) if (Math.abs(y - sc.y(ui.cursors.v[i])) <= 6) return "v" + i;
  }
  return "pan";
}
function percentAt(y) {
  const v = traceGeometry.v(y);
  const counts = v / (calibration.gain * calibration.volts_per_count) - calibration.offset;
  const lim = device.level, triggered = triggeredMode(page.status.settings.mode);
  const lo = triggered ? lim.crossable_min : lim.min, hi = triggered ? lim.crossable_max : lim.max;
  return Math.max(lo, Math.min(hi, Math.round(counts * 100 / device.full_scale_counts)));
}
function levelY() {
  const p = dragLevel !== null ? dragLevel : page.status ? page.status.settings.level : 0;
  return traceGeometry.y(levelVolts(p));
}
// Where the level line is and where a level would be, in the canvas's CSS pixels (for the tests).
page.levelLineY = () => levelY();
page.yForPercent = (p) => traceGeometry.y(levelVolts(p));
page.xForTime = (t) => traceGeometry.x(t);
page.screen = () => { const g = traceGeometry; return { t0: g.t0, t1: g.t1, div: g.div, lo: g.lo, hi: g.hi, tAt: g.t(PAD.left + g.pw * 0.3) }; };
page.yForVolts = (v) => traceGeometry.y(v);
const trace = $("trace");
let panFrom = null;
trace.addEventListener("pointerdown", (e) => {
  const what = nearest(e);
  if (!what) return;
  trace.setPointerCapture(e.pointerId);
  ui.drag = what;
  if (what === "level") dragLevel = percentAt(e.offsetY);
  if (what === "pan") panFrom = { x: e.offsetX, y: e.offsetY, offset: ui.offset, t: traceGeometry.t(e.offsetX),
                                  centre: ui.centre !== null ? ui.centre : defaultCentre() };
  drawTrace();
});
trace.addEventListener("pointermove", (e) => {
  if (!traceGeometry) return;
  const sc = traceGeometry;
  if (!ui.drag) {
    const what = nearest(e);
    trace.classList.toggle("near-level", what === "level" || (what || "").startsWith("v"));
    trace.classList.toggle("near-time", (what || "").startsWith("t"));
    return;
  }
  if (ui.drag === "level") { dragLevel = percentAt(e.offsetY); showLevel(page.status.settings); }
  else if (ui.drag[0] === "t") ui.cursors.t[Number(ui.drag[1])] = sc.t(e.offsetX);
  else if (ui.drag[0] === "v") ui.cursors.v[Number(ui.drag[1])] = sc.v(e.offsetY);
  else if (panFrom) {
    ui.offset = panFrom.offset - (e.offsetX - panFrom.x) / sc.pw * (sc.t1 - sc.t0);
    ui.centre = panFrom.centre + (e.offsetY - panFrom.y) / sc.ph * (sc.hi - sc.lo);
  }
  drawTrace();
});
trace.addEventListener("pointerup", () => {
  const what = ui.drag;
  ui.drag = null; panFrom = null;
  if (what === "level" && dragLevel !== null) { const level = dragLevel; dragLevel = null; send({ level }); }
  if (what && what[0] === "t") { betweenAsked = null; measureBetween(); }
});
// The wheel steps the timebase through 1-2-5, keeping the time under the pointer in place.
trace.addEventListener("wheel", (e) => {
  if (!traceGeometry || !page.status) return;
  e.preventDefault();
  const sc = traceGeometry, at = sc.t(e.offsetX);
  const options = Array.from($("time-div").options).map((o) => o.value).filter((v) => v !== "whole").map(Number);
  let i = options.findIndex((v) => v >= sc.div * 0.999);
  if (i < 0) i = options.length - 1;
  i = Math.max(0, Math.min(options.length - 1, i + (e.deltaY > 0 ? 1 : -1)));
  const div = options[i];
  ui.timeDiv = div;
  ui.offset = (at - (e.offsetX - PAD.left) / sc.pw * DIVS_X * div) + sc.pre / sc.rate;
  redraw();
}, { passive: false });

// ---- the stream ---------------------------------------------------------------

const events = new EventSource("/events");
// Each connection starts with the log lines the tool kept: after a
// reconnect they would otherwise show twice.
events.onopen = () => { $("log").textContent = ""; };
events.addEventListener("device", (e) => takeDevice(JSON.parse(e.data)));
events.addEventListener("buffer", (e) => {
  const b = JSON.parse(e.data);
  b.counts = decode(b.counts);
  // The roll takes every buffer, drawn or not.
  if (b.settings.mode === "free-run") addToRoll(b.counts, b.settings.sample_rate);
  // One still waiting for its frame is drawn now rather than lost: every
  // buffer reaches the screen unless the server had to skip it.
  if (pending) draw();
  pending = b;
  queueDraw();
});
events.addEventListener("status", (e) => showStatus(JSON.parse(e.data)));
events.addEventListener("log", (e) => addLog(JSON.parse(e.data)));
events.addEventListener("skipped", (e) => { page.skipped += Number(e.data); showSkipped(); });
let refused = false;
events.addEventListener("refused", (e) => {
  refused = true;
  events.close();
  $("status").textContent = JSON.parse(e.data);
  $("status").className = "bad";
});
events.onerror = () => {
  if (refused) return;
  if (events.readyState === EventSource.CLOSED || events.readyState === EventSource.CONNECTING) {
    $("status").textContent = "voltlink-capture is not answering";
    $("status").className = "bad";
  }
};
window.addEventListener("resize", () => { drawTrace(); drawSpectrum(); drawRoll(); });
setInterval(showTriggerState, 250);
drawTrace();
