// The live page: draws each buffer the plug-in completes, shows the
// device's status and log, and sends the controls to voltlink-capture,
// which applies them through the plug-in's own setters.
"use strict";

const ROLL_SECONDS = 5;
const FULL_SCALE_V = 6.6;
const $ = (id) => document.getElementById(id);

// What the tests and the latency benchmark read.
const page = window.voltlinkPage = {
  status: null, shown: null, drawn: 0, skipped: 0,
  // ms from each buffer's completing data call, and from its trigger call, to its drawing
  latencies: [], sinceTrigger: [], logLines: 0,
};

let calibration = { offset: 0, gain: 1, volts_per_count: FULL_SCALE_V / 1024 };
let sampleRate = 5720;
let pending = null;       // a buffer received and not drawn yet
let shown = null;         // { counts: Int16Array, ... }
let dragLevel = null;     // percent while the level line is dragged
let roll = new Float32Array(0), rollFill = 0;

function volts(counts) {
  return (counts + calibration.offset) * calibration.gain * calibration.volts_per_count;
}
// The plug-in compares with the level in counts, truncated like this.
function levelVolts(percent) { return volts(Math.trunc(percent * 1024 / 100)); }

function decode(base64) {
  const bin = atob(base64);
  const bytes = new Uint8Array(bin.length);
  for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
  return new Int16Array(bytes.buffer, 0, bytes.length >> 1);
}

function nowEpochMs() { return performance.timeOrigin + performance.now(); }

// ---- drawing --------------------------------------------------------------

function fitCanvas(canvas) {
  const ratio = window.devicePixelRatio || 1;
  const w = Math.round(canvas.clientWidth * ratio), h = Math.round(canvas.clientHeight * ratio);
  if (canvas.width !== w || canvas.height !== h) { canvas.width = w; canvas.height = h; }
  const g = canvas.getContext("2d");
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  return { g, w: canvas.clientWidth, h: canvas.clientHeight };
}

const PAD = { left: 46, right: 10, top: 10, bottom: 24 };

function voltRange(values) {
  let lo = 0, hi = FULL_SCALE_V;
  for (const v of values) { if (v < lo) lo = v; if (v > hi) hi = v; }
  return [lo, hi];
}

function axes(g, w, h, x0, x1, lo, hi, xLabel) {
  g.strokeStyle = "#2a2f37"; g.fillStyle = "#8b95a3"; g.lineWidth = 1;
  g.font = "11px system-ui, sans-serif";
  const pw = w - PAD.left - PAD.right, ph = h - PAD.top - PAD.bottom;
  for (let v = Math.ceil(lo); v <= hi; v++) {
    const y = PAD.top + ph * (1 - (v - lo) / (hi - lo));
    g.beginPath(); g.moveTo(PAD.left, y); g.lineTo(w - PAD.right, y); g.stroke();
    g.fillText(v + " V", 6, y + 4);
  }
  const step = niceStep((x1 - x0) / 8);
  for (let t = Math.ceil(x0 / step) * step; t <= x1 + 1e-9; t += step) {
    const x = PAD.left + pw * (t - x0) / (x1 - x0);
    g.beginPath(); g.moveTo(x, PAD.top); g.lineTo(x, h - PAD.bottom); g.stroke();
    g.fillText(+t.toFixed(3) + "", x - 8, h - 8);
  }
  g.fillText(xLabel, w - PAD.right - 60, h - 8);
  return { pw, ph };
}

function niceStep(raw) {
  const p = Math.pow(10, Math.floor(Math.log10(raw)));
  for (const m of [1, 2, 5, 10]) if (raw <= m * p) return m * p;
  return 10 * p;
}

// One column per pixel, its min and max: fast for 32768 samples and true to spikes.
function plot(g, samples, count, toVolts, pw, ph, lo, hi) {
  const yOf = (v) => PAD.top + ph * (1 - (v - lo) / (hi - lo));
  g.strokeStyle = getComputedStyle(document.body).getPropertyValue("--trace"); g.lineWidth = 1.2;
  g.beginPath();
  if (count <= pw * 2) {
    for (let i = 0; i < count; i++) {
      const x = PAD.left + pw * i / Math.max(1, count - 1), y = yOf(toVolts(samples[i]));
      i ? g.lineTo(x, y) : g.moveTo(x, y);
    }
  } else {
    const columns = Math.floor(pw);
    for (let c = 0; c < columns; c++) {
      const a = Math.floor(c * count / columns), b = Math.max(a + 1, Math.floor((c + 1) * count / columns));
      let mn = Infinity, mx = -Infinity;
      for (let i = a; i < b; i++) { const v = samples[i]; if (v < mn) mn = v; if (v > mx) mx = v; }
      const x = PAD.left + c + 0.5;
      if (c === 0) g.moveTo(x, yOf(toVolts(mn)));
      g.lineTo(x, yOf(toVolts(mn))); g.lineTo(x, yOf(toVolts(mx)));
    }
  }
  g.stroke();
}

let traceGeometry = null;

