// The WebAssembly program under node against the native program: the same
// key scripts give byte-identical traces (frames, snapshots, tones, exit) on
// pictures, a folder and a pack. Usage: node test_node.js WEB_OUT B800.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const { execFile } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const fixtures = require('./fixtures.js');

const [out, native] = process.argv.slice(2);
const wasm = path.join(out, 'b800-node.js');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'b800-web-node-'));
process.on('exit', () => fs.rmSync(work, { recursive: true, force: true }));
const made = fixtures.make(work);

let runs = 0;
// One run of `command`: its exit code and the trace it wrote.
function run(command, args, keys, target) {
  const trace = path.join(work, `trace-${runs++}.txt`);
  const argv = ['--display=headless', `--keys=${keys}`, `--trace=${trace}`, ...args, target];
  const [file, all] = command === 'node' ? ['node', [wasm, ...argv]] : [native, argv];
  return new Promise((resolve) => {
    execFile(file, all, { cwd: work, timeout: 120000, maxBuffer: 1 << 24 }, (error, stdout, stderr) => {
      const code = error ? (typeof error.code === 'number' ? error.code : -1) : 0;
      const text = fs.existsSync(trace) ? fs.readFileSync(trace, 'latin1') : '';
      fs.rmSync(trace, { force: true });
      resolve({ code, text, stderr });
    });
  });
}

async function same(keys, target, args = []) {
  const [a, b] = await Promise.all([run('node', args, keys, target), run(native, args, keys, target)]);
  assert.ok(b.text.length > 0, `the native program wrote no trace for ${target}: ${b.stderr}`);
  assert.strictEqual(a.code, b.code, `exit codes differ for ${target}: ${a.stderr}`);
  if (a.text !== b.text) {
    const x = a.text.split('\n');
    const y = b.text.split('\n');
    let line = 0;
    while (line < x.length && x[line] === y[line]) ++line;
    assert.fail(`traces differ for ${target} at line ${line + 1}:\n  wasm:   ${x[line]}\n  native: ${y[line]}`);
  }
  return a.text;
}

// Runs `jobs` (functions giving promises) a few at a time.
async function pool(jobs, width = 4) {
  const failures = [];
  let next = 0;
  async function worker() {
    while (next < jobs.length) {
      const job = jobs[next++];
      try {
        await job();
      } catch (error) {
        failures.push(error.message);
      }
    }
  }
  await Promise.all(Array.from({ length: width }, worker));
  assert.deepStrictEqual(failures, []);
}

// Sweep, push, glide, bounce, the 50-line layout for the next, and back.
const VIEW = '+40 snap Space +2 Down*4 +90 snap PgDn +60 snap End +150 snap Home +20 canvas Esc';

test('pictures of our own: the same trace as the native program', async () => {
  await pool(Object.values(made.files).map((file) => () => same(VIEW, file)));
  // iCE for the whole run, and 8-dot characters, change nothing the trace shows but the blink.
  await same(VIEW, made.files['BLINK.ANS'], ['--ice']);
});

test('a folder: browsed, a picture opened, a subfolder entered, the same trace', async () => {
  // MORE, entered and left; the last picture; F1 and the first, on 50 lines.
  const keys = '+30 snap Down +10 snap Enter +30 snap Down Enter +60 snap Esc +10 snap Home Enter +20 snap ' +
    'End Enter +80 snap Esc +10 snap F1 Down*3 Enter +80 snap Esc +10 snap Esc';
  const text = await same(keys, made.art + '/');
  assert.match(text, /SHORT\.ANS +A short one/);
});

test('a pack: its members listed with their titles and opened, stored and deflated, the same trace', async () => {
  // PACK.ANS (deflated), STORED.ANS (stored), SUB and its INNER.ANS, back
  // out, and ZODD.ANS (an unknown method, refused).
  const keys = '+30 snap Down*2 +10 snap Enter +60 snap Esc +10 snap Down Enter +60 snap Esc +10 snap ' +
    'Home Down Enter +10 snap Down Enter +40 snap Esc +10 Home Enter +10 snap End Enter +30 snap Esc +10 snap Esc';
  const text = await same(keys, made.pack + '/');
  assert.match(text, /In the pack/);
  assert.match(text, /^row 0\d\d /m);
});

// The shared corpus beside the source tree (or where B800_CORPUS says).
const corpus = [process.env.B800_CORPUS, path.join(__dirname, '..', '..', '..', 'shared', 'corpus'), '/work/shared/corpus']
  .find((dir) => dir && fs.existsSync(dir));

test('the shared corpus, where it is: the same trace on every picture', { skip: !corpus }, async () => {
  const root = corpus;
  const pictures = [];
  (function walk(dir) {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (/\.(ans|asc|txt|ice|bin|diz|nfo)$/i.test(entry.name)) pictures.push(full);
    }
  })(root);
  assert.ok(pictures.length > 0);
  await pool(pictures.map((file) => () => same('+30 snap Down*3 +120 snap End +150 snap Esc', file)), 6);
});

test('a trace to standard output through a pipe, as "-" and as /dev/stdout: the same as the native program', async () => {
  const picture = Object.values(made.files)[0];
  // Each program's standard output a pipe (node's own child streams are sockets).
  const piped = (file, all) =>
    new Promise((resolve) => {
      const options = { cwd: work, timeout: 120000, maxBuffer: 1 << 24, encoding: 'latin1' };
      execFile('bash', ['-o', 'pipefail', '-c', '"$0" "$@" | cat', file, ...all], options, (error, stdout, stderr) => {
        resolve({ code: error ? (typeof error.code === 'number' ? error.code : -1) : 0, stdout, stderr });
      });
    });
  for (const target of ['-', '/dev/stdout']) {
    const argv = ['--display=headless', '--keys=+30 snap Esc', `--trace=${target}`, picture];
    const [a, b] = await Promise.all([piped('node', [wasm, ...argv]), piped(native, argv)]);
    assert.strictEqual(b.code, 0, `native, --trace=${target}: ${b.stderr}`);
    assert.match(b.stdout, /\nexit 0\n/);
    assert.strictEqual(a.code, 0, `node, --trace=${target}: ${a.stderr}`);
    assert.strictEqual(a.stdout, b.stdout, `--trace=${target}: node's standard output differs`);
  }
});
