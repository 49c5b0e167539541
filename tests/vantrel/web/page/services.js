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

// Ports are chosen free and let go before a program takes them: a test running beside these can
// take one in between (an outgoing connection's port, say). A program that cannot have its port
// says so ("cannot listen"), and starts again on new ones.
const portAttempts = 5;

async function startListening(executable, makeArgs, listening, options) {
  const either = new RegExp(`(?:${listening.source})|cannot listen`, 'm');
  for (let attempt = 1; ; attempt += 1) {
    const child = start(executable, await makeArgs(), options);
    try {
      await child.waitForLine(either);
    } catch (error) {
      await child.stop();
      throw error;
    }
    if (!/cannot listen/.test(child.output())) return child;
    await child.stop();
    if (attempt === portAttempts) {
      throw new Error(`${path.basename(executable)} found no free port:\n${child.output()}`);
    }
  }
}

// The stand-in with the demo show and the web service following it. `command` types a line on
// the stand-in's console (go, next, stop...).
async function startDemo({ connect = true } = {}) {
  let qlabPort;
  let replyPort;
  const sim = await startListening(qlabSim, async () => {
    qlabPort = await freeUdpPort();
    replyPort = await freeUdpPort();
    return ['--workspace', demoWorkspace, '--port', String(qlabPort),
      '--reply-port', String(replyPort), '--quiet-queries'];
  }, /listening on UDP port/, { stdin: 'pipe' });
  let httpPort;
  const server = await startListening(benchServer, async () => {
    httpPort = await freeTcpPort();
    const args = ['--port', String(httpPort), '--qlab-port', String(qlabPort),
      '--reply-port', String(replyPort)];
    if (!connect) args.push('--no-connect');
    return args;
  }, /^ready$/);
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
  let httpPort;
  const server = await startListening(benchServer, async () => {
    httpPort = await freeTcpPort();
    return ['--port', String(httpPort), ...extraArgs];
  }, /^ready$/);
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
  const proxy = {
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
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  proxy.origin = `http://127.0.0.1:${server.address().port}`;
  proxy.stop = () => new Promise((resolve) => {
    server.closeAllConnections();
    server.close(resolve);
  });
  return proxy;
}

module.exports = {
  benchServer, qlabSim, screenshotDir, startDemo, startFixture, startProxy, request, status,
};