function drawTrace() {
  const { g, w, h } = fitCanvas($("trace"));
  g.clearRect(0, 0, w, h);
  const levelPercent = dragLevel !== null ? dragLevel : (page.status ? page.status.settings.level : 0);
  const level = levelVolts(levelPercent);
  const n = shown ? shown.counts.length : 1024;
  const ms = n / sampleRate * 1000;
  const values = shown ? [volts(shown.measuresMin), volts(shown.measuresMax), level] : [level];
  const [lo, hi] = voltRange(values);
  const { pw, ph } = axes(g, w, h, 0, ms, lo, hi, "ms");
  traceGeometry = { lo, hi, ph };
  if (shown) plot(g, shown.counts, n, volts, pw, ph, lo, hi);
  // The level line (draggable) and the trigger point at time 0.
  const y = PAD.top + ph * (1 - (level - lo) / (hi - lo));
  g.setLineDash([6, 4]); g.strokeStyle = "#f2b84b"; g.lineWidth = 1;
  g.beginPath(); g.moveTo(PAD.left, y); g.lineTo(w - PAD.right, y); g.stroke(); g.setLineDash([]);
  const label = "level " + levelPercent + " % (" + level.toFixed(2) + " V)";
  g.fillStyle = "rgba(13, 15, 18, 0.8)"; g.fillRect(PAD.left + 3, y - 16, g.measureText(label).width + 6, 14);
  g.fillStyle = "#f2b84b"; g.fillText(label, PAD.left + 6, y - 4);
  if (shown) {
    g.fillStyle = "#6cb6ff";
    g.beginPath(); g.moveTo(PAD.left - 6, y - 6); g.lineTo(PAD.left + 6, y - 6); g.lineTo(PAD.left, y); g.fill();
    g.fillText(shown.at_edge ? "trigger" : "no edge", PAD.left + 2, PAD.top + 10);
  }
}

function drawRoll() {
  const panel = $("roll-panel");
  const freeRun = page.status && page.status.settings.mode === "free-run";
  panel.hidden = !freeRun;
  if (!freeRun || !rollFill) return;
  const { g, w, h } = fitCanvas($("roll"));
  g.clearRect(0, 0, w, h);
  const { pw, ph } = axes(g, w, h, -ROLL_SECONDS, 0, 0, FULL_SCALE_V, "s");
  const start = roll.length - rollFill;
  const view = roll.subarray(start);
  g.save(); g.translate(pw * start / roll.length, 0);
  plot(g, view, view.length, (v) => v, pw * view.length / roll.length, ph, 0, FULL_SCALE_V);
  g.restore();
}

function addToRoll(counts) {
  const size = Math.round(ROLL_SECONDS * sampleRate);
  if (roll.length !== size) { roll = new Float32Array(size); rollFill = 0; }
  const n = Math.min(counts.length, size);
  roll.copyWithin(0, n);
  for (let i = 0; i < n; i++) roll[size - n + i] = volts(counts[counts.length - n + i]);
  rollFill = Math.min(size, rollFill + n);
}

function draw() {
  if (pending) {
    shown = pending; pending = null;
    let mn = Infinity, mx = -Infinity;
    for (const v of shown.counts) { if (v < mn) mn = v; if (v > mx) mx = v; }
    shown.measuresMin = mn; shown.measuresMax = mx;
  }
  drawTrace();
  drawRoll();
  if (shown && !shown.drawnAt) {
    shown.drawnAt = nowEpochMs();
    page.drawn++;
    page.latencies.push(shown.drawnAt - shown.complete_ms);
    page.sinceTrigger.push(shown.drawnAt - shown.trigger_ms);
    if (page.latencies.length > 2000) page.latencies.shift(), page.sinceTrigger.shift();
    page.shown = { number: shown.number, settings: shown.settings, at_edge: shown.at_edge,
                   first: Array.from(shown.counts.subarray(0, 16)), length: shown.counts.length,
                   measurements: shown.measurements };
    showBufferFacts();
  }
}

let drawQueued = false;
function queueDraw() {
  if (drawQueued) return;
  drawQueued = true;
  requestAnimationFrame(() => { drawQueued = false; draw(); });
}

// ---- the page's text --------------------------------------------------------

function fixed(v, digits, unit) { return v === undefined ? "–" : v.toFixed(digits) + " " + unit; }

function showBufferFacts() {
  const m = shown.measurements;
  $("m-min").textContent = fixed(m.min, 3, "V");
  $("m-max").textContent = fixed(m.max, 3, "V");
  $("m-vpp").textContent = fixed(m.vpp, 3, "V");
  $("m-mean").textContent = fixed(m.mean, 3, "V");
  $("m-rms").textContent = fixed(m.rms, 3, "V");
  $("m-frequency").textContent = m.periodic ? fixed(m.frequency, 2, "Hz") : "no period found";
  $("m-duty").textContent = m.periodic ? fixed(m.duty * 100, 1, "%") : "–";
  const s = shown.settings;
  $("trace-caption").textContent = "buffer " + shown.number + ": " + shown.counts.length + " samples, " +
    s.mode + ", " + s.edge + " edge at " + s.level + " %" + (shown.at_edge ? "" : " (started without an edge)");
  $("csv").href = "/api/buffer.csv?number=" + shown.number;
  $("sr").href = "/api/buffer.sr?number=" + shown.number;
}

