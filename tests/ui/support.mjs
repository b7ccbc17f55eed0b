// Plumbing for the browser tests: a server in a scratch folder, free ports,
// a fresh Chromium, bounded waits and a small step runner.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export function canConnect(port, timeoutMs = 500) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    const done = (ok) => { socket.destroy(); resolve(ok); };
    socket.setTimeout(timeoutMs, () => done(false));
    socket.once('connect', () => done(true));
    socket.once('error', () => done(false));
  });
}

export async function waitFor(condition, timeoutMs, intervalMs = 100) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (await condition()) return true;
    await sleep(intervalMs);
  }
  return false;
}

// Sends raw bytes and collects the answer until the peer closes or time runs out.
export function exchange(port, bytes, timeoutMs = 2000) {
  return new Promise((resolve) => {
    let answer = '';
    const socket = net.connect({ host: '127.0.0.1', port }, () => socket.write(bytes));
    const finish = () => { socket.destroy(); resolve(answer); };
    socket.setTimeout(timeoutMs, finish);
    socket.on('data', (chunk) => { answer += chunk.toString('latin1'); });
    socket.once('end', finish);
    socket.once('error', finish);
  });
}

export function haveProgram(name) {
  return (process.env.PATH || '').split(':').some((dir) => {
    try {
      fs.accessSync(path.join(dir, name), fs.constants.X_OK);
      return true;
    } catch {
      return false;
    }
  });
}

// A child process with its output in a log file; stop() ends it for sure.
export class Child {
  constructor(command, args, { cwd, logFile }) {
    this.logFile = logFile;
    const log = fs.openSync(logFile, 'w');
    this.process = spawn(command, args, { cwd, stdio: ['ignore', log, log], detached: true });
    fs.closeSync(log);
    this.exited = new Promise((resolve) => this.process.once('exit', resolve));
  }

  get running() {
    return this.process.exitCode === null && this.process.signalCode === null;
  }

  log() {
    try {
      return fs.readFileSync(this.logFile, 'utf8');
    } catch {
      return '';
    }
  }

  async stop(graceMs = 3000) {
    if (!this.running) return;
    const group = -this.process.pid;  // its own process group: children go too
    try { process.kill(group, 'SIGTERM'); } catch { /* already gone */ }
    const ended = await Promise.race([this.exited.then(() => true), sleep(graceMs).then(() => false)]);
    if (!ended) {
      try { process.kill(group, 'SIGKILL'); } catch { /* already gone */ }
      await this.exited;
    }
  }
}

// The server binary in a scratch folder with its own vtx.conf and a copy of www.
export async function startServer({ binaryDir, sourceDir, workDir }) {
  const httpPort = await freePort();
  const rtspPort = await freePort();
  fs.cpSync(path.join(sourceDir, 'www'), path.join(workDir, 'www'), { recursive: true, dereference: true });
  const vendor = path.join(workDir, 'www', 'vendor', 'spark-md5.min.js');
  if (!fs.existsSync(vendor)) {
    // The set-up normally puts it there; the npm package is the same file.
    fs.mkdirSync(path.dirname(vendor), { recursive: true });
    fs.copyFileSync(path.join(sourceDir, 'node_modules', 'spark-md5', 'spark-md5.min.js'), vendor);
  }
  const config = { http: httpPort, report_host: '', rtsp: rtspPort, win_debug: false };
  fs.writeFileSync(path.join(workDir, 'vtx.conf'), JSON.stringify(config, null, 4));
  const server = new Child(path.join(binaryDir, 'vantorix'), [], { cwd: workDir, logFile: path.join(workDir, 'server.log') });
  if (!(await waitFor(() => canConnect(httpPort), 10000))) {
    await server.stop();
    throw new Error(`the server did not open its HTTP port; its output:\n${server.log()}`);
  }
  return { server, httpPort, rtspPort, baseUrl: `http://127.0.0.1:${httpPort}/` };
}

export function makeTempDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'vtx-ui-'));
}

export async function launchBrowser(userDataDir) {
  return chromium.launchPersistentContext(userDataDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    viewport: { width: 1280, height: 860 },
    timeout: 30000,
  });
}

// Runs named steps in order; a failed step is reported and the run goes on
// only where later steps do not depend on it.
export class Steps {
  constructor(onFailure) {
    this.failed = [];
    this.skipped = [];
    this.passed = 0;
    this.onFailure = onFailure;
  }

  async run(name, fn) {
    const started = Date.now();
    try {
      await fn();
      this.passed += 1;
      console.log(`ok   ${name} (${Date.now() - started} ms)`);
      return true;
    } catch (error) {
      this.failed.push(name);
      console.log(`FAIL ${name}: ${error && error.stack ? error.stack : error}`);
      if (this.onFailure) await this.onFailure(name).catch(() => {});
      return false;
    }
  }

  skip(name, reason) {
    this.skipped.push(name);
    console.log(`SKIP ${name}: ${reason}`);
  }
}

export function check(condition, message) {
  if (!condition) throw new Error(message);
}

export function checkEqual(actual, expected, what) {
  if (actual !== expected) throw new Error(`${what}: expected ${JSON.stringify(expected)}, got ${JSON.stringify(actual)}`);
}
