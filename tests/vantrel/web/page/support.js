// What the browser tests share: the script put into every page before its own (it counts
// animation frames, panel builds and the page's posts), and the page's screenshots.
'use strict';

const path = require('node:path');
const { Browser } = require('./chromium.js');
const { screenshotDir } = require('./services.js');

const instrument = `(() => {
  const pending = new Set();
  let most = 0;
  const request = window.requestAnimationFrame.bind(window);
  const cancel = window.cancelAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => {
    const id = request((t) => { pending.delete(id); callback(t); });
    pending.add(id);
    most = Math.max(most, pending.size);
    return id;
  };
  window.cancelAnimationFrame = (id) => { pending.delete(id); cancel(id); };
  window.__frames = () => ({ pending: pending.size, most });

  window.__posts = [];
  window.__waveAsks = 0;
  const fetchOriginal = window.fetch.bind(window);
  window.fetch = (url, init = {}) => {
    if (init.method === 'POST') window.__posts.push({ url: String(url), body: init.body ?? null });
    if (String(url).startsWith('/api/waveform?')) window.__waveAsks += 1;
    return fetchOriginal(url, init);
  };

  window.__builds = 0;
  document.addEventListener('DOMContentLoaded', () => {
    new MutationObserver((records) => { window.__builds += records.length; })
      .observe(document.getElementById('app'), { childList: true });
  });
})();`;

async function openPage(origin, { width = 1000, height = 1100 } = {}) {
  const browser = await Browser.launch({ width, height });
  const page = await browser.newPage({ width, height, preload: instrument });
  await page.goto(`${origin}/`);
  return { browser, page };
}

function shot(page, name) {
  return page.screenshot(path.join(screenshotDir, `status-page-${name}.png`));
}

const text = (field) => `document.querySelector('[data-field="${field}"]')?.textContent`;

module.exports = { openPage, shot, text };
