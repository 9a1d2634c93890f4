// Headless Chromium for the page's tests and benchmarks, driven through the
// DevTools protocol over a pipe (no port, no package beyond node), and a
// static server for the built page on 127.0.0.1 only.
'use strict';

const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');

// The browser on PATH, or the one B800_CHROMIUM names.
function findChromium() {
  if (process.env.B800_CHROMIUM) return process.env.B800_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', 'command -v ' + name], { encoding: 'utf8' }).trim();
    } catch (error) {
      // not this one
    }
  }
  throw new Error('no chromium on PATH (apt-get install chromium, or set B800_CHROMIUM)');
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };

// Serves `root` (and `extra`, a map of URL path to bytes) on a free port.
function serve(root, extra = {}) {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    const name = decodeURIComponent(url.pathname);
    let body = extra[name];
    if (body === undefined) {
      const file = path.join(root, path.normalize(name).replace(/^(\.\.[/\\])+/, ''));
      try {
        body = fs.readFileSync(file);
      } catch (error) {
        response.writeHead(404);
        response.end();
        return;
      }
    }
    response.writeHead(200, { 'Content-Type': TYPES[path.extname(name)] || 'application/octet-stream' });
    response.end(body);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

class Browser {
  constructor(width, height) {
    this.profile = fs.mkdtempSync(path.join(os.tmpdir(), 'b800-chromium-'));
    const args = ['--headless=new', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
      '--autoplay-policy=no-user-gesture-required', '--force-device-scale-factor=1',
      `--window-size=${width},${height}`, '--user-data-dir=' + this.profile, '--remote-debugging-pipe',
      'about:blank'];
    // Only root needs it (the browser will not start as root without it).
    if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox');
    this.process = spawn(findChromium(), args, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
    this.process.stderr.on('data', () => {});
    this.toBrowser = this.process.stdio[3];
    this.next = 1;
    this.waiting = new Map();
    this.listeners = [];
    let pending = '';
    this.process.stdio[4].on('data', (chunk) => {
      pending += chunk.toString('utf8');
      let end;
      while ((end = pending.indexOf('\0')) >= 0) {
        const message = JSON.parse(pending.slice(0, end));
        pending = pending.slice(end + 1);
        if (message.id && this.waiting.has(message.id)) {
          const { resolve, reject } = this.waiting.get(message.id);
          this.waiting.delete(message.id);
          if (message.error) reject(new Error(message.error.message));
          else resolve(message.result);
        } else if (message.method) {
          for (const listener of this.listeners) listener(message);
        }
      }
    });
  }

  send(method, params = {}, sessionId = undefined) {
    const id = this.next++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    this.toBrowser.write(JSON.stringify(message) + '\0');
    return new Promise((resolve, reject) => this.waiting.set(id, { resolve, reject }));
  }

  // A new tab at `url`: an object whose send() speaks to the page.
  async open(url) {
    const { targetId } = await this.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    const tab = {
      send: (method, params) => this.send(method, params, sessionId),
      console: [],
    };
    this.listeners.push((message) => {
      if (message.sessionId === sessionId && message.method === 'Runtime.consoleAPICalled')
        tab.console.push(message.params.args.map((arg) => arg.value).join(' '));
      if (message.sessionId === sessionId && message.method === 'Runtime.exceptionThrown')
        tab.console.push('exception: ' + JSON.stringify(message.params.exceptionDetails));
    });
    await tab.send('Runtime.enable');
    await tab.send('Page.enable');
    await tab.send('Page.navigate', { url });
    tab.evaluate = async (expression) => {
      const result = await tab.send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
      if (result.exceptionDetails) throw new Error('in the page: ' + JSON.stringify(result.exceptionDetails));
      return result.result.value;
    };
    // Polls `expression` until it is truthy, or fails after `ms`.
    tab.until = async (expression, ms = 20000, what = expression) => {
      const end = Date.now() + ms;
      for (;;) {
        const value = await tab.evaluate(expression);
        if (value) return value;
        if (Date.now() > end) throw new Error('timed out waiting for ' + what + '\n' + tab.console.join('\n'));
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
    };
    tab.key = async (key, code = key, keyCode = 0, text = undefined) => {
      const params = { key, code, windowsVirtualKeyCode: keyCode };
      if (text !== undefined) params.text = text;
      await tab.send('Input.dispatchKeyEvent', { type: text !== undefined ? 'keyDown' : 'rawKeyDown', ...params });
      await tab.send('Input.dispatchKeyEvent', { type: 'keyUp', ...params });
    };
    return tab;
  }

  async close() {
    const gone = new Promise((resolve) => this.process.once('exit', resolve));
    // Asked first, so that its helpers end with it; killed if it does not.
    this.send('Browser.close').catch(() => {});
    const timer = setTimeout(() => this.process.kill('SIGKILL'), 5000);
    await gone;
    clearTimeout(timer);
    fs.rmSync(this.profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  }
}

module.exports = { Browser, serve };
