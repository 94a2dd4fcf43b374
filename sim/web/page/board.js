// The live board page: shows what the board's session sends over the
// WebSocket at /live and sends the person's requests back. The messages
// both ways are described in the server's watchers.h and messages.h.
'use strict';

const SPEEDS = [0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100, 'max'];
const STRIP_WINDOW_US = 2000000;
const STRIP_COLOURS = { low: '#5fb3ff', high: '#ffcc33', undriven: '#59616d', busy: '#c46cf0' };
const ARROWS = { forward: '\u2191', back: '\u2193', hold: '\u25a0', off: '\u00b7', both: '\u26a0' };
const TERMINAL_LINES = 500;
const INPUT_PAUSE_MS = 600;  // a knob the person is moving is not moved back by the board's own report

const $ = (id) => document.getElementById(id);

let socket = null;
let hello = null;
let lastStatus = null;

// ---------------------------------------------------------------------------
// Messages to the board.

function send(message) {
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
}

let errorTimer = null;
function showError(text) {
  $('error').textContent = text;
  clearTimeout(errorTimer);
  errorTimer = setTimeout(() => { $('error').textContent = ''; }, 6000);
}

// ---------------------------------------------------------------------------
// The panel: 240 x 320 RGB565 rows, widened to 8 bits per colour as the
// simulator's own screenshots are.

const panel = $('panel');
const panelContext = panel.getContext('2d');
const panelImage = panelContext.createImageData(240, 320);
for (let i = 3; i < panelImage.data.length; i += 4) panelImage.data[i] = 255;

function showPanelRows(buffer) {
  const view = new DataView(buffer);
  let at = 1;
  let top = 320, bottom = -1;
  while (at + 4 <= buffer.byteLength) {
    const first = view.getUint16(at, true), count = view.getUint16(at + 2, true);
    at += 4;
    for (let y = first; y < first + count; y++) {
      let p = y * 240 * 4;
      for (let x = 0; x < 240; x++, at += 2, p += 4) {
        const w = view.getUint16(at, true);
        const r5 = w >> 11, g6 = (w >> 5) & 0x3f, b5 = w & 0x1f;
        panelImage.data[p] = (r5 << 3) | (r5 >> 2);
        panelImage.data[p + 1] = (g6 << 2) | (g6 >> 4);
        panelImage.data[p + 2] = (b5 << 3) | (b5 >> 2);
      }
    }
    top = Math.min(top, first);
    bottom = Math.max(bottom, first + count);
  }
  if (bottom > top) panelContext.putImageData(panelImage, 0, 0, 0, top, 240, bottom - top);
}

// ---------------------------------------------------------------------------
// Run controls.

function formatSeconds(ns) { return (ns / 1e9).toFixed(3) + ' s'; }
function speedLabel(s) { return s === 'max' ? 'as fast as it goes' : s + '\u00d7'; }

$('run').addEventListener('click', () => send({ kind: 'run' }));
$('pause').addEventListener('click', () => send({ kind: 'pause' }));
$('step-1').addEventListener('click', () => send({ kind: 'step', ms: 1 }));
$('step-50').addEventListener('click', () => send({ kind: 'step', ms: 50 }));
$('speed').addEventListener('input', () => {
  const s = SPEEDS[Number($('speed').value)];
  $('speed-value').textContent = speedLabel(s);
  send({ kind: 'speed', value: s });
});

// ---------------------------------------------------------------------------
// The knobs: a slider and a code box each; the board's status shows the
// code and voltage it has applied.

const knobs = {};
for (const channel of ['an1', 'an5']) {
  const knob = { slider: $(channel), box: $(channel + '-code'), volts: $(channel + '-volts'), touched: 0, timer: null, code: 0 };
  knobs[channel] = knob;
  const set = (code, from) => {
    code = Math.max(0, Math.min(1023, Math.round(code)));
    knob.touched = performance.now();
    if (from !== knob.slider) knob.slider.value = code;
    if (from !== knob.box) knob.box.value = code;
    showVolts(knob, code);
    // A dragged slider sends at most every 30 ms; the last value always goes.
    knob.code = code;
    if (!knob.timer) {
      knob.timer = setTimeout(() => { knob.timer = null; send({ kind: 'input', channel, code: knob.code }); }, 30);
    }
  };
  knob.slider.addEventListener('input', () => set(Number(knob.slider.value), knob.slider));
  knob.box.addEventListener('change', () => {
    const code = Number(knob.box.value);
    if (Number.isFinite(code)) set(code, knob.box); else knob.box.value = knob.slider.value;
  });
  knob.slider.addEventListener('keydown', (e) => {
    if (e.key === 'PageUp' || e.key === 'PageDown') {
      e.preventDefault();
      set(Number(knob.slider.value) + (e.key === 'PageUp' ? 64 : -64), null);
    }
  });
}

