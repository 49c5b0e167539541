// The status page on a phone and on a laptop: the cue names, their durations, the PLAYING CUE
// title and the CONNECT button each keep a place of their own, whatever the name's length.
// A proxy in front of the web service (playing its fixture show) sets the names.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { startFixture, startProxy } = require('./services.js');
const { openPage, shot } = require('./support.js');

const names = [
  { key: 'short', name: 'House music', duration: '3:00.0' },
  { key: 'long-word', name: 'Schifffahrtsgesellschaft', duration: '12:45.5' },
  { key: 'sentence', name: 'Preshow music while the audience finds their seats and the house lights dim',
    duration: '1:02:03.4' },
];
const screens = [
  { key: 'phone', width: 390, height: 844 },
  { key: 'laptop', width: 1280, height: 800 },
];

// Boxes of what a person reads, in page coordinates: each element's own box, and for the
// names the box of the glyphs too (they must stay inside their element).
const boxes = `(() => {
  const rect = (r) => ({ left: r.left, top: r.top, right: r.right, bottom: r.bottom });
  const box = (selector) => {
    const e = document.querySelector(selector);
    return e ? rect(e.getBoundingClientRect()) : null;
  };
  // The union of the words' boxes (the spaces at a line's end may hang past the box).
  const glyphs = (selector) => {
    const e = document.querySelector(selector);
    if (!e || !e.firstChild) return null;
    const node = e.firstChild;
    let union = null;
    for (const match of node.data.matchAll(/[^ ]+/g)) {
      const range = document.createRange();
      range.setStart(node, match.index);
      range.setEnd(node, match.index + match[0].length);
      for (const r of range.getClientRects()) {
        union = union ? { left: Math.min(union.left, r.left), top: Math.min(union.top, r.top),
          right: Math.max(union.right, r.right), bottom: Math.max(union.bottom, r.bottom) } : rect(r);
      }
    }
    return union;
  };
  const title = document.querySelector('#app > :first-child h1');
  const titleText = title.querySelector('.title-text') || title;
  const style = getComputedStyle(titleText);
  return {
    elements: {
      'p0-name': box('[data-field="p0-name"]'), 'p0-duration': box('[data-field="p0-duration"]'),
      'next-name': box('[data-field="next-name"]'), 'next-duration': box('[data-field="next-duration"]'),
      title: rect(titleText.getBoundingClientRect()), connect: box('#connect'),
    },
    glyphs: { 'p0-name': glyphs('[data-field="p0-name"]'), 'next-name': glyphs('[data-field="next-name"]') },
    texts: {
      'p0-name': document.querySelector('[data-field="p0-name"]').textContent,
      'p0-duration': document.querySelector('[data-field="p0-duration"]').textContent,
      'next-name': document.querySelector('[data-field="next-name"]').textContent,
      'next-duration': document.querySelector('[data-field="next-duration"]').textContent,
      title: title.textContent, connect: document.getElementById('connect').textContent,
    },
    title: { color: style.color, shown: titleText.clientWidth, cut: titleText.scrollWidth > titleText.clientWidth,
      ellipsis: style.textOverflow },
    page: document.documentElement.clientWidth,
  };
})()`;

const overlap = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 &&
  a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
const inside = (inner, outer) => inner.left >= outer.left - 0.5 && inner.right <= outer.right + 0.5 &&
  inner.top >= outer.top - 0.5 && inner.bottom <= outer.bottom + 0.5;

function assertSeparate(seen, where) {
  const entries = Object.entries(seen.elements);
  for (const [name, box] of entries) {
    assert.ok(box && box.right - box.left > 0 && box.bottom - box.top > 0, `${where}: ${name} is shown`);
    assert.ok(box.left >= -0.5 && box.right <= seen.page + 0.5, `${where}: ${name} lies on the page`);
  }
  for (let i = 0; i < entries.length; i += 1) {
    for (let j = i + 1; j < entries.length; j += 1) {
      const [a, boxA] = entries[i];
      const [b, boxB] = entries[j];
      assert.ok(!overlap(boxA, boxB), `${where}: ${a} ${JSON.stringify(boxA)} overlaps ${b} ${JSON.stringify(boxB)}`);
    }
  }
  for (const [name, box] of Object.entries(seen.glyphs)) {
    assert.ok(inside(box, seen.elements[name]),
      `${where}: the text of ${name} ${JSON.stringify(box)} leaves its box ${JSON.stringify(seen.elements[name])}`);
  }
}

