// The status page's pure helpers: everything the page decides from a snapshot, a style or a
// waveform without touching the document. The page loads this file as a plain script (it
// defines `VantrelPage`); node loads it as a CommonJS module for the helper tests.
(function (root) {
  'use strict';

  // The style of the empty snapshot: what a missing or unusable style value falls back to.
  const styleDefaults = Object.freeze({
    playingTitle: 22, playingName: 70, nextTitle: 22, nextName: 70, time: 24, number: 17,
    compact: 10, playingBadge: 16, nextBadge: 16, waveHeight: 120,
    playingBorderWidth: 2, nextBorderWidth: 2, playingBlinkDuration: 1, nextBlinkDuration: 1,
    playingHighlight: 0.1, nextHighlight: 0.1, playingDots: 8, nextDots: 8, micSize: 28,
  });

  // Settings load unclamped, so every loop over them is bounded before it runs.
  const maxDots = 1000;
  const minBlinkDuration = 0.1;

  function isObject(value) {
    return typeof value === 'object' && value !== null && !Array.isArray(value);
  }
  function objectOr(value) {
    return isObject(value) ? value : {};
  }
  function isNumber(value) {
    return typeof value === 'number' && Number.isFinite(value);
  }
  function text(value) {
    return typeof value === 'string' ? value : undefined;
  }
  function clamp(value, low, high) {
    return Math.min(high, Math.max(low, value));
  }

  // A style number, or its default when absent, not a number, or not above 0.
  function styleNumber(style, key) {
    const value = objectOr(style)[key];
    return isNumber(value) && value > 0 ? value : styleDefaults[key];
  }

  // The snapshot with its parts made safe to read: a missing `playing` is an empty list, a
  // missing `next`, `timer` or `style` stays missing (their fields are left unwritten).
  function snapshotParts(snapshot) {
    const s = objectOr(snapshot);
    return {
      playing: Array.isArray(s.playing) ? s.playing.map(objectOr) : [],
      next: isObject(s.next) ? s.next : undefined,
      timer: isObject(s.timer) ? s.timer : undefined,
      style: objectOr(s.style),
    };
  }

  function flag(value) {
    return value === undefined || value === null ? '' : String(value);
  }

  function micList(mics) {
    return Array.isArray(mics) ? mics.map(objectOr) : [];
  }

  // The badges' numbers in order, "*" after a lit one, joined by ",".
  function micKey(mics) {
    return micList(mics).map((m) => flag(m.number) + (m.lit === true ? '*' : '')).join(',');
  }

  // What the panels are built from: a different value here means a new build; names, times,
  // progress and the other style values are updated in place or wait for the next build.
  function layoutSignature(snapshot) {
    const s = objectOr(snapshot);
    const { playing, next, style } = snapshotParts(s);
    const n = next || {};
    const cues = playing.map((c) => [
      flag(c.id), flag(c.number), c.fade === true, c.autoContinue === true,
      c.autoFollow === true, c.loop === true, flag(c.mark), text(c.durationLabel) !== undefined,
      flag(c.waveformID), micKey(c.mics),
    ].join(':')).join(',');
    return [
      flag(s.showPlaying), flag(s.showNext), flag(s.showTimer), flag(s.swap),
      flag(s.playingReady), flag(s.playingStatus), cues,
      [flag(n.number), n.fade === true, n.autoContinue === true, n.autoFollow === true,
        flag(n.armed), text(n.durationLabel) !== undefined, flag(n.waveformID),
        micKey(n.mics)].join(':'),
      flag(objectOr(s.timer).phase),
      [style.playingName, style.nextName, style.compact, style.waveHeight, style.mono,
        style.playingBlinkMode, style.nextBlinkMode, style.micSize, style.micColor,
        style.micFont].map(flag).join(':'),
    ].join('|');
  }

  // The value of every field the update pass writes, by `data-field` name. Absent labels are
  // empty texts; a missing `next` or `timer` gives no fields at all.
  function fieldValues(snapshot) {
    const { playing, next, timer } = snapshotParts(snapshot);
    const values = {};
    playing.forEach((cue, i) => {
      values[`p${i}-name`] = text(cue.name) ?? '';
      values[`p${i}-elapsed`] = text(cue.elapsedLabel) ?? '';
      values[`p${i}-remaining`] = text(cue.remainingLabel) ?? '';
      values[`p${i}-duration`] = text(cue.durationLabel) ?? '';
      values[`p${i}-progress`] = isNumber(cue.progress) ? cue.progress : 0;
    });
    if (next) {
      values['next-name'] = text(next.name) ?? '';
      values['next-duration'] = text(next.durationLabel) ?? '';
    }
    if (timer) {
      values.timer = text(timer.label) ?? '';
      values.clock = text(timer.clock) ?? '';
    }
    return values;
  }

  // The stopwatch buttons of a phase: label, class and the action it posts.
  function timerButtons(phase) {
    const start = { label: 'START', className: 'go', action: 'start' };
    if (phase === 'running') return [{ label: 'STOP', className: 'stop', action: 'stop' }];
    if (phase === 'stopped') return [start, { label: 'RESET', className: 'reset', action: 'reset' }];
    return [start];
  }

  // The compact rows' optional columns, decided once for all rows: a fade column when any cue
  // is a fade, a number column when any has a number (`numbers` are the texts to measure it by).
  function compactColumns(cues) {
    const list = Array.isArray(cues) ? cues.map(objectOr) : [];
    const numbers = list.map((c) => text(c.number)).filter((n) => n !== undefined && n !== '');
    return { fade: list.some((c) => c.fade === true), number: numbers.length > 0, numbers };
  }

  // How far the duration label sits from the right edge of its frame, in CSS pixels.
  const durationInset = 12;

  // The room kept right of a cue's name for its duration, in a frame whose content is `inner`
  // pixels wide, for a name at `size` pixels whose longest word is `longestWord` pixels wide and a
  // duration label `duration` pixels wide. The full reserve, 5 × the name size, holds while the
  // name keeps room for its longest word; narrower, it shrinks toward what the duration itself
  // takes (its width and its inset), never below, so the duration never covers the name. Where a
  // word must still break beside the duration, the duration goes below the name instead when
  // that keeps the word whole, or when the name would have less than half the line beside it (a
  // phone, with names at their usual size, would show a few letters a line).
  function nameReserve(inner, size, longestWord, duration) {
    const least = duration + durationInset;
    const beside = inner - least;
    if (beside < longestWord && (longestWord <= inner || beside < inner / 2)) {
      return { reserve: 0, below: true };
    }
    return { reserve: Math.max(least, Math.min(5 * size, inner - longestWord)), below: false };
  }

  // The colour of the PLAYING CUE title by the playing status.
  function statusColor(status) {
    return { play: '#30d158', pause: '#ffd60a', stop: '#ff453a' }[status] ?? '#fff';
  }

  // The mic row's look, with the fallbacks of a missing style.
  function micLook(style) {
    const s = objectOr(style);
    return {
      size: isNumber(s.micSize) && s.micSize > 0 ? s.micSize : 28,
      color: text(s.micColor) ?? '#ffd60a',
      textColor: text(s.micText) ?? '#000',
      font: text(s.micFont) ?? 'ui-monospace, monospace',
    };
  }

  // ---- Borders ------------------------------------------------------------------------------

  // One side's border settings ("playing" or "next") from the style, as the canvas carries them.
  function borderSettings(style, which) {
    const s = objectOr(style);
    return {
      color: text(s[`${which}Border`]) ?? '',
      width: s[`${which}BorderWidth`],
      blink: s[`${which}Blink`] === true,
      mode: text(s[`${which}BlinkMode`]) ?? 'normal',
      duration: s[`${which}BlinkDuration`],
      range: s[`${which}Highlight`],
      dots: s[`${which}Dots`],
    };
  }

  // The line width: the configured one (2 when absent or 0), at least 1 and at most half the
  // frame's shorter side.
  function borderLineWidth(width, w, h) {
    const configured = isNumber(width) && width !== 0 ? width : 2;
    return Math.min(Math.max(1, configured), Math.max(1, Math.min(w, h) / 2));
  }

  // The time base of an animation: 1 s when absent or 0, never below 0.1 s.
  function blinkDuration(duration) {
    const d = isNumber(duration) && duration !== 0 ? duration : 1;
    return Math.max(minBlinkDuration, d);
  }

  function highlightRange(range) {
    return isNumber(range) && range !== 0 ? range : 0.1;
  }

  // The number of dots: 8 when absent or 0, from 1 to 1000.
  function dotCount(dots) {
    const n = isNumber(dots) && dots !== 0 ? Math.floor(dots) : 8;
    return clamp(n, 1, maxDots);
  }

  function positiveModulo(value, modulus) {
    const r = value % modulus;
    return r < 0 ? r + modulus : r;
  }

  // The alpha of a pulsing border at time t (seconds): smooth between 0.5 and 1, period 2D.
  function blinkAlpha(t, duration) {
    const s = Math.max(0.05, duration);
    const c = positiveModulo(t, 2 * s) / s;
    const x = c <= 1 ? c : 2 - c;
    return 0.5 + 0.5 * (x * x * (3 - 2 * x));
  }

  // Keyframes of one rise of a pulse (0.5 to 1 along the same smooth curve as blinkAlpha), to
  // run alternately: the fall mirrors the rise.
  function pulseKeyframes(steps = 20) {
    const frames = [];
    for (let k = 0; k <= steps; k += 1) {
      const x = k / steps;
      frames.push({ offset: x, opacity: 0.5 + 0.5 * (x * x * (3 - 2 * x)) });
    }
    return frames;
  }

  // The point at fraction f of the way round a w × h rectangle inset by `inset`, clockwise from
  // the top left corner.
  function borderPoint(f, w, h, inset) {
    const p = 2 * (w + h);
    const d = positiveModulo(f, 1) * p;
    const half = inset / 2;
    if (d < w) return { x: d, y: half };
    if (d - w < h) return { x: w - half, y: d - w };
    if (d - w - h < w) return { x: w - (d - w - h), y: h - half };
    return { x: half, y: h - (d - 2 * w - h) };
  }

  // A colour text with another alpha: rgba(…) and rgb(…) keep their first three components,
  // any other text is returned unchanged.
  function withAlpha(color, alpha) {
    const match = /^\s*rgba?\(\s*([^,()]+),\s*([^,()]+),\s*([^,()]+)(?:,[^()]*)?\)\s*$/i.exec(
      String(color));
    if (!match) return color;
    return `rgba(${match[1].trim()},${match[2].trim()},${match[3].trim()},${alpha.toFixed(3)})`;
  }

  // The lit segments of a marquee at time t: every 6 px of the border within the lit section
  // (alpha 0.8) or its fading ends, as line segments with their alpha.
  function marqueeSegments(w, h, lineWidth, t, duration, range) {
    const p = 2 * (w + h);
    if (!(p > 0)) return [];
    const phase = positiveModulo(t / duration, 1);
    const lit = Math.max(8, range * p);
    const fade = Math.min(0.4 * lit, 0.15 * p);
    const centre = phase * p;
    const segments = [];
    for (let d = 0; d < p; d += 6) {
      let delta = Math.abs(d - centre);
      if (delta > p / 2) delta = p - delta;
      let alpha;
      if (delta < lit / 2) alpha = 0.8;
      else if (delta < lit / 2 + fade) alpha = 0.8 * (1 - (delta - lit / 2) / fade);
      else continue;
      segments.push({
        from: borderPoint(d / p, w, h, lineWidth),
        to: borderPoint(((d + 6) % p) / p, w, h, lineWidth),
        alpha,
      });
    }
    return segments;
  }

  // The dots at time t: centres and the side of their squares.
  function dotSquares(w, h, lineWidth, t, duration, range, count) {
    const size = Math.max(1.2 * lineWidth, Math.min(2.5 * lineWidth, 20 * range));
    const phase = positiveModulo(t / duration, 1);
    const squares = [];
    for (let k = 0; k < count; k += 1) {
      const centre = borderPoint(positiveModulo(k / count + phase, 1), w, h, size);
      squares.push({ x: centre.x, y: centre.y, size });
    }
    return squares;
  }

  // ---- Waveforms and rulers -----------------------------------------------------------------

  // Start and end of the played part as fractions of the file.
  function trimFractions(startTime, endTime, duration) {
    if (!(isNumber(duration) && duration > 0)) return { start: 0, end: 1 };
    const start = clamp((isNumber(startTime) ? startTime : 0) / duration, 0, 1);
    const endValue = isNumber(endTime) && endTime > 0 ? endTime : duration;
    return { start, end: clamp(endValue / duration, start, 1) };
  }

  function numberList(values) {
    return Array.isArray(values) ? values : [];
  }

  // The lanes to draw: the left channel alone; both when the waveform is stereo and not shown
  // mono; one lane of the per-point maxima when a stereo waveform is shown mono.
  function waveLanes(wave, mono) {
    const w = objectOr(wave);
    const left = numberList(w.left);
    const right = numberList(w.right);
    if (w.stereo !== true || right.length === 0) return [left];
    if (mono !== true) return [left, right];
    const n = Math.min(left.length, right.length);
    const lane = new Array(n);
    for (let k = 0; k < n; k += 1) lane[k] = Math.max(Number(left[k]) || 0, Number(right[k]) || 0);
    return [lane];
  }

  // The closed outline of an envelope of n values over W × H, mirrored about the middle.
  function envelopeOutline(values, width, height) {
    const v = numberList(values);
    const n = v.length;
    if (n === 0) return [];
    const a = (k) => Math.max(0, (Number(v[k]) || 0) * 0.45);
    const x = (k) => ((k + 0.5) / n) * width;
    if (n === 1) {
      const amp = a(0);
      return [{ x: 0, y: (0.5 - amp) * height }, { x: width, y: (0.5 - amp) * height },
        { x: width, y: (0.5 + amp) * height }, { x: 0, y: (0.5 + amp) * height }];
    }
    const points = [{ x: 0, y: (0.5 - a(0)) * height }];
    for (let k = 0; k < n; k += 1) points.push({ x: x(k), y: (0.5 - a(k)) * height });
    points.push({ x: width, y: (0.5 - a(n - 1)) * height });
    points.push({ x: width, y: (0.5 + a(n - 1)) * height });
    for (let k = n - 1; k >= 0; k -= 1) points.push({ x: x(k), y: (0.5 + a(k)) * height });
    points.push({ x: 0, y: (0.5 + a(0)) * height });
    return points;
  }

  // Where the large card's playhead stands, as a fraction of the width; none when hidden.
  function playheadFraction(cue, duration) {
    const c = objectOr(cue);
    if (!(isNumber(duration) && duration > 0) || !isNumber(c.startTime)) return undefined;
    const elapsed = isNumber(c.elapsedSeconds) ? c.elapsedSeconds : 0;
    return clamp((c.startTime + elapsed) / duration, 0, 1);
  }

  function twoDigits(n) {
    return String(n).padStart(2, '0');
  }

  // m:ss, or h:mm:ss from one hour, whole seconds rounded down.
  function rulerLabel(seconds) {
    const s = Math.floor(seconds);
    const h = Math.floor(s / 3600);
    const m = Math.floor((s % 3600) / 60);
    return h > 0 ? `${h}:${twoDigits(m)}:${twoDigits(s % 60)}` : `${m}:${twoDigits(s % 60)}`;
  }

  const rulerSteps = [1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600];

  // The marks of a ruler over T seconds and W pixels: labelled ticks about 80 px apart, and a
  // closing tick at W when the last mark stops short of it.
  function rulerMarks(duration, width) {
    if (!(isNumber(duration) && duration > 0) || !(isNumber(width) && width > 0))
      return { marks: [], closing: undefined };
    const wanted = Math.max(2, Math.floor(width / 80));
    const ideal = duration / wanted;
    const interval = rulerSteps.find((step) => step >= ideal) ??
      Math.ceil(ideal / 3600) * 3600;
    const marks = [];
    let last;
    for (let time = 0; time < duration; time += interval) {
      const x = (time / duration) * width;
      if (last !== undefined && Math.abs(x - last) <= 0.5) continue;
      marks.push({ x, label: rulerLabel(time) });
      last = x;
    }
    const closing = last === undefined || Math.abs(width - last) > 0.5 ? width : undefined;
    return { marks, closing };
  }

  const api = {
    styleDefaults, maxDots, isNumber, objectOr, styleNumber, snapshotParts, micList, micKey,
    layoutSignature, fieldValues, timerButtons, compactColumns, nameReserve, statusColor, micLook,
    borderSettings, borderLineWidth, blinkDuration, highlightRange, dotCount, blinkAlpha,
    borderPoint, withAlpha, pulseKeyframes, marqueeSegments, dotSquares, trimFractions, waveLanes,
    envelopeOutline, playheadFraction, rulerLabel, rulerMarks,
  };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.VantrelPage = api;
})(this);
