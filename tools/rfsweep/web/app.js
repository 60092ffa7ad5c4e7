// The live view: receives the plan and every sweep from the server's event stream and draws
// the trace, a waterfall of the last sweeps and markers on the highest peaks.
'use strict';

(function () {
  const MARKERS = 5;
  const WATERFALL_ROW = 2;  // pixels per sweep
  const MARGIN = { left: 62, right: 18, top: 16, bottom: 40 };
  const COLOURS = [[0, 0, 4], [40, 11, 84], [101, 21, 110], [159, 42, 99], [212, 72, 66],
                   [245, 125, 21], [250, 193, 39], [252, 255, 164]];

  const trace = document.getElementById('trace');
  const waterfall = document.getElementById('waterfall');
  const traceCtx = trace.getContext('2d');
  const fallCtx = waterfall.getContext('2d');
  const status = document.getElementById('status');
  const state = { plan: null, sweeps: 0, lo: null, hi: null, sweep: null };

  function el(tag, text) {
    const e = document.createElement(tag);
    e.textContent = text;
    return e;
  }

  function mhz(hz, digits) { return (hz / 1e6).toFixed(digits); }

  function niceStep(range, most) {
    const raw = range / most;
    const p = Math.pow(10, Math.floor(Math.log10(raw)));
    for (const m of [1, 2, 5, 10]) {
      if (m * p >= raw) return m * p;
    }
    return 10 * p;
  }

  function showPlan() {
    const p = state.plan;
    const rows = [
      ['Source', p.source],
      ['Range', mhz(p.start_hz, 6) + ' – ' + mhz(p.stop_hz, 6) + ' MHz'],
      ['Points', String(p.points)],
      ['Spacing', (p.step_hz / 1e3).toFixed(3) + ' kHz'],
      ['RBW', (p.rbw_hz / 1e3).toFixed(3) + ' kHz' + (p.adjusted ? ' (adjusted)' : '')],
      ['Detector', p.detector],
      ['Averages', p.averages + ' of ' + p.dwell + ' per step'],
      ['Spans', String(p.spans)],
      ['LO steps', p.steps ? String(p.steps) : '–'],
      ['Record', p.record ? p.record + ' samples' : '–'],
      ['Sample rate', mhz(p.rate_hz, 3) + ' MHz'],
      ['Sweep time', '–'],
    ];
    const dl = document.getElementById('plan');
    dl.replaceChildren();
    for (const [k, v] of rows) {
      const dd = el('dd', v);
      dd.id = 'plan-' + k.toLowerCase().replace(/ /g, '-');
      dl.append(el('dt', k), dd);
    }
    document.getElementById('range').textContent =
      mhz(p.start_hz, 3) + ' – ' + mhz(p.stop_hz, 3) + ' MHz';
  }

  // Highest local maxima that stand 10 dB above the median level, at least `apart` points
  // from each other.
  function peaks(levels, count) {
    const apart = Math.max(3, Math.floor(levels.length / 100));
    const sorted = levels.filter(v => v !== null).sort((a, b) => a - b);
    const floor = sorted.length ? sorted[Math.floor(sorted.length / 2)] + 10 : Infinity;
    const order = [];
    for (let i = 0; i < levels.length; i++) {
      const v = levels[i];
      if (v === null || v < floor) continue;
      const l = i > 0 ? levels[i - 1] : -Infinity;
      const r = i + 1 < levels.length ? levels[i + 1] : -Infinity;
      if (v >= l && v >= r) order.push(i);
    }
    order.sort((a, b) => levels[b] - levels[a]);
    const out = [];
    for (const i of order) {
      if (out.every(j => Math.abs(i - j) >= apart)) out.push(i);
      if (out.length === count) break;
    }
    return out;
  }

  // The level axis follows the trace, with 10 dB steps and some hysteresis.
  function updateAxis(levels) {
    let lo = Infinity, hi = -Infinity;
    for (const v of levels) {
      if (v === null) continue;
      lo = Math.min(lo, v);
      hi = Math.max(hi, v);
    }
    if (!isFinite(lo)) return;
    const wantLo = Math.floor((lo - 5) / 10) * 10, wantHi = Math.ceil((hi + 5) / 10) * 10;
    if (state.lo === null || wantLo < state.lo || wantLo > state.lo + 20) state.lo = wantLo;
    if (state.hi === null || wantHi > state.hi || wantHi < state.hi - 20) state.hi = wantHi;
    if (state.hi - state.lo < 20) state.lo = state.hi - 20;
  }

  function drawTrace(s, marks) {
    const w = trace.width, h = trace.height, ctx = traceCtx;
    const x0 = MARGIN.left, x1 = w - MARGIN.right, y0 = MARGIN.top, y1 = h - MARGIN.bottom;
    const n = s.levels_db.length;
    const f0 = s.start_hz, f1 = s.start_hz + (n - 1) * s.step_hz;
    const px = i => x0 + (n > 1 ? i / (n - 1) : 0.5) * (x1 - x0);
    const py = v => y1 - Math.min(1, Math.max(0, (v - state.lo) / (state.hi - state.lo))) * (y1 - y0);

    ctx.fillStyle = '#0b0e11';
    ctx.fillRect(0, 0, w, h);
    ctx.font = '12px system-ui, sans-serif';
    ctx.strokeStyle = '#26303a';
    ctx.fillStyle = '#8898a8';
    ctx.lineWidth = 1;
    const fstep = niceStep((f1 - f0) || 1, 10);
    const digits = Math.max(0, Math.ceil(-Math.log10(fstep / 1e6)));
    ctx.textAlign = 'center';
    for (let f = Math.ceil(f0 / fstep) * fstep; f <= f1 + fstep * 1e-9; f += fstep) {
      const x = x0 + (f - f0) / ((f1 - f0) || 1) * (x1 - x0);
      ctx.beginPath(); ctx.moveTo(x, y0); ctx.lineTo(x, y1); ctx.stroke();
      ctx.fillText(mhz(f, digits), x, y1 + 16);
    }
    ctx.fillText('MHz', (x0 + x1) / 2, h - 6);
    ctx.textAlign = 'right';
    for (let v = state.lo; v <= state.hi; v += 10) {
      const y = py(v);
      ctx.beginPath(); ctx.moveTo(x0, y); ctx.lineTo(x1, y); ctx.stroke();
      ctx.fillText(v + ' dB', x0 - 6, y + 4);
    }
    ctx.strokeStyle = '#3a4654';
    ctx.strokeRect(x0, y0, x1 - x0, y1 - y0);

    // More points than pixels: the envelope of each pixel column, so no peak is lost.
    ctx.strokeStyle = '#4fc3f7';
    ctx.lineWidth = 1.5;
    ctx.beginPath();
    const columns = Math.floor(x1 - x0);
    if (n > 2 * columns) {
      for (let c = 0; c < columns; c++) {
        const a = Math.floor(c * n / columns), b = Math.max(a + 1, Math.floor((c + 1) * n / columns));
        let lo = Infinity, hi = -Infinity;
        for (let i = a; i < b; i++) {
          const v = s.levels_db[i];
          if (v === null) continue;
          lo = Math.min(lo, v);
          hi = Math.max(hi, v);
        }
        if (!isFinite(lo)) continue;
        ctx.moveTo(x0 + c + 0.5, py(hi));
        ctx.lineTo(x0 + c + 0.5, py(lo) + 0.5);
      }
    } else {
      let pen = false;
      for (let i = 0; i < n; i++) {
        const v = s.levels_db[i];
        if (v === null) { pen = false; continue; }
        if (pen) ctx.lineTo(px(i), py(v)); else ctx.moveTo(px(i), py(v));
        pen = true;
      }
    }
    ctx.stroke();

    ctx.fillStyle = '#ffcc33';
    ctx.textAlign = 'center';
    marks.forEach((i, k) => {
      const x = px(i), y = py(s.levels_db[i]);
      ctx.beginPath();
      ctx.moveTo(x, y - 3); ctx.lineTo(x - 6, y - 13); ctx.lineTo(x + 6, y - 13);
      ctx.closePath();
      ctx.fill();
      ctx.fillText(String(k + 1), x, y - 17);
    });
  }

  function colour(t) {
    t = Math.min(1, Math.max(0, t)) * (COLOURS.length - 1);
    const k = Math.min(COLOURS.length - 2, Math.floor(t)), u = t - k;
    return COLOURS[k].map((c, j) => Math.round(c + (COLOURS[k + 1][j] - c) * u));
  }

  function drawWaterfall(s) {
    const w = waterfall.width, h = waterfall.height, ctx = fallCtx;
    const x0 = MARGIN.left, x1 = w - MARGIN.right, width = Math.floor(x1 - x0);
    ctx.drawImage(waterfall, 0, 0, w, h - WATERFALL_ROW, 0, WATERFALL_ROW, w, h - WATERFALL_ROW);
    ctx.fillStyle = '#0b0e11';
    ctx.fillRect(0, 0, w, WATERFALL_ROW);
    const row = ctx.createImageData(width, WATERFALL_ROW);
    const n = s.levels_db.length;
    for (let c = 0; c < width; c++) {
      const a = Math.floor(c * n / width), b = Math.max(a + 1, Math.floor((c + 1) * n / width));
      let v = -Infinity;
      for (let i = a; i < b && i < n; i++) {
        if (s.levels_db[i] !== null) v = Math.max(v, s.levels_db[i]);
      }
      const rgb = isFinite(v) ? colour((v - state.lo) / (state.hi - state.lo)) : [0, 0, 0];
      for (let r = 0; r < WATERFALL_ROW; r++) {
        const o = 4 * (r * width + c);
        row.data[o] = rgb[0]; row.data[o + 1] = rgb[1]; row.data[o + 2] = rgb[2];
        row.data[o + 3] = 255;
      }
    }
    ctx.putImageData(row, x0, 0);
  }

  function showMarkers(s, marks) {
    const body = document.querySelector('#markers tbody');
    body.replaceChildren();
    marks.forEach((i, k) => {
      const hz = s.start_hz + i * s.step_hz;
      const tr = document.createElement('tr');
      tr.dataset.hz = String(hz);
      tr.dataset.index = String(i);
      tr.append(el('td', String(k + 1)), el('td', mhz(hz, 6)), el('td', s.levels_db[i].toFixed(2)));
      body.append(tr);
    });
  }

  function onSweep(s) {
    state.sweeps += 1;
    state.sweep = s;
    updateAxis(s.levels_db);
    const marks = peaks(s.levels_db, MARKERS);
    drawTrace(s, marks);
    drawWaterfall(s);
    showMarkers(s, marks);
    trace.dataset.points = String(s.levels_db.length);
    trace.dataset.sweep = String(s.sweep);
    document.body.dataset.sweeps = String(state.sweeps);
    const time = document.getElementById('plan-sweep-time');
    if (time) time.textContent = (s.seconds * 1e3).toFixed(1) + ' ms';
    status.textContent = 'sweep ' + s.sweep + ' · ' + new Date(s.time).toLocaleTimeString();
  }

  const events = new EventSource('events');
  events.addEventListener('plan', e => { state.plan = JSON.parse(e.data); showPlan(); });
  events.addEventListener('sweep', e => onSweep(JSON.parse(e.data)));
  events.addEventListener('open', () => { status.textContent = 'connected'; });
  events.addEventListener('error', () => { status.textContent = 'connection lost, retrying'; });
})();