for (const screen of screens) {
  test(`at ${screen.width} × ${screen.height} the names, durations, title and button never overlap`,
    { timeout: 60000 }, async (t) => {
      const service = await startFixture();
      const proxy = await startProxy(service.origin);
      const { browser, page } = await openPage(proxy.origin, screen);
      t.after(async () => {
        await browser.close();
        await proxy.stop();
        await service.stop();
      });

      for (const { key, name, duration } of names) {
        await t.test(`${key}: "${name}"`, async () => {
          proxy.rewrite = (s) => {
            s.playingStatus = 'play';
            Object.assign(s.playing[0], { name, durationLabel: duration });
            Object.assign(s.next, { name: `Next: ${name}`, durationLabel: duration });
            return s;
          };
          await page.waitFor(`document.querySelector('[data-field="p0-name"]')?.textContent === ${JSON.stringify(name)}
            && document.querySelector('[data-field="next-duration"]')?.textContent === ${JSON.stringify(duration)}`,
          { what: `the name "${name}"` });
          const seen = await page.eval(boxes);
          const where = `${screen.key}, ${key}`;
          await shot(page, `${screen.key}-${key}`);
          assert.deepEqual(seen.texts, {
            'p0-name': name, 'p0-duration': duration, 'next-name': `Next: ${name}`,
            'next-duration': duration, title: 'PLAYING CUE', connect: 'CONNECTED',
          });
          assertSeparate(seen, where);
          assert.equal(seen.title.color, 'rgb(48, 209, 88)', `${where}: the title in its state colour`);
          assert.ok(seen.title.shown > 0, `${where}: some of the title is shown`);
          if (seen.title.cut) assert.equal(seen.title.ellipsis, 'ellipsis');
          if (screen.key === 'laptop') assert.ok(!seen.title.cut, 'the whole title at 1280');
          // A word is broken only when it alone is wider than the name's line.
          for (const field of ['p0-name', 'next-name']) {
            const fit = await page.eval(`(() => {
              const e = document.querySelector('[data-field="${field}"]');
              const probe = document.createElement('span');
              probe.style.cssText = 'position:absolute;visibility:hidden;white-space:nowrap';
              probe.style.font = getComputedStyle(e).font;
              document.body.appendChild(probe);
              const widest = Math.max(...e.textContent.split(' ').map((word) => {
                probe.textContent = word;
                return probe.getBoundingClientRect().width;
              }));
              probe.remove();
              // The words that lie on more than one line.
              const node = e.firstChild;
              const broken = [];
              let at = 0;
              for (const word of node.data.split(' ')) {
                const range = document.createRange();
                range.setStart(node, at);
                range.setEnd(node, at + word.length);
                if (range.getClientRects().length > 1) broken.push(word);
                at += word.length + 1;
              }
              return { widest, line: e.clientWidth, broken };
            })()`);
            if (fit.widest <= fit.line) {
              assert.deepEqual(fit.broken, [], `${where}: ${field} breaks words on a ${fit.line} px line`);
            }
          }
        });
      }

      await t.test('a large title keeps clear of CONNECT, cut on a phone', async () => {
        proxy.rewrite = (s) => {
          s.connected = false;
          s.playingStatus = 'stop';
          s.style.playingTitle = 48;
          return s;
        };
        await page.waitFor(`document.getElementById('connect').textContent === 'CONNECT'`, { what: 'CONNECT' });
        const seen = await page.eval(boxes);
        await shot(page, `${screen.key}-large-title`);
        assert.ok(!overlap(seen.elements.title, seen.elements.connect),
          `the title ${JSON.stringify(seen.elements.title)} under CONNECT ${JSON.stringify(seen.elements.connect)}`);
        assert.equal(seen.title.color, 'rgb(255, 69, 58)');
        assert.ok(seen.title.shown > 100, `${seen.title.shown} px of the title shown`);
        assert.equal(seen.title.cut, screen.key === 'phone');
        assert.equal(seen.title.ellipsis, 'ellipsis');
        assert.deepEqual(page.errors, []);
      });
    });
}
