// The web page's figures: the size of what a browser downloads (raw and
// gzip), the time to the first frame and to the first picture, the cost of
// a frame while a picture scrolls, and the page's CPU at rest, in headless
// Chromium on 127.0.0.1. Usage: node bench/bench_web.js WEB_OUT [--tsv]
// (WEB_OUT as scripts/web.sh writes it). With --tsv, one figure a line:
// name, value, unit.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { Browser, serve } = require('../tests/web/chromium.js');
const fixtures = require('../tests/web/fixtures.js');

const out = process.argv[2];
const tsv = process.argv.includes('--tsv');
const RUNS = 5;
const figures = [];
function figure(name, value, unit) { figures.push({ name, value, unit }); }
const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The main thread's busy time (tasks, of which script) so far, in ms.
async function busy(tab) {
  const { metrics } = await tab.send('Performance.getMetrics');
  const get = (name) => (metrics.find((m) => m.name === name) || { value: 0 }).value * 1000;
  return { task: get('TaskDuration'), script: get('ScriptDuration') };
}

async function main() {
  for (const name of ['b800-page.wasm', 'b800-page.js', 'b800-ui.js', 'index.html']) {
    const bytes = fs.readFileSync(path.join(out, name));
    figure(`${name} size`, bytes.length / 1024, 'KiB');
    figure(`${name} gzip -9`, zlib.gzipSync(bytes, { level: 9 }).length / 1024, 'KiB');
  }

  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'b800-bench-web-'));
  // A picture of the canvas's full height: a long sweep to measure.
  const tall = fixtures.picture(204, 1, { title: 'Tall', author: 'bench' });
  // And one that fits the screen: shown at once, no sweep.
  const short = fixtures.picture(20, 2, { title: 'Short', author: 'bench' });
  const server = await serve(out, { '/art/TALL.ANS': tall, '/art/SHORT.ANS': short });
  const browser = new Browser(1600, 1000);
  const url = (query) => `http://127.0.0.1:${server.address().port}/index.html${query}`;
  try {
    const first = [];
    const picture = [];
    for (let run = 0; run < RUNS; ++run) {
      const tab = await browser.open(url('?src=art/SHORT.ANS'));
      await tab.until('window.b800 && window.b800.stats.firstFrameMs !== null', 20000, 'the first frame');
      // From the navigation's start (performance.now's origin).
      first.push(await tab.evaluate('window.b800.stats.loadStart + window.b800.stats.firstFrameMs'));
      // The picture drawn, and nothing drawn since: the frame that showed it.
      await tab.until(`window.b800.screenText().includes('row 020') && window.b800.still(300)`, 20000, 'the picture');
      picture.push(await tab.evaluate('window.b800.stats.lastDrawMs'));
      await tab.send('Page.close');
    }
    figure('time to the first frame (page load to canvas)', median(first), 'ms');
    figure('time to the first picture (?src=, fetched and drawn)', median(picture), 'ms');

    // A frame while the picture sweeps: the main thread's time for it, all
    // of it (the PC's steps, the raster, the canvas), and the canvas's part.
    const tab = await browser.open(url('?src=art/TALL.ANS'));
    await tab.send('Performance.enable');
    // Early in the sweep down (it lasts some 5 s): its first frame shows for
    // one frame only, too short to be sure to see.
    await tab.until(`window.b800 && window.b800.stats.framesDrawn >= 2 && window.b800.stats.framesDrawn < 60 &&
      !window.b800.still(50)`, 20000, 'the sweep');
    const before = await busy(tab);
    const stats0 = await tab.evaluate('({ frames: window.b800.stats.framesDrawn, draw: window.b800.stats.drawMs, at: performance.now() })');
    await sleep(1000);
    const after = await busy(tab);
    const stats1 = await tab.evaluate('({ frames: window.b800.stats.framesDrawn, draw: window.b800.stats.drawMs, at: performance.now() })');
    const frames = stats1.frames - stats0.frames;
    const wall = stats1.at - stats0.at;
    if (frames < 30) throw new Error(`the sweep drew ${frames} frames in ${wall} ms`);
    figure('frames drawn a second while sweeping', (frames * 1000) / wall, 'frames/s');
    figure('a frame while sweeping: main thread, all', (after.task - before.task) / frames, 'ms');
    figure('a frame while sweeping: script (the PC, the raster, the page)', (after.script - before.script) / frames, 'ms');
    figure('a frame while sweeping: the canvas (putImageData)', (stats1.draw - stats0.draw) / frames, 'ms');
    figure('page CPU while sweeping', ((after.task - before.task) / wall) * 100, '% of a core');

    // At rest: the picture still (the scroller still polls the retrace,
    // which the page lets sleep over several frames once nothing changes),
    // then the browser waiting for a key.
    await tab.until('window.b800.still(500)', 30000, 'the sweep to end');
    for (const [where, prepare] of [['a picture at rest', null], ['the browser waiting for a key', 'Escape']]) {
      if (prepare) {
        const dir = [{ path: 'art/TALL.ANS' }, { path: 'art/OTHER.ANS' }];
        await tab.evaluate(`window.b800.open(${JSON.stringify(dir)}.map((f) => ({ path: f.path, bytes: new Uint8Array([65, 13, 10]) })))`);
        await tab.until('window.b800.stats.atRest', 10000, 'the browser at rest');
      }
      await sleep(500);
      const a = await busy(tab);
      const t0 = await tab.evaluate('performance.now()');
      const sleeps0 = await tab.evaluate('window.b800.stats.sleeps');
      await sleep(5000);
      const b = await busy(tab);
      const t1 = await tab.evaluate('performance.now()');
      const sleeps1 = await tab.evaluate('window.b800.stats.sleeps');
      figure(`page CPU at rest: ${where}`, ((b.task - a.task) / (t1 - t0)) * 100, '% of a core');
      figure(`page CPU at rest: ${where}, script`, ((b.script - a.script) / (t1 - t0)) * 100, '% of a core');
      figure(`wake-ups of the program at rest: ${where}`, ((sleeps1 - sleeps0) * 1000) / (t1 - t0), 'a second');
    }
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(work, { recursive: true, force: true });
  }

  if (tsv) {
    for (const f of figures) console.log(`${f.name}\t${f.value}\t${f.unit}`);
  } else {
    const width = Math.max(...figures.map((f) => f.name.length));
    for (const f of figures) console.log(`${f.name.padEnd(width)}  ${f.value.toFixed(f.value >= 100 ? 0 : 2).padStart(8)} ${f.unit}`);
  }
}

main().catch((error) => {
  console.error('bench_web: ' + error.message);
  process.exit(1);
});
