// The status page: polls the status snapshot, builds the panels when its layout changes,
// updates texts and widths in place otherwise, and draws borders, waveforms and rulers.
// Everything that came from the snapshot goes in as text or through the CSS object model,
// never as markup.
(function () {
  'use strict';

  const core = window.VantrelPage;
  const pollInterval = 250;
  // With one poll at a time, a request that never ends would stop the page for good.
  const pollTimeout = 2000;
  const waveTimeout = 10000;
  const svgNS = 'http://www.w3.org/2000/svg';

  const app = document.getElementById('app');
  const connectButton = document.getElementById('connect');

  const waves = new Map();
  let signature = '';
  let statusETag;
  let ticking = false;
  let fieldCache = new Map();
  let layoutDirty = true;
  let timesDirty = true;
  let borderLoop = 0;
  let connected;

  // What the last build made, so that the update pass and the border loop need no queries.
  let fieldElements = [];
  let borderCanvases = [];
  let waveCanvases = [];
  let nameLines = [];
  let compactMeasured = '';
  let lastSnapshot;

  // ---- Elements -----------------------------------------------------------------------------

  function el(tag, className, content) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (content !== undefined) e.textContent = content;
    return e;
  }
  function px(e, property, value) {
    e.style.setProperty(property, `${value}px`);
  }
  function field(e, name) {
    e.dataset.field = name;
    return e;
  }

  function svg(viewBox, parts) {
    const root = document.createElementNS(svgNS, 'svg');
    root.setAttribute('viewBox', viewBox);
    root.setAttribute('aria-hidden', 'true');
    for (const [tag, attributes] of parts) {
      const part = document.createElementNS(svgNS, tag);
      for (const [key, value] of Object.entries(attributes)) part.setAttribute(key, value);
      root.appendChild(part);
    }
    return root;
  }
  function fadeIcon(className) {
    const box = el('span', className);
    box.appendChild(svg('0 0 16 16', [
      ['rect', { x: 1, y: 1, width: 14, height: 14, fill: 'none', stroke: 'currentColor',
        'stroke-width': 1.4 }],
      ['path', { d: 'M1.7 1.7 L1.7 14.3 L14.3 14.3 Z', fill: 'currentColor' }],
    ]));
    return box;
  }
  function pauseIcon() {
    return svg('0 0 24 24', [
      ['circle', { cx: 12, cy: 12, r: 10, fill: '#ffd60a' }],
      ['rect', { x: 8, y: 7, width: 2.6, height: 10, fill: '#000' }],
      ['rect', { x: 13.4, y: 7, width: 2.6, height: 10, fill: '#000' }],
    ]);
  }

  function badge(label, colour, size) {
    const b = el('span', `badge ${colour}`, label);
    px(b, 'font-size', size);
    return b;
  }
  function chip(number, size) {
    const c = el('span', 'chip', number);
    px(c, 'font-size', size);
    return c;
  }

  function micRow(mics, style) {
    const look = core.micLook(style);
    const row = el('div', 'mics');
    px(row, '--mic-size', look.size);
    row.style.setProperty('--mic-color', look.color);
    row.style.setProperty('--mic-text', look.textColor);
    row.style.fontFamily = look.font;
    for (const mic of mics) row.appendChild(el('span', mic.lit === true ? 'mic lit' : 'mic',
      String(mic.number ?? '')));
    return row;
  }

  // Fade icon, number chip, badges, and the mics pushed to the right.
  function headRow(cue, style, badgeSize, badges) {
    const row = el('div', 'row head');
    const numberSize = core.styleNumber(style, 'number');
    if (cue.fade === true) {
      const icon = fadeIcon('fade-icon');
      px(icon, 'font-size', numberSize);
      row.appendChild(icon);
    }
    if (typeof cue.number === 'string' && cue.number !== '') row.appendChild(chip(cue.number, numberSize));
    for (const [label, colour] of badges) row.appendChild(badge(label, colour, badgeSize));
    const mics = core.micList(cue.mics);
    if (mics.length > 0) {
      const trail = el('div', 'trail');
      trail.appendChild(micRow(mics, style));
      row.appendChild(trail);
    }
    return row;
  }

  function borderCanvas(style, which) {
    const canvas = el('canvas', 'border');
    const b = core.borderSettings(style, which);
    Object.assign(canvas.dataset, {
      which, color: b.color, width: String(b.width ?? ''), blink: b.blink ? '1' : '0',
      mode: b.mode, duration: String(b.duration ?? ''), range: String(b.range ?? ''),
      dots: String(b.dots ?? ''),
    });
    borderCanvases.push(canvas);
    return canvas;
  }

  // The name line (and the duration at the right edge when the cue has one) in a frame. The
  // room for the duration is a margin, not a padding, so that the name's box is where its text
  // lies; fitNames sizes it once the texts are in.
  function nameLine(frame, prefix, size, hasDuration) {
    const name = field(el('div', 'name'), `${prefix}-name`);
    px(name, 'font-size', size);
    frame.appendChild(name);
    if (hasDuration) {
      px(name, 'margin-right', 5 * size);
      const duration = field(el('div', 'duration'), `${prefix}-duration`);
      px(duration, 'font-size', size);
      frame.appendChild(duration);
      nameLines.push({ frame, name, duration, size, measured: '' });
    }
  }

  function progressBar(prefix, style) {
    const bar = field(el('div', 'progress'), `${prefix}-progress`);
    bar.dataset.kind = 'width';
    bar.style.setProperty('background', typeof style.progress === 'string' ? style.progress : '');
    return bar;
  }

  function waveBlock(key, style, withPlayhead) {
    const block = el('div', 'wave-block');
    const ruler = el('div', 'ruler');
    ruler.dataset.ruler = key;
    const stage = el('div', 'wave-stage');
    px(stage, 'height', core.styleNumber(style, 'waveHeight'));
    const canvas = el('canvas', 'wave');
    canvas.dataset.wave = key;
    stage.appendChild(canvas);
    if (withPlayhead) stage.appendChild(el('div', 'playhead'));
    block.append(ruler, stage);
    waveCanvases.push(canvas);
    return block;
  }

  // ---- Building -----------------------------------------------------------------------------

  // The text sits in a span of its own, which the style sheet keeps clear of the CONNECT button
  // and cuts with an ellipsis where the two would meet.
  function title(text, size, colour) {
    const h = el('h1');
    h.appendChild(el('span', 'title-text', text));
    px(h, 'font-size', size);
    if (colour) h.style.setProperty('color', colour);
    return h;
  }

  function cueBadges(cue, withLoop) {
    const badges = [];
    if (cue.autoContinue === true) badges.push(['AUTO CONTINUE', 'yellow']);
    if (cue.autoFollow === true) badges.push(['AUTO FOLLOW', 'orange']);
    if (withLoop && cue.loop === true) badges.push(['LOOP', 'purple']);
    return badges;
  }

  function playingSection(snapshot, playing, style) {
    const section = el('section', 'section');
    section.appendChild(title('PLAYING CUE', core.styleNumber(style, 'playingTitle'),
      core.statusColor(snapshot.playingStatus)));
    const nameSize = core.styleNumber(style, 'playingName');
    if (playing.length === 0) {
      const frame = el('div', 'frame');
      frame.appendChild(borderCanvas(style, 'playing'));
      const name = field(el('div', 'name', 'NO CUE'), 'empty-name');
      px(name, 'font-size', nameSize);
      frame.appendChild(name);
      section.appendChild(frame);
      return section;
    }

    const cue = playing[0];
    section.appendChild(headRow(cue, style, core.styleNumber(style, 'playingBadge'),
      cueBadges(cue, true)));
    const frame = el('div', 'frame');
    frame.appendChild(borderCanvas(style, 'playing'));
    frame.appendChild(progressBar('p0', style));
    nameLine(frame, 'p0', nameSize, typeof cue.durationLabel === 'string');
    section.appendChild(frame);

    const time = core.styleNumber(style, 'time');
    const times = el('div', 'times');
    px(times, 'font-size', time);
    px(times, 'min-height', Math.max(30, time + 6));
    times.append(field(el('span', 'elapsed'), 'p0-elapsed'),
      field(el('span', 'remaining'), 'p0-remaining'));
    section.appendChild(times);

    if (typeof cue.waveformID === 'string') section.appendChild(waveBlock('p0', style, true));
    if (playing.length > 1) section.appendChild(compactBox(playing.slice(1), style));
    return section;
  }

  function compactBox(cues, style) {
    const box = el('div', 'compact');
    const line = typeof style.playingBorder === 'string' ? style.playingBorder : '';
    box.style.setProperty('border-color', line);
    box.style.setProperty('--line', line);
    const size = core.styleNumber(style, 'compact');
    const columns = core.compactColumns(cues);
    const numberWidth = Math.max(0, ...columns.numbers.map((n) => measure(n, size)));
    cues.forEach((cue, k) => {
      const prefix = `p${k + 1}`;
      const row = el('div', 'compact-row');
      px(row, 'font-size', size);
      row.appendChild(progressBar(prefix, style));
      if (columns.fade) row.appendChild(cue.fade === true ? fadeIcon('fade-cell') : el('span', 'fade-cell'));
      if (columns.number) {
        const num = el('span', 'num', typeof cue.number === 'string' ? cue.number : '');
        px(num, 'width', numberWidth);
        row.appendChild(num);
      }
      row.appendChild(field(el('span', 'name'), `${prefix}-name`));
      const times = el('span', 'compact-times');
      times.append(field(el('span', 'elapsed'), `${prefix}-elapsed`),
        field(el('span', 'remain'), `${prefix}-remaining`),
        field(el('span', 'total'), `${prefix}-duration`));
      row.appendChild(times);
      const pause = el('span', 'pause-cell');
      if (cue.mark === 'pause') pause.appendChild(pauseIcon());
      row.appendChild(pause);
      box.appendChild(row);
    });
    return box;
  }

  function nextSection(next, style) {
    const section = el('section', 'section');
    section.appendChild(title('NEXT CUE', core.styleNumber(style, 'nextTitle'), '#fff'));
    const badges = cueBadges(next, false);
    if (next.armed === false) badges.push(['NOT ARMED', 'red']);
    section.appendChild(headRow(next, style, core.styleNumber(style, 'nextBadge'), badges));

    const frame = el('div', 'frame');
    frame.appendChild(borderCanvas(style, 'next'));
    if (next.armed === false) {
      const hatch = el('div', 'hatch');
      const width = core.isNumber(style.nextBorderWidth) ? style.nextBorderWidth : 2;
      // Half the border's width, but never past the middle of the frame.
      hatch.style.setProperty('inset', `min(${Math.max(0, width / 2)}px, 50%)`);
      frame.appendChild(hatch);
    }
    nameLine(frame, 'next', core.styleNumber(style, 'nextName'),
      typeof next.durationLabel === 'string');
    section.appendChild(frame);
    if (typeof next.waveformID === 'string') section.appendChild(waveBlock('next', style, false));
    return section;
  }

  function timerSection(timer, style) {
    const section = el('section', 'section');
    section.appendChild(title('TIMER', core.styleNumber(style, 'nextTitle')));
    const grid = el('div', 'timer-grid');
    const time = core.styleNumber(style, 'time');
    for (const [caption, name] of [['TIMER', 'timer'], ['CURRENT TIME', 'clock']]) {
      const box = el('div', 'timer-box');
      const value = field(el('div', 'value'), name);
      px(value, 'font-size', time);
      box.append(el('div', 'caption', caption), value);
      grid.appendChild(box);
    }
    section.appendChild(grid);
    const actions = el('div', 'actions');
    for (const button of core.timerButtons(timer.phase)) {
      const b = el('button', button.className, button.label);
      b.type = 'button';
      b.addEventListener('click', () => send('/api/timer', { action: button.action }));
      actions.appendChild(b);
    }
    section.appendChild(actions);
    return section;
  }

  function build(snapshot) {
    fieldCache = new Map();
    borderCanvases = [];
    waveCanvases = [];
    nameLines = [];
    compactMeasured = '';
    const { playing, next, timer, style } = core.snapshotParts(snapshot);
    const playingPart = snapshot.showPlaying === true ? playingSection(snapshot, playing, style) : null;
    const nextPart = snapshot.showNext === true ? nextSection(next || {}, style) : null;
    const timerPart = snapshot.showTimer === true ? timerSection(timer || {}, style) : null;
    const order = snapshot.swap === true ? [nextPart, playingPart, timerPart]
      : [playingPart, nextPart, timerPart];
    app.replaceChildren(...order.filter(Boolean));
    fieldElements = Array.from(app.querySelectorAll('[data-field]'));
  }

  // ---- Updating -----------------------------------------------------------------------------

  function update(snapshot) {
    const values = core.fieldValues(snapshot);
    let timeChanged = false;
    let nameChanged = false;
    for (const e of fieldElements) {
      const name = e.dataset.field;
      if (!Object.prototype.hasOwnProperty.call(values, name)) continue;
      const value = values[name];
      if (fieldCache.get(e) === value) continue;
      fieldCache.set(e, value);
      if (e.dataset.kind === 'width') {
        e.style.width = `${Math.min(1, Math.max(0, value)) * 100}%`;
      } else {
        if (e.textContent !== value) e.textContent = value;
        if (e.parentElement.classList.contains('frame')) nameChanged = true;
        else if (e.closest('.times, .compact-row')) timeChanged = true;
      }
    }
    if (timeChanged || timesDirty) {
      measureTimes();
      timesDirty = false;
    }
    if (nameChanged || layoutDirty) fitNames();
    // A name on more or fewer lines changes its frame's height, and so its border.
    if (nameChanged && !layoutDirty && !borderLoop) startBorders();
    drawWaves(snapshot);
    if (layoutDirty) {
      startBorders();
      layoutDirty = false;
    }
  }

  let probe;
  // The width of a text at a font size, rounded up to a whole pixel; with `longestWord`, the width
  // of the widest piece the browser will not break a line in (a word, or one CJK character).
  function measure(text, size, weight = 400, tabular = true, longestWord = false) {
    if (!probe) {
      probe = el('span', 'probe');
      probe.setAttribute('aria-hidden', 'true');
      document.body.appendChild(probe);
    }
    px(probe, 'font-size', size);
    probe.style.fontWeight = String(weight);
    probe.style.fontVariantNumeric = tabular ? 'tabular-nums' : 'normal';
    probe.classList.toggle('words', longestWord);
    probe.textContent = text;
    return Math.ceil(probe.getBoundingClientRect().width);
  }

  // The room right of each name for its duration (see nameReserve), measured again when the
  // frame's width or a text changed.
  function fitNames() {
    for (const line of nameLines) {
      const { frame, name, duration, size } = line;
      const look = getComputedStyle(frame);
      const inner = frame.clientWidth - parseFloat(look.paddingLeft) - parseFloat(look.paddingRight);
      const key = `${inner}|${name.textContent}|${duration.textContent}`;
      if (line.measured === key) continue;
      line.measured = key;
      const fit = core.nameReserve(inner, size, measure(name.textContent, size, 600, false, true),
        measure(duration.textContent, size, 600, false));
      px(name, 'margin-right', fit.reserve);
      frame.classList.toggle('duration-below', fit.below);
    }
  }

  function fontSizeOf(e, fallback) {
    const size = parseFloat(e.style.fontSize);
    return Number.isFinite(size) && size > 0 ? size : fallback;
  }

  // Fixed widths for the time texts, so that their digits do not make the rows jump.
  function measureTimes() {
    for (const row of app.querySelectorAll('.times')) {
      const size = fontSizeOf(row, 24);
      for (const span of row.children) {
        const key = `${span.textContent.length}|${size}`;
        if (span.dataset.measured === key) continue;
        span.dataset.measured = key;
        px(span, 'width', span.textContent === '' ? 0 : measure(span.textContent, size));
      }
    }
    const rows = Array.from(app.querySelectorAll('.compact-row'));
    if (rows.length === 0) return;
    const size = fontSizeOf(rows[0], 10);
    const cells = rows.map((row) => Array.from(row.querySelector('.compact-times').children));
    const key = `${size}|${cells.map((c) => c.map((s) => s.textContent.length).join(',')).join(';')}`;
    if (key === compactMeasured) return;
    compactMeasured = key;
    for (let column = 0; column < 3; column += 1) {
      const weight = column === 2 ? 600 : 400;
      const width = Math.max(0, ...cells.map((c) => (c[column].textContent === '' ? 0
        : measure(c[column].textContent, size, weight))));
      for (const c of cells) px(c[column], 'width', width);
    }
  }

  function paintConnection(isConnected) {
    if (isConnected === connected) return;
    connected = isConnected;
    connectButton.dataset.on = isConnected ? '1' : '0';
    if (isConnected) {
      connectButton.replaceChildren(el('span', 'dot'), document.createTextNode('CONNECTED'));
      connectButton.title = '已连接 QLab';
    } else {
      connectButton.replaceChildren(document.createTextNode('CONNECT'));
      connectButton.title = '连接 QLab';
    }
    fitTitle();
  }

  // The width of the first title's line that the fixed CONNECT button covers, and a gap: the
  // style sheet keeps that title clear of it.
  const titleGap = 8;
  function fitTitle() {
    const covered = app.getBoundingClientRect().right - connectButton.getBoundingClientRect().left;
    px(app, '--connect-room', Math.max(0, Math.ceil(covered) + titleGap));
  }

  // ---- Borders ------------------------------------------------------------------------------

  function pixelRatio() {
    return window.devicePixelRatio || 1;
  }

  // Sizes the backing store, scales and clears; returns the context.
  function prepareCanvas(canvas, width, height, ratio) {
    const w = Math.floor(width * ratio);
    const h = Math.floor(height * ratio);
    if (canvas.width !== w) canvas.width = w;
    if (canvas.height !== h) canvas.height = h;
    const context = canvas.getContext('2d');
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    context.clearRect(0, 0, width, height);
    return context;
  }

  // Draws every border once; true when one of them blinks.
  function drawBorders(now) {
    const t = now / 1000;
    let blinking = false;
    for (const canvas of borderCanvases) {
      const frame = canvas.parentElement;
      const d = canvas.dataset;
      if (!frame || !d.color) continue;
      const w = frame.clientWidth;
      const h = frame.clientHeight;
      if (w < 2 || h < 2) continue;
      const ratio = pixelRatio();
      const line = core.borderLineWidth(Number(d.width) || 0, w, h);
      const blink = d.blink === '1';
      const duration = core.blinkDuration(Number(d.duration) || 0);
      // A pulsing border is the plain one seen through a changing opacity, which the
      // compositor animates: nothing is drawn again and no frame loop is needed for it.
      const pulsing = blink && d.mode === 'normal';
      if (pulsing) pulse(canvas, duration);
      else if (blink) blinking = true;
      if (!blink || pulsing) {
        const stamp = [w, h, ratio, line, d.color, d.mode, blink ? 1 : 0].join('|');
        if (d.stamp === stamp) continue;
        d.stamp = stamp;
      }
      const context = prepareCanvas(canvas, w, h, ratio);
      const rect = () => context.strokeRect(line / 2, line / 2, Math.max(0, w - line),
        Math.max(0, h - line));
      context.lineWidth = line;
      context.lineJoin = 'miter';
      if (!blink || pulsing) {
        context.strokeStyle = core.withAlpha(d.color, 1);
        rect();
      } else if (d.mode === 'marquee') {
        context.strokeStyle = core.withAlpha(d.color, 0.2);
        rect();
        context.lineCap = 'round';
        const range = core.highlightRange(Number(d.range) || 0);
        for (const s of core.marqueeSegments(w, h, line, t, duration, range)) {
          context.strokeStyle = core.withAlpha(d.color, s.alpha);
          context.beginPath();
          context.moveTo(s.from.x, s.from.y);
          context.lineTo(s.to.x, s.to.y);
          context.stroke();
        }
      } else {
        context.fillStyle = d.color;
        const range = core.highlightRange(Number(d.range) || 0);
        const count = core.dotCount(Number(d.dots) || 0);
        for (const q of core.dotSquares(w, h, line, t, duration, range, count))
          context.fillRect(q.x - q.size / 2, q.y - q.size / 2, q.size, q.size);
      }
    }
    return blinking;
  }

  const pulses = new WeakMap();
  // The opacity of a pulsing border, on the document's timeline so that every pulse with the
  // same duration keeps the same phase (that of core.blinkAlpha).
  function pulse(canvas, duration) {
    const running = pulses.get(canvas);
    if (running && running.duration === duration) return;
    if (running) running.animation.cancel();
    const animation = canvas.animate(core.pulseKeyframes(),
      { duration: duration * 1000, iterations: Infinity, direction: 'alternate', easing: 'linear' });
    animation.startTime = 0;
    pulses.set(canvas, { animation, duration });
  }

  // Moving borders are drawn at most 30 times a second, as the program's own views are.
  const frameInterval = 1000 / 30;
  let lastBorderDraw = 0;

  function borderFrame(now) {
    borderLoop = 0;
    if (now - lastBorderDraw < frameInterval - 2) {
      borderLoop = requestAnimationFrame(borderFrame);
      return;
    }
    lastBorderDraw = now;
    if (drawBorders(now)) borderLoop = requestAnimationFrame(borderFrame);
  }

  // A pass now; the loop goes on while a border blinks, never with two frames pending.
  function startBorders() {
    if (drawBorders(performance.now()) && !borderLoop) borderLoop = requestAnimationFrame(borderFrame);
  }

  // ---- Waveforms ----------------------------------------------------------------------------

  // A waveform that is not ready is asked for again at an update pass a second later at the
  // earliest: a show without uploads should not cost a request per poll and waveform.
  const waveRetryDelay = 1000;

  function requestWave(id) {
    const entry = waves.get(id);
    if (entry && !(entry.retryAt <= performance.now())) return;
    waves.set(id, { ready: false });
    const notReady = () => waves.set(id, { ready: false, retryAt: performance.now() + waveRetryDelay });
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), waveTimeout);
    fetch(`/api/waveform?id=${encodeURIComponent(id)}`, { cache: 'no-store', signal: controller.signal })
      .then((response) => response.json())
      .then((wave) => {
        if (core.objectOr(wave).ready === true && Array.isArray(wave.left)) waves.set(id, wave);
        else notReady();
      })
      .catch(notReady)
      .finally(() => clearTimeout(timer));
  }

  function tracePath(context, points, top) {
    context.beginPath();
    points.forEach((p, k) => (k === 0 ? context.moveTo(p.x, top + p.y) : context.lineTo(p.x, top + p.y)));
    context.closePath();
  }

  function drawEnvelope(context, points, top, fill, stroke) {
    if (points.length === 0) return;
    tracePath(context, points, top);
    context.fillStyle = fill;
    context.fill();
    context.lineWidth = 1;
    context.lineJoin = 'miter';
    context.strokeStyle = stroke;
    context.stroke();
  }

  function drawWave(canvas, key, cue, wave, style) {
    const stage = canvas.parentElement;
    const width = canvas.clientWidth || (stage && stage.clientWidth) || 300;
    const height = canvas.clientHeight || core.styleNumber(style, 'waveHeight');
    if (width < 2 || height < 2) return;
    const ratio = pixelRatio();
    const next = key === 'next';
    const fill = String((next ? style.nextFill : style.playingFill) ?? '');
    const stroke = String((next ? style.nextStroke : style.playingStroke) ?? '');
    const duration = core.isNumber(wave.duration) ? wave.duration : 0;
    const sig = [Math.round(width), Math.round(height), ratio, cue.waveformID,
      core.isNumber(cue.startTime) ? cue.startTime : 0, core.isNumber(cue.endTime) ? cue.endTime : 0,
      style.mono === true ? 1 : 0, fill, stroke, Math.round(duration * 10),
      wave.left.length, Array.isArray(wave.right) ? wave.right.length : 0].join('|');
    if (canvas.dataset.sig === sig) return;
    canvas.dataset.sig = sig;

    const context = prepareCanvas(canvas, width, height, ratio);
    const lanes = core.waveLanes(wave, style.mono === true);
    const trim = core.trimFractions(cue.startTime, cue.endTime, duration);
    const gap = 4;
    const laneHeight = (height - gap * (lanes.length - 1)) / lanes.length;
    lanes.forEach((values, i) => {
      const top = i * (laneHeight + gap);
      const points = core.envelopeOutline(values, width, laneHeight);
      if (points.length === 0) return;
      drawEnvelope(context, points, top, 'rgba(128,128,128,0.450)', 'rgba(191,191,191,0.750)');
      context.fillStyle = 'rgba(128,128,128,0.220)';
      context.fillRect(0, top, trim.start * width, laneHeight);
      context.fillRect(trim.end * width, top, width - trim.end * width, laneHeight);
      context.save();
      context.beginPath();
      context.rect(trim.start * width, top, (trim.end - trim.start) * width, laneHeight);
      context.clip();
      drawEnvelope(context, points, top, fill, stroke);
      context.restore();
    });
    drawRuler(key, duration, width);
  }

  function drawRuler(key, duration, width) {
    const ruler = app.querySelector(`.ruler[data-ruler="${key}"]`);
    if (!ruler || !(duration > 0)) return;
    const mark = `${duration}|${Math.round(width)}`;
    if (ruler.dataset.mark === mark) return;
    ruler.dataset.mark = mark;
    const parts = [el('div', 'base')];
    const { marks, closing } = core.rulerMarks(duration, width);
    const tick = (x) => {
      const t = el('div', 'tick');
      px(t, 'left', x);
      parts.push(t);
    };
    for (const m of marks) {
      tick(m.x);
      const label = el('span', 'label', m.label);
      px(label, 'left', m.x);
      parts.push(label);
    }
    if (closing !== undefined) tick(closing - 1);
    ruler.replaceChildren(...parts);
  }

  function drawWaves(snapshot) {
    const { playing, next, style } = core.snapshotParts(snapshot);
    for (const canvas of waveCanvases) {
      const key = canvas.dataset.wave;
      const cue = key === 'next' ? next : playing[Number(key.slice(1))];
      if (!cue || typeof cue.waveformID !== 'string') continue;
      const wave = waves.get(cue.waveformID);
      if (!wave || wave.ready !== true) {
        requestWave(cue.waveformID);
        continue;
      }
      if (layoutDirty || canvas.dataset.sig === undefined) drawWave(canvas, key, cue, wave, style);
      if (key === 'p0') placePlayhead(canvas, cue, wave, style);
    }
  }

  function placePlayhead(canvas, cue, wave, style) {
    const line = canvas.parentElement && canvas.parentElement.querySelector('.playhead');
    if (!line) return;
    const fraction = core.playheadFraction(cue, wave.duration);
    if (fraction === undefined) {
      line.style.display = 'none';
      return;
    }
    line.style.setProperty('background', typeof style.playhead === 'string' ? style.playhead : '');
    line.style.left = `${fraction * 100}%`;
    line.style.display = 'block';
  }

  // ---- Polling and commands -----------------------------------------------------------------

  function render(snapshot) {
    const s = core.objectOr(snapshot);
    lastSnapshot = s;
    paintConnection(s.connected === true);
    const next = core.layoutSignature(s);
    if (next !== signature) {
      signature = next;
      layoutDirty = true;
      timesDirty = true;
      build(s);
    }
    update(s);
  }

  async function poll() {
    if (ticking) return;
    ticking = true;
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), pollTimeout);
    try {
      const headers = statusETag ? { 'If-None-Match': statusETag } : {};
      const response = await fetch('/api/status', { cache: 'no-store', headers, signal: controller.signal });
      if (response.status === 304 || !response.ok) return;
      const tag = response.headers.get('ETag');
      const snapshot = await response.json();
      try {
        render(snapshot);
      } catch (error) {
        console.error(error); // for whoever debugs the page; the user sees the last picture
        return;
      }
      // Kept only once the snapshot is shown, so one that failed is asked for again.
      if (tag) statusETag = tag;
    } catch (error) {
      // Lost, timed out or not JSON: the page keeps its last picture; the next poll tries again.
    } finally {
      clearTimeout(timer);
      ticking = false;
    }
  }

  function send(path, body) {
    const init = { method: 'POST', cache: 'no-store' };
    if (body !== undefined) {
      init.headers = { 'Content-Type': 'application/json' };
      init.body = JSON.stringify(body);
    }
    fetch(path, init).catch(() => {});
  }

  connectButton.addEventListener('click', () => {
    if (connected !== true) send('/api/connect');
  });
  window.addEventListener('resize', () => {
    layoutDirty = true;
    timesDirty = true;
    fitNames();
    fitTitle();
    if (lastSnapshot) drawWaves(lastSnapshot);
    if (!borderLoop) startBorders();
  });

  poll();
  setInterval(poll, pollInterval);
})();