function showVolts(knob, code) {
  const full = hello ? hello.inputs.full_scale_volts : 3.3, max = hello ? hello.inputs.max_code : 1023;
  knob.volts.textContent = (code * full / max).toFixed(3) + ' V';
}

// Keys that work anywhere but in a text field.
document.addEventListener('keydown', (e) => {
  const t = e.target;
  if (t instanceof HTMLInputElement && (t.type === 'text' || t.type === 'number')) return;
  if (e.ctrlKey || e.metaKey || e.altKey) return;
  if (e.key === ' ' && !(t instanceof HTMLButtonElement)) {
    e.preventDefault();
    send({ kind: lastStatus && lastStatus.state === 'running' ? 'pause' : 'run' });
  } else if (e.key === '.') {
    send({ kind: 'step', ms: 1 });
  } else if (e.key === '>') {
    send({ kind: 'step', ms: 50 });
  } else if (e.key === '1') {
    $('an1').focus();
  } else if (e.key === '5') {
    $('an5').focus();
  }
});

// ---------------------------------------------------------------------------
// Status: time, state, inputs and motors.

function showStatus(s) {
  lastStatus = s;
  const time = $('sim-time');
  time.textContent = formatSeconds(s.t_ns);
  time.dataset.tNs = String(s.t_ns);
  $('measured-speed').textContent = s.measured_speed.toFixed(1) + '\u00d7';
  const state = $('run-state');
  state.textContent = s.state + (s.halted ? ': ' + s.halted : '');
  state.className = 'badge ' + s.state;
  const speedIndex = SPEEDS.indexOf(s.speed);
  if (speedIndex >= 0 && document.activeElement !== $('speed')) {
    $('speed').value = speedIndex;
    $('speed-value').textContent = speedLabel(s.speed);
  }
  for (const channel of ['an1', 'an5']) {
    const knob = knobs[channel], applied = s.inputs[channel];
    if (performance.now() - knob.touched > INPUT_PAUSE_MS && !knob.timer) {
      knob.slider.value = applied.code;
      if (document.activeElement !== knob.box) knob.box.value = applied.code;
      knob.volts.textContent = applied.volts.toFixed(3) + ' V';
    }
  }
  for (const m of s.motors) {
    const row = $(m.name);
    if (!row) continue;
    for (const pin of ['forward', 'back']) {
      const light = row.querySelector(`[data-pin="${pin}"]`);
      light.classList.toggle('on', m[pin] === 1);
      light.classList.toggle('undriven', m[pin] === 2);
    }
    row.querySelector('.arrow').textContent = ARROWS[m.state] || '?';
    row.querySelector('.word').textContent = m.state;
    row.dataset.state = m.state;
  }
  $('status-line').textContent = s.status_text === undefined ? '(this image has none)' : s.status_text;
  // The record's own counts: the list shows the first ones only.
  const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;
  $('trouble-count').textContent = `${plural(s.faults, 'fault')}, ${plural(s.gaps, 'gap')}, ${plural(s.resets, 'reset')}`;
  $('no-troubles').hidden = s.faults + s.gaps > 0;
  drawStrip();
}

// ---------------------------------------------------------------------------
// The serial terminal: carriage return, line feed and backspace (or delete)
// move the cursor as on a terminal; everything else is shown as it comes.

const terminalLines = [''];
let cursor = 0;

function showSerial(text) {
  for (const ch of text) {
    let line = terminalLines[terminalLines.length - 1];
    if (ch === '\r') {
      cursor = 0;
    } else if (ch === '\n') {
      terminalLines.push('');
      cursor = 0;
    } else if (ch === '\b' || ch === '\x7f') {
      cursor = Math.max(0, cursor - 1);
    } else {
      const c = ch < ' ' ? '\u00b7' : ch;
      line = line.padEnd(cursor, ' ');
      terminalLines[terminalLines.length - 1] = line.slice(0, cursor) + c + line.slice(cursor + 1);
      cursor++;
    }
  }
  if (terminalLines.length > TERMINAL_LINES) terminalLines.splice(0, terminalLines.length - TERMINAL_LINES);
  const term = $('terminal');
  const atBottom = term.scrollTop + term.clientHeight >= term.scrollHeight - 4;
  term.textContent = terminalLines.join('\n');
  if (atBottom) term.scrollTop = term.scrollHeight;
}

$('type-form').addEventListener('submit', (e) => {
  e.preventDefault();
  const line = $('type-line').value;
  send({ kind: 'type', text: line + '\r' });
  $('type-line').value = '';
});

// ---------------------------------------------------------------------------
// The logic strip: for each line, segments [t_us, value] over the last two
// simulated seconds; each segment holds until the next.

let stripLines = [];  // per line: [[t_us, value], ...] in time order
const VALUE = ['low', 'high', 'undriven', 'busy'];

