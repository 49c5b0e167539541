// What the browser tests run the page against, all on loopback: the QLab stand-in (qlab-sim)
// playing the demo workspace, the web service (web-status-bench-server) following it, and a
// proxy that can rewrite or hold status answers on their way to the page.
'use strict';

const { spawn } = require('node:child_process');
const dgram = require('node:dgram');
const http = require('node:http');
const net = require('node:net');
const path = require('node:path');

const sourceRoot = path.resolve(__dirname, '../../../..');
const buildRoot = process.env.VANTREL_BUILD_DIR || path.join(sourceRoot, 'build');
const benchServer = process.env.VANTREL_BENCH_SERVER ||
  path.join(buildRoot, 'tests/vantrel/web/web-status-bench-server');
const qlabSim = process.env.VANTREL_QLAB_SIM || path.join(buildRoot, 'tools/qlab-sim/qlab-sim');
const demoWorkspace = path.join(sourceRoot, 'tools/qlab-sim/demo-workspace.json');
const screenshotDir = process.env.VANTREL_SCREENSHOT_DIR || path.join(buildRoot, 'screenshots');

function freeTcpPort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

function freeUdpPort() {
  return new Promise((resolve, reject) => {
    const socket = dgram.createSocket('udp4');
    socket.once('error', reject);
    socket.bind(0, '127.0.0.1', () => {
      const { port } = socket.address();
      socket.close(() => resolve(port));
    });
  });
}

// A child process whose output is kept; `waitForLine` resolves when a line matches.
function start(executable, args, { stdin = 'ignore' } = {}) {
  const child = spawn(executable, args, { stdio: [stdin, 'pipe', 'pipe'] });
  let output = '';
  const watchers = [];
  const take = (data) => {
    output += data;
    for (const w of watchers.slice()) {
      if (w.pattern.test(output)) {
        watchers.splice(watchers.indexOf(w), 1);
        w.resolve();
      }
    }
  };
  child.stdout.on('data', take);
  child.stderr.on('data', take);
  child.exited = new Promise((resolve) => child.once('exit', resolve));
  child.output = () => output;
  child.waitForLine = (pattern, timeout = 10000) => new Promise((resolve, reject) => {
    if (pattern.test(output)) return resolve();
    const timer = setTimeout(() => reject(new Error(
      `${path.basename(executable)} did not print ${pattern}:\n${output}`)), timeout);
    watchers.push({ pattern, resolve: () => { clearTimeout(timer); resolve(); } });
  });
  child.stop = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    const timer = setTimeout(() => child.kill('SIGKILL'), 3000);
    await child.exited;
    clearTimeout(timer);
  };
  return child;
}

// The stand-in with the demo show and the web service following it. `command` types a line on
// the stand-in's console (go, next, stop...).
async function startDemo({ connect = true } = {}) {
  const qlabPort = await freeUdpPort();
  const replyPort = await freeUdpPort();
  const httpPort = await freeTcpPort();
  const sim = start(qlabSim, ['--workspace', demoWorkspace, '--port', String(qlabPort),
    '--reply-port', String(replyPort), '--quiet-queries'], { stdin: 'pipe' });
  await sim.waitForLine(/listening on UDP port/);
  const args = ['--port', String(httpPort), '--qlab-port', String(qlabPort),
    '--reply-port', String(replyPort)];
  if (!connect) args.push('--no-connect');
  const server = start(benchServer, args);
  await server.waitForLine(/^ready$/m);
  return {
    origin: `http://127.0.0.1:${httpPort}`,
    httpPort,
    command: (line) => sim.stdin.write(`${line}\n`),
    async stop() {
      sim.stdin.end();
      await Promise.all([server.stop(), sim.stop()]);
    },
  };
}

// The web service playing its own fixture show (no stand-in).
async function startFixture(extraArgs = []) {
  const httpPort = await freeTcpPort();
  const server = start(benchServer, ['--port', String(httpPort), ...extraArgs]);
  await server.waitForLine(/^ready$/m);
  return { origin: `http://127.0.0.1:${httpPort}`, httpPort, stop: () => server.stop() };
}

// A plain HTTP exchange on loopback: { status, headers, body }.
function request(origin, pathName, { method = 'GET', headers = {}, body } = {}) {
  const payload = body === undefined ? undefined : Buffer.from(body);
  // The web service reads bodies by their length, never chunked.
  const sent = payload ? { ...headers, 'content-length': payload.length } : headers;
  return new Promise((resolve, reject) => {
    const req = http.request(`${origin}${pathName}`, { method, headers: sent }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers,
        body: Buffer.concat(chunks).toString('utf8') }));
    });
    req.on('error', reject);
    req.end(payload);
  });
}

async function status(origin) {
  return JSON.parse((await request(origin, '/api/status')).body);
}

// A proxy in front of the web service. Status answers pass through `rewrite(snapshot)` when
// one is set (and then go out as 200 with a tag of their own); `holdNext(ms)` keeps the next
// status request unanswered for that long. `statusRequests` lists when each status request came.
async function startProxy(target) {
  const port = await freeTcpPort();
  const proxy = {
    origin: `http://127.0.0.1:${port}`,
    rewrite: undefined,
    hold: 0,
    statusRequests: [],
    holdNext(ms) { this.hold = ms; },
  };
  let version = 0;
  const server = http.createServer((req, res) => {
    const isStatus = req.url.startsWith('/api/status');
    if (isStatus) proxy.statusRequests.push(Date.now());
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', async () => {
      const hold = isStatus ? proxy.hold : 0;
      if (hold) {
        proxy.hold = 0;
        await new Promise((r) => setTimeout(r, hold));
      }
      const headers = { ...req.headers, host: new URL(target).host };
      delete headers.origin;
      if (isStatus && proxy.rewrite) delete headers['if-none-match'];
      delete headers['accept-encoding'];
      delete headers['content-length'];
      delete headers['transfer-encoding'];
      try {
        const answer = await request(target, req.url, { method: req.method, headers,
          body: chunks.length ? Buffer.concat(chunks) : undefined });
        let body = answer.body;
        const out = { 'content-type': answer.headers['content-type'] || 'text/plain',
          'cache-control': 'no-store', connection: 'close' };
        if (isStatus && proxy.rewrite && answer.status === 200) {
          body = JSON.stringify(proxy.rewrite(JSON.parse(body)));
          out.etag = `"proxy-${version++}"`;
        } else if (answer.headers.etag) {
          out.etag = answer.headers.etag;
        }
        res.writeHead(answer.status, out);
        res.end(answer.status === 304 ? undefined : body);
      } catch (error) {
        res.writeHead(502);
        res.end();
      }
    });
  });
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  proxy.stop = () => new Promise((resolve) => {
    server.closeAllConnections();
    server.close(resolve);
  });
  return proxy;
}

module.exports = {
  benchServer, qlabSim, screenshotDir, startDemo, startFixture, startProxy, request, status,
  freeTcpPort,
};
