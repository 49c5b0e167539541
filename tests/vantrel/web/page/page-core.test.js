// The status page's pure helpers, run by node: node --test tests/vantrel/web/page/page-core.test.js
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const core = require(path.resolve(__dirname, '../../../../src/vantrel/web/page/page-core.js'));

const near = (actual, expected, tolerance = 1e-9) =>
  assert.ok(Math.abs(actual - expected) <= tolerance, `${actual} is not ${expected}`);

test('ruler marks: labelled ticks about 80 px apart and a closing tick', () => {
  const rows = [
    { duration: 30, width: 400, labels: ['0:00', '0:10', '0:20'], closing: 400 },
    { duration: 36000, width: 400, labels: ['0:00', '2:00:00', '4:00:00', '6:00:00', '8:00:00'],
      closing: 400 },
    { duration: 20, width: 100, labels: ['0:00', '0:10'], closing: 100 }, // two marks at least
    { duration: 0.5, width: 400, labels: ['0:00'], closing: 400 },
    { duration: 4 * 3600 + 61, width: 160, labels: ['0:00', '3:00:00'], closing: 160 },
  ];
  for (const row of rows) {
    const { marks, closing } = core.rulerMarks(row.duration, row.width);
    assert.deepEqual(marks.map((m) => m.label), row.labels, `${row.duration} s`);
    assert.equal(closing, row.closing);
  }
  const { marks } = core.rulerMarks(30, 400);
  near(marks[1].x, 400 / 3);
  // A last mark within half a pixel of the end needs no closing tick.
  assert.equal(core.rulerMarks(30, 0.4).closing, undefined);
  assert.deepEqual(core.rulerMarks(0, 400), { marks: [], closing: undefined });
  assert.equal(core.rulerLabel(59.99), '0:59');
  assert.equal(core.rulerLabel(3600), '1:00:00');
  assert.equal(core.rulerLabel(7322.7), '2:02:02');
});

test('marquee on 200 × 100 with range 0.1: a 60 px lit section with 24 px fading ends', () => {
  const duration = 1;
  const t = 3 / 600; // the centre 3 px past the top left corner, off the 6 px grid
  const segments = core.marqueeSegments(200, 100, 2, t, duration, 0.1);
  const lit = segments.filter((s) => s.alpha === 0.8);
  const fading = segments.filter((s) => s.alpha < 0.8);
  assert.equal(lit.length * 6, 60);
  assert.equal(fading.length * 6, 48); // 24 on each side
  assert.ok(fading.every((s) => s.alpha > 0));
  // The lit section straddles the corner: points on the left edge and on the top edge.
  assert.ok(lit.some((s) => s.from.x === 1 && s.from.y > 0 && s.from.y < 30));
  assert.ok(lit.some((s) => s.from.y === 1 && s.from.x < 40));
});

test('blink durations: absent or 0 run at 1 s, below 0.1 s at 0.1 s', () => {
  const rows = [[undefined, 1], [0, 1], [0.05, 0.1], [-3, 0.1], [2.5, 2.5], ['2', 1]];
  for (const [given, expected] of rows) assert.equal(core.blinkDuration(given), expected, String(given));
  // A normal blink with duration 1 has a period of 2 s, from 0.5 up to 1 and back.
  near(core.blinkAlpha(0, 1), 0.5);
  near(core.blinkAlpha(1, 1), 1);
  near(core.blinkAlpha(2, 1), 0.5);
  near(core.blinkAlpha(0.5, 1), 0.75);
  near(core.blinkAlpha(-0.5, 1), 0.75);
});

test('the pulse keyframes follow the blink curve from 0.5 up to 1', () => {
  const frames = core.pulseKeyframes();
  assert.deepEqual([frames[0].opacity, frames.at(-1).opacity], [0.5, 1]);
  for (const f of frames) near(f.opacity, core.blinkAlpha(f.offset * 2, 2));
});

test('settings are bounded before a loop runs over them', () => {
  const rows = [[2 ** 40, 1000], [0, 8], [undefined, 8], [-5, 1], [3.7, 3], [12, 12]];
  for (const [given, expected] of rows) assert.equal(core.dotCount(given), expected, String(given));
  assert.equal(core.dotSquares(200, 100, 2, 0, 1, 0.1, core.dotCount(2 ** 40)).length, 1000);
  assert.equal(core.borderLineWidth(1e9, 200, 100), 50);
  assert.equal(core.borderLineWidth(0, 200, 100), 2);
  assert.equal(core.borderLineWidth(0.2, 200, 100), 1);
  // A huge line still leaves the marquee loop over the frame's own length.
  assert.ok(core.marqueeSegments(200, 100, 50, 0, 0.1, 1e9).length <= 100);
});