function showStatus(st) {
  page.status = st;
  calibration = st.calibration;
  sampleRate = st.sample_rate;
  const el = $("status");
  let text, good = false;
  if (!st.connected) text = "not connected";
  else if (st.state === "disconnected") text = "disconnected";
  else if (st.state === "no samples") text = "no samples for " + Math.round(st.silent_s) + " s";
  else { text = st.settings.running ? "streaming" : "stopped"; good = st.settings.running; }
  el.textContent = text;
  el.className = good ? "good" : (text === "stopped" ? "" : "bad");
  const rate = st.rate > 0 ? "measured " + Math.round(st.rate) + " samples/s" : "";
  $("status-detail").textContent = [st.connect_text, st.device, rate, st.buffers + " buffers"].filter(Boolean).join(" · ");
  $("sr").hidden = !st.sigrok;
  const s = st.settings;
  setIfIdle($("mode"), s.mode);
  setIfIdle($("edge"), s.edge);
  setIfIdle($("buffer-size"), String(s.buffer_size));
  if (dragLevel === null) setIfIdle($("level"), String(s.level));
  $("level-text").textContent = (dragLevel !== null ? dragLevel : s.level) + " % (" +
    levelVolts(dragLevel !== null ? dragLevel : s.level).toFixed(2) + " V)";
  $("run").classList.toggle("on", s.running);
  drawRoll();
  if (!shown) drawTrace();
}

function setIfIdle(el, value) { if (document.activeElement !== el && el.value !== value) el.value = value; }

function showSkipped() {
  const n = page.skipped;
  $("skipped").textContent = n ? "this page skipped " + n + (n === 1 ? " buffer" : " buffers") +
    " (it could not keep up)" : "";
}

function addLog(line) {
  const log = $("log");
  const atEnd = log.scrollTop + log.clientHeight >= log.scrollHeight - 4;
  log.append(line + "\n");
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
$("mode").onchange = (e) => send({ mode: e.target.value });
$("edge").onchange = (e) => send({ edge: e.target.value });
$("buffer-size").onchange = (e) => send({ buffer_size: Number(e.target.value) });
$("level").oninput = (e) => { dragLevel = Number(e.target.value); drawTrace(); };
$("level").onchange = (e) => { dragLevel = null; send({ level: Number(e.target.value) }); };

// The level line on the trace: grab it within a few pixels, drop it anywhere.
function percentAt(y) {
  const { lo, hi, ph } = traceGeometry;
  const v = lo + (hi - lo) * (1 - (y - PAD.top) / ph);
  const counts = v / (calibration.gain * calibration.volts_per_count) - calibration.offset;
  return Math.max(-100, Math.min(100, Math.round(counts * 100 / 1024)));
}
function levelY() {
  const { lo, hi, ph } = traceGeometry;
  const p = dragLevel !== null ? dragLevel : page.status ? page.status.settings.level : 0;
  return PAD.top + ph * (1 - (levelVolts(p) - lo) / (hi - lo));
}
// Where the level line is and where a level would be, in the canvas's CSS pixels (for the tests).
page.levelLineY = () => levelY();
page.yForPercent = (p) => { const { lo, hi, ph } = traceGeometry; return PAD.top + ph * (1 - (levelVolts(p) - lo) / (hi - lo)); };
const trace = $("trace");
trace.addEventListener("pointerdown", (e) => {
  if (!traceGeometry || Math.abs(e.offsetY - levelY()) > 6) return;
  trace.setPointerCapture(e.pointerId);
  dragLevel = percentAt(e.offsetY);
  drawTrace();
});
trace.addEventListener("pointermove", (e) => {
  if (!traceGeometry) return;
  if (dragLevel === null) { trace.classList.toggle("near-level", Math.abs(e.offsetY - levelY()) <= 6); return; }
  dragLevel = percentAt(e.offsetY);
  $("level-text").textContent = dragLevel + " %";
  drawTrace();
});
trace.addEventListener("pointerup", () => {
  if (dragLevel === null) return;
  const level = dragLevel;
  dragLevel = null;
  send({ level });
});

// ---- the stream ---------------------------------------------------------------

const events = new EventSource("/events");
// Each connection starts with the log lines the tool kept: after a
// reconnect they would otherwise show twice.
events.onopen = () => { $("log").textContent = ""; };
events.addEventListener("buffer", (e) => {
  const b = JSON.parse(e.data);
  b.counts = decode(b.counts);
  // The roll takes every buffer, drawn or not.
  if (b.settings.mode === "free-run") addToRoll(b.counts);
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
window.addEventListener("resize", () => { drawTrace(); drawRoll(); });
drawTrace();
