// The status page in headless Chromium against the web service following the QLab stand-in's
// demo show: connecting, a cue playing, the next cue, the stopwatch, a waveform arriving late,
// and cross-site posts.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { startDemo, request, status } = require('./services.js');
const { openPage, shot, text } = require('./support.js');

test('the page follows the demo show', { timeout: 60000 }, async (t) => {
  const demo = await startDemo({ connect: false });
  const { browser, page } = await openPage(demo.origin);
  t.after(async () => {
    await browser.close();
    await demo.stop();
  });

  await t.test('CONNECT posts /api/connect and turns to CONNECTED', async () => {
    await page.waitFor(`document.getElementById('app').children.length > 0`);
    assert.equal(await page.eval(`document.getElementById('connect').textContent`), 'CONNECT');
    assert.equal(await page.eval(`document.getElementById('connect').dataset.on`), '0');
    await page.waitFor(`${text('p0-name')} === 'NO CUE' || ${text('empty-name')} === 'NO CUE'`);
    await shot(page, 'no-cue');

    await page.click('#connect');
    await page.waitFor(`document.getElementById('connect').textContent === 'CONNECTED'`,
      { what: 'CONNECTED' });
    assert.deepEqual(await page.eval('window.__posts'), [{ url: '/api/connect', body: null }]);
    assert.equal(await page.eval(`document.getElementById('connect').title`), '已连接 QLab');
    assert.equal(await page.eval(`!!document.querySelector('#connect .dot')`), true);
    await page.waitFor(`${text('next-name')} === 'Preshow music'`, { what: 'the next cue' });
    // A click while connected sends nothing.
    await page.click('#connect');
    assert.equal((await page.eval('window.__posts')).length, 1);
  });

  await t.test('the playing card shows its cue and updates its elapsed time in place', async () => {
    demo.command('go');
    await page.waitFor(`${text('p0-name')} === 'Preshow music'`, { what: 'the playing cue' });
    await page.waitFor(`${text('p0-elapsed')} !== ''`);
    // The same element shows a later time; should the card be built anew meanwhile (the cue's
    // layout settling), the new element is watched instead.
    await page.waitFor(`(() => {
      const e = document.querySelector('[data-field="p0-elapsed"]');
      if (window.__elapsed !== e) {
        window.__elapsed = e;
        window.__first = e.textContent;
        return false;
      }
      return e.isConnected && e.textContent !== window.__first;
    })()`, { timeout: 8000, what: 'a later time in the same element' });
    assert.match(await page.eval(text('p0-elapsed')), /^\d+:\d\d\.\d$/);
    assert.equal(await page.eval(`[...document.querySelectorAll('.badge')].some(
      (b) => b.textContent === 'LOOP')`), true);
  });

  await t.test('a waveform uploaded after the page loaded is drawn, with its playhead', async () => {
    const snapshot = await status(demo.origin);
    const id = snapshot.playing[0].waveformID;
    assert.match(id, /^[0-9a-f]{16}$/);
    assert.equal(await page.eval(`document.querySelector('canvas.wave').dataset.sig ?? null`), null);
    // Not ready yet: asked, and asked again.
    await page.waitFor(`window.__waveAsks >= 2`, { what: 'the waveform asked for again' });
    // Loud in the first half of the file, silent in the second.
    const left = Array.from({ length: 200 }, (_, k) => (k < 100 ? 1 : 0));
    const upload = await request(demo.origin, '/api/waveform/batch', {
      method: 'POST', headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ waveforms: [{ paths: ['/show/audio/Preshow Music.wav'],
        duration: 100, stereo: false, left, right: left }] }),
    });
    assert.equal(upload.status, 200);
    await page.waitFor(`document.querySelector('canvas.wave').dataset.sig`, { what: 'the waveform' });
    const ink = await page.eval(`(() => {
      const canvas = document.querySelector('canvas.wave');
      const context = canvas.getContext('2d');
      const alpha = (x, y) => context.getImageData(Math.round(x), Math.round(y), 1, 1).data[3];
      const w = canvas.width, h = canvas.height;
      // The loud half reaches 0.45 of the height above and below the middle; the silent half
      // only touches the middle.
      return { loud: alpha(w * 0.25, h * 0.1), quiet: alpha(w * 0.75, h * 0.1),
        middle: alpha(w * 0.75, h * 0.5), width: w };
    })()`);
    assert.ok(ink.loud > 0, 'ink over the loud half');
    assert.equal(ink.quiet, 0, 'no ink above the silent half');
    assert.ok(ink.width > 100);
    assert.ok(await page.eval(`document.querySelectorAll('.ruler .label').length >= 2`));

    const placed = await page.waitFor(`(async () => {
      const line = document.querySelector('.playhead');
      if (line.style.display !== 'block') return null;
      const cue = (await (await fetch('/api/status', { cache: 'no-store' })).json()).playing[0];
      return { left: parseFloat(line.style.left), start: cue.startTime, elapsed: cue.elapsedSeconds };
    })()`, { what: 'the playhead' });
    const expected = ((placed.start + placed.elapsed) / 100) * 100;
    assert.ok(Math.abs(placed.left - expected) < 1.5, `playhead at ${placed.left}%, expected ${expected}%`);
  });

  await t.test('a second cue shows as a compact row; the unarmed cue as next is NOT ARMED', async () => {
    for (let k = 0; k < 3; k += 1) demo.command('next');
    await page.waitFor(`${text('next-name')} === 'Storm'`, { what: 'Storm as next' });
    demo.command('go');
    await page.waitFor(`document.querySelectorAll('.compact-row').length >= 1`, { what: 'compact rows' });
    for (let k = 0; k < 4; k += 1) demo.command('next');
    await page.waitFor(`${text('next-name')} === 'Curtain call'`, { what: 'the unarmed cue as next' });
    await page.waitFor(`[...document.querySelectorAll('.badge.red')].some((b) => b.textContent === 'NOT ARMED')`);
    assert.equal(await page.eval(`document.querySelectorAll('.frame .hatch').length`), 1);
    // The group's two tracks, once QLab has told their names.
    await page.waitFor(`(() => {
      const names = [...document.querySelectorAll('.compact-row .name')].map((e) => e.textContent);
      return names.join() === 'Rain bed,Wind gusts';
    })()`, { timeout: 8000, what: 'the two tracks as compact rows' });
    await shot(page, 'playing-compact-not-armed');
  });

  await t.test('START, STOP, START and RESET follow the stopwatch', async () => {
    const buttons = `[...document.querySelectorAll('.actions button')].map((b) => b.textContent).join(',')`;
    assert.equal(await page.eval(buttons), 'START');
    assert.equal(await page.eval(text('timer')), '00:00:00.0');
    await page.click('.actions .go');
    await page.waitFor(`${buttons} === 'STOP'`, { what: 'STOP' });
    await page.waitFor(`${text('timer')} >= '00:00:00.5'`, { what: 'the timer moving' });
    await shot(page, 'timer-running');
    await page.click('.actions .stop');
    await page.waitFor(`${buttons} === 'START,RESET'`, { what: 'START and RESET' });
    const stopped = await page.eval(text('timer'));
    await shot(page, 'timer-stopped');
    await new Promise((r) => setTimeout(r, 600));
    assert.equal(await page.eval(text('timer')), stopped);
    await page.click('.actions .reset');
    await page.waitFor(`${buttons} === 'START' && ${text('timer')} === '00:00:00.0'`, { what: 'a reset' });
    const posts = (await page.eval('window.__posts')).filter((p) => p.url === '/api/timer');
    assert.deepEqual(posts.map((p) => JSON.parse(p.body).action), ['start', 'stop', 'reset']);
    assert.deepEqual(page.errors, []);
  });

  await t.test('posts from another site are refused', async () => {
    const host = `127.0.0.1:${demo.httpPort}`;
    const post = (origin) => request(demo.origin, '/api/timer', {
      method: 'POST',
      headers: { host, 'content-type': 'application/json', ...(origin ? { origin } : {}) },
      body: '{"action":"start"}',
    });
    const phase = async () => (await status(demo.origin)).timer.phase;
    for (const origin of ['http://evil.example', 'null']) {
      const answer = await post(origin);
      assert.equal(answer.status, 403, origin);
      await new Promise((r) => setTimeout(r, 150));
      assert.equal(await phase(), 'idle', origin);
    }
    assert.equal((await post(demo.origin)).status, 204);
    await page.waitFor(`document.querySelector('.actions .stop')`);
    const reset = await request(demo.origin, '/api/timer', { method: 'POST', headers: { host },
      body: '{"action":"stop"}' });
    assert.equal(reset.status, 204);
    await page.waitFor(`document.querySelector('.actions .reset')`);
  });
});