test('border points run clockwise round all four edges', () => {
  const w = 200;
  const h = 100;
  const inset = 4;
  const rows = [
    [0, { x: 0, y: 2 }], [0.25, { x: 150, y: 2 }], // top
    [0.4, { x: 198, y: 40 }], // right: 240 px round
    [0.6, { x: 140, y: 98 }], // bottom: 360 px round
    [0.9, { x: 2, y: 60 }], // left: 540 px round
    [1.25, { x: 150, y: 2 }], [-0.75, { x: 150, y: 2 }], // fractions wrap
  ];
  for (const [f, point] of rows) {
    const p = core.borderPoint(f, w, h, inset);
    near(p.x, point.x);
    near(p.y, point.y);
  }
});

test('colours take a new alpha only in rgb() and rgba() form', () => {
  const rows = [
    ['rgba(1,2,3,1.000)', 0.5, 'rgba(1,2,3,0.500)'],
    ['rgb(10, 20, 30)', 0.2, 'rgba(10,20,30,0.200)'],
    ['RGBA(255,0,0,0.3)', 1, 'rgba(255,0,0,1.000)'],
    ['#fff', 0.5, '#fff'],
    ['red', 0.5, 'red'],
    ['rgba(1,2)', 0.5, 'rgba(1,2)'],
  ];
  for (const [colour, alpha, expected] of rows) assert.equal(core.withAlpha(colour, alpha), expected);
});

test('trim: a next cue from 10 s with no end over 40 s shades the first quarter', () => {
  assert.deepEqual(core.trimFractions(10, 0, 40), { start: 0.25, end: 1 });
  assert.deepEqual(core.trimFractions(10, 30, 40), { start: 0.25, end: 0.75 });
  assert.deepEqual(core.trimFractions(undefined, undefined, 40), { start: 0, end: 1 });
  assert.deepEqual(core.trimFractions(50, 5, 40), { start: 1, end: 1 }); // end never before start
  assert.deepEqual(core.trimFractions(10, 20, 0), { start: 0, end: 1 });
});

test('lanes: mono stereo is one lane of per-point maxima', () => {
  const wave = { stereo: true, left: [0.1, 0.9, 0.3], right: [0.5, 0.2] };
  assert.deepEqual(core.waveLanes(wave, true), [[0.5, 0.9]]);
  assert.deepEqual(core.waveLanes(wave, false), [wave.left, wave.right]);
  assert.deepEqual(core.waveLanes({ ...wave, stereo: false }, false), [wave.left]);
  assert.deepEqual(core.waveLanes({ ...wave, right: [] }, false), [wave.left]);
  assert.deepEqual(core.waveLanes({}, false), [[]]);
});

test('envelope outline: mirrored about the middle, a single value a rectangle', () => {
  const outline = core.envelopeOutline([1, 0], 100, 10);
  assert.deepEqual(outline.map((p) => [p.x, Math.round(p.y * 100) / 100]), [
    [0, 0.5], [25, 0.5], [75, 5], [100, 5], [100, 5], [75, 5], [25, 9.5], [0, 9.5],
  ]);
  assert.deepEqual(core.envelopeOutline([0.5], 40, 20).map((p) => [p.x, p.y]),
    [[0, 5.5], [40, 5.5], [40, 14.5], [0, 14.5]]);
  assert.deepEqual(core.envelopeOutline([], 40, 20), []);
  // Negative and missing values lie flat on the middle.
  assert.ok(core.envelopeOutline([-1, null], 40, 20).every((p) => p.y === 10));
});

test('playhead at (startTime + elapsed) ÷ duration, hidden without a start', () => {
  near(core.playheadFraction({ startTime: 10, elapsedSeconds: 10 }, 40), 0.5);
  assert.equal(core.playheadFraction({ startTime: 0, elapsedSeconds: 90 }, 40), 1);
  assert.equal(core.playheadFraction({ elapsedSeconds: 10 }, 40), undefined);
  assert.equal(core.playheadFraction({ startTime: 0, elapsedSeconds: 10 }, 0), undefined);
});

const snapshot = () => ({
  showPlaying: true, showNext: true, showTimer: true, connected: true, swap: false,
  playingReady: true, playingStatus: 'play',
  playing: [
    { id: 'A', number: '#1', name: 'Intro', elapsedLabel: '0:01.0', durationLabel: '0:30.0',
      progress: 0.1, mark: 'play', elapsedSeconds: 1, fade: false, mics: [{ number: 1, lit: true },
        { number: 2, lit: false }] },
    { id: 'B', name: 'Rain', progress: 2, mark: 'pause', elapsedSeconds: 3, fade: true, mics: [] },
  ],
  next: { name: 'Finale', armed: true, fade: false, mics: [] },
  timer: { label: '00:00:01.2', clock: '12:00:00', phase: 'running' },
  style: { micColor: 'rgba(255,214,10,1.000)', playingBorder: 'rgba(0,255,0,1.000)' },
});

