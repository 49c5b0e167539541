#!/usr/bin/env bash
# Benchmark of the status page in a browser (not part of `make test`).
#
#   bench/page.sh [BUILD_DIR]
#
# Opens the status page in headless Chromium for DURATION seconds (default 60) while the bench
# server's fixture show plays: two running cues whose times move every 0.1 s, the NEXT border
# blinking, the playing cue's waveform uploaded. The DevTools protocol's Performance.getMetrics
# gives the renderer's TaskDuration (time its main thread spent on tasks); over the run divided
# by its length that is the share of the main thread the page keeps busy.
#
# Target: at most 0.10 (the main thread busy at most 10 % of the time). Prints the ratio and
# exits 1 when it is missed.
#
# Needs chromium and nodejs (Debian packages): installed with apt-get when missing and the
# script runs as root. BUILD_DIR defaults to build-bench (shared with the other benchmarks), a
# Release build when new.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
duration=${DURATION:-60}

source "$root/bench/common.sh"
bench_require chromium:chromium node:nodejs
bench_build --tests "$build" web-status-bench-server

echo "== the page in headless Chromium for ${duration}s while the fixture show plays"
VANTREL_BUILD_DIR=$build DURATION=$duration PAGE_TESTS=$root/tests/vantrel/web/page node - <<'SCRIPT'
'use strict';
const path = require('node:path');
const tests = process.env.PAGE_TESTS;
const { Browser } = require(path.join(tests, 'chromium.js'));
const { startFixture, request } = require(path.join(tests, 'services.js'));
const duration = Number(process.env.DURATION);

(async () => {
  const service = await startFixture();
  let browser;
  try {
    // The playing cue's waveform, stereo, 2000 points a channel, as the uploader sends it.
    const points = (phase) => Array.from({ length: 2000 }, (_, k) =>
      Math.abs(Math.sin(k / 37 + phase)) * (0.3 + 0.7 * Math.abs(Math.sin(k / 400))));
    const upload = await request(service.origin, '/api/waveform/batch', {
      method: 'POST', headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ waveforms: [{ paths: ['/show/audio/Storm.wav'], duration: 180,
        stereo: true, left: points(0), right: points(1) }] }),
    });
    if (upload.status !== 200) throw new Error(`the upload was answered ${upload.status}`);

    browser = await Browser.launch({ width: 1280, height: 1000 });
    const page = await browser.newPage({ width: 1280, height: 1000 });
    await page.goto(`${service.origin}/`);
    await page.waitFor(`document.querySelector('canvas.wave')?.dataset.sig &&
      document.querySelectorAll('.compact-row').length === 1 &&
      document.querySelector('canvas.border[data-which="next"]')?.dataset.blink === '1'`,
      { timeout: 15000, what: 'the fixture show with its waveform and a blinking border' });
    await page.send('Performance.enable', { timeDomain: 'timeTicks' });
    const metric = async (name) =>
      (await page.send('Performance.getMetrics')).metrics.find((m) => m.name === name).value;
    const busy0 = await metric('TaskDuration');
    const started = Date.now();
    await new Promise((r) => setTimeout(r, duration * 1000));
    const busy = (await metric('TaskDuration')) - busy0;
    const seconds = (Date.now() - started) / 1000;
    const ratio = busy / seconds;
    const errors = page.errors.length;
    console.log(`main thread busy ${busy.toFixed(2)} s of ${seconds.toFixed(1)} s: ratio ${ratio.toFixed(4)}`);
    if (errors) console.log(`script errors: ${page.errors.join(' | ')}`);
    const ok = ratio <= 0.10 && errors === 0;
    console.log(`${ok ? 'ok:    ' : 'MISSED:'} main thread busy at most 10 % (and no script errors)`);
    process.exitCode = ok ? 0 : 1;
  } catch (error) {
    console.error(error.message);
    process.exitCode = 1;
  } finally {
    if (browser) await browser.close();
    await service.stop();
  }
})();
SCRIPT
