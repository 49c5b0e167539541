// The status page while nothing changes: its polls are answered 304 without a body.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { startDemo } = require('./services.js');
const { openPage, text } = require('./support.js');

test('nothing playing and the stopwatch idle: most answers are 304', { timeout: 60000 }, async (t) => {
  const demo = await startDemo();
  const { browser, page } = await openPage(demo.origin);
  t.after(async () => {
    await browser.close();
    await demo.stop();
  });
  await page.waitFor(`${text('next-name')} === 'Preshow music' && document.getElementById('connect').dataset.on === '1'`,
    { timeout: 10000, what: 'the demo show, connected' });

  const answers = [];
  browser.listeners.add((message) => {
    if (message.sessionId === page.sessionId && message.method === 'Network.responseReceived' &&
      message.params.response.url.endsWith('/api/status')) answers.push(message.params.response.status);
  });
  await page.send('Network.enable');
  await new Promise((r) => setTimeout(r, 10000));
  await page.send('Network.disable');

  const notModified = answers.filter((s) => s === 304).length;
  assert.ok(answers.length >= 30, `${answers.length} polls in 10 s`);
  assert.ok(answers.every((s) => s === 200 || s === 304), answers.join(','));
  assert.ok(notModified / answers.length >= 0.7, `${notModified} of ${answers.length} answers were 304`);
  assert.deepEqual(page.errors, []);
});