test('the signature ignores names, times and other style values, and follows the layout', () => {
  const base = core.layoutSignature(snapshot());
  const same = [
    (s) => { s.playing[0].name = 'Other'; },
    (s) => { s.playing[0].elapsedLabel = '0:02.0'; s.playing[0].elapsedSeconds = 2; },
    (s) => { s.playing[1].progress = 0.5; },
    (s) => { s.timer.label = '00:00:09.9'; s.timer.clock = '12:00:01'; },
    (s) => { s.style.playingBorder = '#f00'; },
    (s) => { s.next.name = 'Encore'; },
    (s) => { s.connected = false; },
  ];
  const changed = [
    (s) => { s.style.micColor = 'rgba(0,0,255,1.000)'; },
    (s) => { s.playing[0].mics[1].lit = true; },
    (s) => { s.next.armed = false; },
    (s) => { delete s.next.armed; },
    (s) => { s.timer.phase = 'stopped'; },
    (s) => { s.swap = true; },
    (s) => { s.playing[1].mark = 'play'; },
    (s) => { delete s.playing[0].durationLabel; },
    (s) => { s.playing.pop(); },
  ];
  for (const change of same) {
    const s = snapshot();
    change(s);
    assert.equal(core.layoutSignature(s), base, change.toString());
  }
  for (const change of changed) {
    const s = snapshot();
    change(s);
    assert.notEqual(core.layoutSignature(s), base, change.toString());
  }
  assert.equal(core.micKey(snapshot().playing[0].mics), '1*,2');
});

test('field values: absent labels are empty, absent parts give no fields', () => {
  const values = core.fieldValues(snapshot());
  assert.equal(values['p0-name'], 'Intro');
  assert.equal(values['p0-remaining'], '');
  assert.equal(values['p1-duration'], '');
  assert.equal(values['p1-progress'], 2); // clamped where it is drawn
  assert.equal(values['next-duration'], '');
  assert.equal(values.timer, '00:00:01.2');
  assert.deepEqual(core.fieldValues({}), {});
  assert.deepEqual(core.fieldValues({ playing: 'x', next: null, timer: [] }), {});
  assert.equal(core.fieldValues({ playing: [null] })['p0-progress'], 0);
});

test('timer buttons by phase', () => {
  const labels = (phase) => core.timerButtons(phase).map((b) => `${b.label}:${b.action}`);
  assert.deepEqual(labels('running'), ['STOP:stop']);
  assert.deepEqual(labels('stopped'), ['START:start', 'RESET:reset']);
  assert.deepEqual(labels('idle'), ['START:start']);
  assert.deepEqual(labels(undefined), ['START:start']);
});

test('compact columns are decided once for all rows', () => {
  assert.deepEqual(core.compactColumns([{ fade: false }, { number: '#3', fade: false }]),
    { fade: false, number: true, numbers: ['#3'] });
  assert.deepEqual(core.compactColumns([{ fade: true }, {}]),
    { fade: true, number: false, numbers: [] });
});

test('the mic row falls back when the style lacks its keys', () => {
  assert.deepEqual(core.micLook(undefined),
    { size: 28, color: '#ffd60a', textColor: '#000', font: 'ui-monospace, monospace' });
  assert.equal(core.micLook({ micSize: 0 }).size, 28);
  assert.equal(core.micLook({ micSize: 40, micFont: 'serif' }).font, 'serif');
});

test('the room for the duration: the full reserve while the longest word fits, then less', () => {
  // Name size 70: the full reserve is 350 px; a 200 px duration takes 212 px with its inset.
  const rows = [
    // inner width, longest word, duration: the reserve, or the duration below the name
    { inner: 1208, word: 300, duration: 200, reserve: 350 }, // room to spare
    { inner: 650, word: 300, duration: 200, reserve: 350 }, // the word just fits
    { inner: 600, word: 300, duration: 200, reserve: 300 }, // shrinks by what the word lacks
    { inner: 512, word: 300, duration: 200, reserve: 212 }, // down to the duration's own room
    { inner: 1208, word: 100, duration: 400, reserve: 412 }, // a duration wider than 5 × size
    { inner: 1208, word: 1300, duration: 200, reserve: 212 }, // a word wider than any line
    { inner: 511, word: 300, duration: 200, below: true }, // the word whole below, not beside
    { inner: 318, word: 190, duration: 220, below: true }, // a phone: "House" whole below
    { inner: 318, word: 650, duration: 220, below: true }, // broken, but not beside 86 px
    { inner: 318, word: 60, duration: 220, reserve: 258 }, // short words fit beside
    { inner: 200, word: 50, duration: 300, below: true }, // a duration wider than the frame
  ];
  for (const row of rows) {
    const fit = core.nameReserve(row.inner, 70, row.word, row.duration);
    const expected = row.below ? { reserve: 0, below: true } : { reserve: row.reserve, below: false };
    assert.deepEqual(fit, expected, JSON.stringify(row));
  }
});