function addStrip(segments) {
  for (const [line, t, value] of segments) {
    if (!stripLines[line]) stripLines[line] = [];
    stripLines[line].push([t, value]);
  }
}

function drawStrip() {
  const canvas = $('strip'), ctx = canvas.getContext('2d');
  // Drawn at the size it is shown, so that its text is not stretched.
  if (canvas.clientWidth > 0 && canvas.width !== canvas.clientWidth) canvas.width = canvas.clientWidth;
  const width = canvas.width, height = canvas.height;
  ctx.clearRect(0, 0, width, height);
  if (!hello || !lastStatus) return;
  const names = hello.strip.lines;
  const labelWidth = 170, rowHeight = height / names.length;
  const end = Math.floor(lastStatus.t_ns / 1000), start = end - STRIP_WINDOW_US;
  const x = (t) => labelWidth + (Math.max(t, start) - start) / STRIP_WINDOW_US * (width - labelWidth);
  ctx.font = '12px ui-monospace, monospace';
  ctx.textBaseline = 'middle';
  names.forEach((l, i) => {
    const top = i * rowHeight, hi = top + 5, lo = top + rowHeight - 5, mid = (hi + lo) / 2;
    ctx.fillStyle = '#8a94a3';
    ctx.fillText(`${l.name} (${l.pin})`, 6, mid);
    const segs = stripLines[i] || [];
    // Forget what has left the window, keeping the one in force at its start.
    let drop = 0;
    while (drop + 1 < segs.length && segs[drop + 1][0] <= start) drop++;
    if (drop > 0) segs.splice(0, drop);
    for (let k = 0; k < segs.length; k++) {
      const [t, v] = segs[k];
      if (t > end) break;
      const x0 = x(t), x1 = x(k + 1 < segs.length ? Math.min(segs[k + 1][0], end) : end);
      const kind = VALUE[v];
      ctx.strokeStyle = ctx.fillStyle = STRIP_COLOURS[kind];
      if (kind === 'busy') {
        ctx.globalAlpha = 0.6;
        ctx.fillRect(x0, hi, Math.max(1, x1 - x0), lo - hi);
        ctx.globalAlpha = 1;
      } else {
        const y = kind === 'high' ? hi : kind === 'low' ? lo : mid;
        ctx.setLineDash(kind === 'undriven' ? [3, 3] : []);
        ctx.beginPath();
        if (k > 0) { ctx.moveTo(x0, hi); ctx.lineTo(x0, lo); }
        ctx.moveTo(x0, y);
        ctx.lineTo(x1, y);
        ctx.stroke();
        ctx.setLineDash([]);
      }
    }
    ctx.strokeStyle = '#2c333d';
    ctx.beginPath();
    ctx.moveTo(0, top + rowHeight - 0.5);
    ctx.lineTo(width, top + rowHeight - 0.5);
    ctx.stroke();
  });
}

// ---------------------------------------------------------------------------
// Faults and gaps, as they happen.

function showTroubles(m) {
  const list = $('troubles');
  for (const t of m.list) {
    const item = document.createElement('li');
    item.className = t.fault ? 'fault' : 'gap';
    item.textContent = `${t.fault ? 'fault' : 'gap'} at ${formatSeconds(t.t_ns)}: ${t.source}: ${t.what}`;
    list.appendChild(item);
  }
  if (m.left_out > 0) {
    const item = document.createElement('li');
    item.textContent = `... and ${m.left_out} more`;
    list.appendChild(item);
  }
  while (list.children.length > 300) list.removeChild(list.firstChild);
}

// ---------------------------------------------------------------------------
// The connection: again after a second if it is lost.

function connect() {
  socket = new WebSocket(`ws://${location.host}/live`);
  socket.binaryType = 'arraybuffer';
  socket.addEventListener('open', () => {
    $('connection').textContent = 'live';
    $('connection').className = 'badge live';
  });
  socket.addEventListener('message', (event) => {
    if (typeof event.data !== 'string') {
      showPanelRows(event.data);
      return;
    }
    const m = JSON.parse(event.data);
    if (m.kind === 'hello') {
      hello = m;
      $('image').textContent = m.image;
      document.title = `trundor: ${m.image}`;
      stripLines = [];
      terminalLines.length = 0;
      terminalLines.push('');
      cursor = 0;
      $('troubles').textContent = '';
    } else if (m.kind === 'status') {
      showStatus(m);
    } else if (m.kind === 'serial') {
      showSerial(m.text);
    } else if (m.kind === 'strip') {
      addStrip(m.segments);
    } else if (m.kind === 'troubles') {
      showTroubles(m);
    } else if (m.kind === 'error') {
      showError(m.error);
    }
  });
  socket.addEventListener('close', () => {
    $('connection').textContent = 'lost: trying again';
    $('connection').className = 'badge lost';
    setTimeout(connect, 1000);
  });
}

connect();
