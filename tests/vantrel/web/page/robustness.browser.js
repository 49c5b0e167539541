// The status page against snapshots the service would not send: a proxy in front of the web
// service (playing its fixture show) rewrites or holds the status answers.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { startFixture, startProxy } = require('./services.js');
const { openPage, shot, text } = require('./support.js');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test('the page stays safe and alive whatever the snapshot holds', { timeout: 60000 }, async (t) => {
  const service = await startFixture();
  const proxy = await startProxy(service.origin);
  const { browser, page } = await openPage(proxy.origin);
  t.after(async () => {
    await browser.close();
    await proxy.stop();
    await service.stop();
  });
  await page.waitFor(`${text('p0-name')} === 'Storm builds'`, { what: 'the fixture show' });

  await t.test('names and fonts go in as text, never as markup', async () => {
    const name = '<img src=x onerror="window.__x=1">';
    const font = '"</style><script>window.__y=1</script>';
    const elements = `document.querySelectorAll('img, script, style, iframe').length`;
    const before = await page.eval(elements);
    proxy.rewrite = (s) => {
      s.playing[0].name = name;
      s.playing[0].mics = [{ number: 1, lit: true }, { number: 2, lit: false }];
      s.next.name = font;
      s.style.micFont = font;
      return s;
    };
    await page.waitFor(`${text('p0-name')} === ${JSON.stringify(name)}`, { what: 'the name' });
    await page.waitFor(`document.querySelector('.mics')`);
    assert.equal(await page.eval(text('next-name')), font);
    await sleep(300);
    assert.equal(await page.eval(elements), before);
    assert.equal(await page.eval(`typeof window.__x + typeof window.__y`), 'undefinedundefined');
    assert.equal(await page.eval(`document.querySelector('.mics').children.length`), 2);
    await shot(page, 'literal-texts');
  });

  await t.test('swapped panels and compact columns decided once for all rows', async () => {
    proxy.rewrite = (s) => {
      s.swap = true;
      const [first, second] = s.playing;
      const third = { ...second, id: 'C3', name: 'Thunder', number: '#12.5', mark: 'pause' };
      delete second.number;
      s.playing = [first, second, third];
      return s;
    };
    await page.waitFor(`document.querySelectorAll('.compact-row').length === 2`, { what: 'two rows' });
    assert.deepEqual(await page.eval(`[...document.querySelectorAll('h1')].map((h) => h.textContent)`),
      ['NEXT CUE', 'PLAYING CUE', 'TIMER']);
    const rows = await page.eval(`[...document.querySelectorAll('.compact-row')].map((row) => ({
      num: row.querySelector('.num')?.textContent, numWidth: row.querySelector('.num')?.style.width,
      fade: row.querySelectorAll('.fade-cell').length, pause: row.querySelectorAll('.pause-cell svg').length,
      times: [...row.querySelectorAll('.compact-times span')].map((e) => e.style.width) }))`);
    assert.equal(rows[0].num, '');
    assert.equal(rows[1].num, '#12.5');
    assert.equal(rows[0].numWidth, rows[1].numWidth);
    assert.ok(parseFloat(rows[0].numWidth) > 0);
    assert.deepEqual(rows.map((r) => r.fade), [0, 0]);
    assert.deepEqual(rows.map((r) => r.pause), [0, 1]);
    assert.deepEqual(rows[0].times, rows[1].times);
    assert.ok(rows[0].times.every((w) => parseFloat(w) > 0), rows[0].times.join());
    await shot(page, 'swapped-compact-columns');
  });

  await t.test('huge dot counts and border widths still let the page update', async () => {
    let name = 'bounds-1';
    proxy.rewrite = (s) => {
      Object.assign(s.style, {
        nextBlink: true, nextBlinkMode: 'dots', nextDots: 2 ** 40, nextBorderWidth: 1e9,
        playingBlink: true, playingBlinkMode: 'marquee', playingBorderWidth: 1e9,
        playingHighlight: 1e9, nextBlinkDuration: 0, playingBlinkDuration: 1e-9,
        micColor: 'rgba(0,0,255,1.000)',
      });
      s.playing[0].name = name;
      if (name === 'bounds-2' && sentAt === undefined) sentAt = Date.now();
      return s;
    };
    let sentAt;
    await page.waitFor(`${text('p0-name')} === 'bounds-1'`, { what: 'the first name' });
    await sleep(300);
    name = 'bounds-2';
    await page.waitFor(`${text('p0-name')} === 'bounds-2'`, { timeout: 3000, what: 'the second name' });
    // From the answer that carried the new name to the name on the page.
    const shown = Date.now() - sentAt;
    assert.ok(shown < 1000, `shown ${shown} ms after it was sent`);
    await shot(page, 'huge-borders');
  });

  await t.test('every optional key removed raises no script exception', async () => {
    const optional = ['number', 'elapsedLabel', 'remainingLabel', 'durationLabel', 'waveformID',
      'startTime', 'endTime', 'armed', 'mics', 'elapsedSeconds', 'progress', 'mark', 'fade'];
    proxy.rewrite = (s) => {
      for (const cue of [...s.playing, s.next]) for (const key of optional) delete cue[key];
      s.next.name = 'no optional keys';
      return s;
    };
    await page.waitFor(`${text('next-name')} === 'no optional keys'`, { what: 'cues without optional keys' });
    proxy.rewrite = (s) => ({ showPlaying: true, showNext: true, showTimer: true, connected: true });
    await page.waitFor(`${text('empty-name')} === 'NO CUE' && document.querySelector('.actions .go')`,
      { what: 'a snapshot without its parts' });
    assert.equal(await page.eval(text('next-name')), '');
    proxy.rewrite = () => ({});
    await page.waitFor(`document.getElementById('app').children.length === 0 &&
      document.getElementById('connect').textContent === 'CONNECT'`, { what: 'an empty object' });
    proxy.rewrite = () => ({ showPlaying: true, playing: [null, 3, 'x'], style: null, timer: 'x',
      next: [] , showNext: true });
    await page.waitFor(`document.querySelectorAll('.compact-row').length === 2`, { what: 'odd values' });
    assert.deepEqual(page.errors, []);
  });

  await t.test('a status request held for 5 s does not stop the polling', async () => {
    proxy.rewrite = undefined;
    await page.waitFor(`${text('p0-name')} === 'Storm builds'`);
    const held = proxy.statusRequests.length;
    proxy.holdNext(5000);
    const deadline = Date.now() + 4000;
    while (proxy.statusRequests.length < held + 2 && Date.now() < deadline) await sleep(50);
    assert.ok(proxy.statusRequests.length >= held + 2, 'a request after the held one');
    const gap = proxy.statusRequests[held + 1] - proxy.statusRequests[held];
    assert.ok(gap <= 2300, `the next request left ${gap} ms after the held one`);
  });

  await t.test('a pulsing border is left to the compositor', async () => {
    proxy.rewrite = undefined;
    await page.waitFor(`${text('p0-name')} === 'Storm builds'`);
    // The fixture's NEXT border pulses ("normal"): an opacity animation, no frame loop.
    await page.waitFor(`document.querySelector('canvas.border[data-which="next"]')
      .getAnimations().some((a) => a.playState === 'running')`, { what: 'the pulse' });
    assert.equal((await page.eval('window.__frames()')).pending, 0);
  });

  await t.test('50 rebuilds while a border moves leave one animation frame pending', async () => {
    let toggle = 0;
    proxy.rewrite = (s) => {
      s.style.micColor = toggle++ % 2 ? 'rgba(1,2,3,1.000)' : 'rgba(4,5,6,1.000)';
      Object.assign(s.style, { nextBlink: true, nextBlinkMode: 'marquee', playingBlink: true,
        playingBlinkMode: 'dots' });
      return s;
    };
    const builds = await page.eval('window.__builds');
    await page.waitFor(`window.__builds >= ${builds + 50}`, { timeout: 25000, what: '50 rebuilds' });
    const frames = await page.eval('window.__frames()');
    await shot(page, 'marquee-and-dots');
    proxy.rewrite = undefined;
    assert.deepEqual(frames, { pending: 1, most: 1 });
    assert.deepEqual(page.errors, []);
  });
});
