// The page in headless Chromium: what the canvas shows is what --render
// draws, pixel for pixel, at the page's whole-number scale; keys typed on the
// page reach the PC; a dropped pack is browsed; a new set of pictures starts
// a new session. Usage: node test_page.js WEB_OUT B800.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Browser, serve } = require('./chromium.js');
const fixtures = require('./fixtures.js');
const png = require('./png.js');

const [out, native] = process.argv.slice(2);
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'b800-web-page-'));
const made = fixtures.make(work);
const bell = path.join(work, 'BELL.ANS');

// The picture as --render draws it, and the last frame's scroll registers
// after `keys` as the headless display traces them.
function rendered(file) {
  const image = path.join(work, path.basename(file) + '.png');
  execFileSync(native, ['--render=' + image, file]);
  return png.decode(fs.readFileSync(image));
}
// The scroll registers of frame `number` (counted from the first traced).
function frameAt(file, keys, number) {
  const trace = execFileSync(native, ['--display=headless', '--keys=' + keys, '--trace=-', file], { encoding: 'latin1' });
  const frames = [...trace.matchAll(/^frame (\d+) start=(\d+) preset=(\d+)$/gm)];
  const at = frames.find((frame) => Number(frame[1]) === Number(frames[0][1]) + number);
  return { start: Number(at[2]), preset: Number(at[3]) };
}

// The canvas as the screen shows it, one screenshot pixel a screen pixel
// scaled: its CSS box in device pixels (the device scale is 1), and the
// colour at each.
async function screenshot(tab) {
  const box = await tab.evaluate(`(() => { const r = document.getElementById('screen').getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height, canvas: document.getElementById('screen').width }; })()`);
  const shot = await tab.send('Page.captureScreenshot', {
    format: 'png', clip: { x: box.x, y: box.y, width: box.width, height: box.height, scale: 1 } });
  const bytes = Buffer.from(shot.data, 'base64');
  return { box, png: bytes, image: png.decode(bytes) };
}

// Every pixel of the screen at `scale` against rows `first` to `first + 399`
// of the render (black past its end).
function assertSamePixels(shot, render, first, what) {
  const { box, image } = shot;
  const scale = box.width / box.canvas;
  assert.ok(Number.isInteger(scale) && scale >= 1, `a whole-number scale (${scale})`);
  assert.strictEqual(image.width, box.canvas * scale);
  assert.strictEqual(image.height, 400 * scale);
  let wrong = 0;
  let firstWrong = '';
  for (let y = 0; y < image.height; ++y) {
    const line = first + Math.floor(y / scale);
    const source = line < render.height ? render.rows[line] : null;
    for (let x = 0; x < image.width; ++x) {
      const want = source ? source[Math.floor(x / scale)] : 0;
      if (image.rows[y][x] !== want) {
        if (wrong++ === 0) firstWrong = `(${x}, ${y}) is ${image.rows[y][x].toString(16)}, not ${want.toString(16)}`;
      }
    }
  }
  if (wrong > 0) {
    const kept = path.join(os.tmpdir(), 'b800-web-page-failed.png');
    fs.writeFileSync(kept, shot.png);
    assert.fail(`${what}: ${wrong} pixels differ from --render, the first at ${firstWrong} (the screenshot: ${kept})`);
  }
}

let server;
let browser;
test.before(async () => {
  fs.writeFileSync(bell, Buffer.concat([Buffer.from('\x07'), fixtures.picture(20, 11)]));
  server = await serve(out, { '/art/PACK.ZIP': made.packBytes, '/art/BELL.ANS': fs.readFileSync(bell), '/art/TALL.ANS': fs.readFileSync(made.files['TALL.ANS']),
    '/art/SHORT.ANS': fs.readFileSync(made.files['SHORT.ANS']) });
  browser = new Browser(1600, 1000);
});
test.after(async () => {
  await browser.close();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
});
const url = (query) => `http://127.0.0.1:${server.address().port}/index.html${query}`;
// Nothing has changed on the screen for half a second.
const atRest = 'window.b800 && window.b800.running && window.b800.still(500)';

test('?src= shows a picture as --render draws it; at rest after Down, the rows the PC scrolled to', async () => {
  const tab = await browser.open(url('?src=art/TALL.ANS'));
  // The sweep down and back up, then the top at rest.
  await tab.until(atRest, 30000, 'the picture at rest after its sweep');
  const render = rendered(made.files['TALL.ANS']);
  const shot = await screenshot(tab);
  assert.ok(shot.box.width >= 1440, 'scale 2 in a 1600-pixel window');
  assertSamePixels(shot, render, 0, 'the first screen');

  await tab.key('ArrowDown', 'ArrowDown', 40);
  await tab.until(`!window.b800.still(100)`, 5000, 'the glide to begin');
  await tab.until(atRest, 15000, 'the glide to end');
  // How far one Down glides depends on the phase of the friction's count
  // when the key comes, which real time decides: the PC says where it
  // stopped, and the native program how far one Down may go.
  const at = await tab.evaluate('window.b800.scroll()');
  const line = (at.start / 80) * 16 + at.preset;
  const far = frameAt(made.files['TALL.ANS'], '+4000 Down +600 Esc', 4500);
  const farthest = (far.start / 80) * 16 + far.preset;
  assert.ok(line > 0 && line <= farthest + 16, `one Down glides ${line} lines (the native program: ${farthest})`);
  assertSamePixels(await screenshot(tab), render, line, 'at rest after Down');
});

test('8 dots a character as --render --char-width=8 draws them; the bell through the page\'s audio', async () => {
  const tab = await browser.open(url('?src=art/BELL.ANS&dots=8'));
  await tab.until(atRest, 20000, 'the picture');
  const image = path.join(work, 'bell8.png');
  execFileSync(native, ['--render=' + image, '--char-width=8', bell]);
  const shot = await screenshot(tab);
  assert.strictEqual(shot.box.canvas, 640);
  assertSamePixels(shot, png.decode(fs.readFileSync(image)), 0, '8 dots');
  // At 4:3 the rows are 1.2 times as tall as a dot is wide (8 dots), the
  // width still a whole number of device pixels a dot.
  await tab.evaluate(`document.getElementById('aspect').click()`);
  const tall = (await screenshot(tab)).box;
  const scale = tall.width / 640;
  assert.ok(Number.isInteger(scale) && scale >= 1, `a whole-number scale at 4:3 (${scale})`);
  assert.ok(Math.abs(tall.height - 400 * 1.2 * scale) < 1, `${tall.height} pixels high at scale ${scale}`);
  // The bell rang before the page was clicked: no sound was made then.
  const stats = await tab.evaluate('({ tones: window.b800.stats.tones, audio: window.b800.stats.audio })');
  assert.ok(stats.tones.length > 0, 'the bell reached the page');
  assert.strictEqual(stats.audio, 'none');
  await tab.send('Input.dispatchMouseEvent', { type: 'mousePressed', x: 200, y: 300, button: 'left', clickCount: 1 });
  await tab.send('Input.dispatchMouseEvent', { type: 'mouseReleased', x: 200, y: 300, button: 'left', clickCount: 1 });
  await tab.until(`window.b800.stats.audio === 'running'`, 5000, 'the page\'s audio after a click');
});

test('a dropped pack or folder starts a new session, browsed with a key', async () => {
  const tab = await browser.open(url('?src=art/SHORT.ANS'));
  await tab.until(atRest, 20000, 'the short picture');
  // A folder given as a drop gives it: files with their paths.
  const files = [['art/TALL.ANS', 'TALL.ANS'], ['art/SHORT.ANS', 'SHORT.ANS'], ['art/MORE/DEEP.ANS', 'MORE/DEEP.ANS']]
    .map(([name, file]) => `{ path: ${JSON.stringify(name)}, bytes: new Uint8Array(${JSON.stringify([...fs.readFileSync(path.join(made.art, file))])}) }`);
  await tab.evaluate(`window.b800.open([${files.join(',')}])`);
  await tab.until(`window.b800.stats.sessions === 2 && window.b800.screenText().includes('TALL')`, 10000,
    'the browser on the dropped folder');
  await tab.until(atRest, 10000, 'the browser at rest');
  const before = await tab.evaluate('window.b800.screenText()');
  assert.match(before, /A tall one/, 'titles beside the names');
  // Enter on MORE (the first entry after ..), then its picture's title.
  await tab.key('ArrowDown', 'ArrowDown', 40);
  await tab.key('Enter', 'Enter', 13, '\r');
  await tab.until(`window.b800.screenText().includes('DEEP')`, 10000, 'the subfolder listed');
  assert.match(await tab.evaluate('window.b800.screenText()'), /Deeper/);
});

test('a ZIP pack dropped through the browser\'s own drop is browsed, its deflated members opened', async () => {
  const tab = await browser.open(url(''));
  await tab.until('window.b800 && window.b800.ready', 10000, 'the program loaded');
  for (const type of ['dragEnter', 'dragOver', 'drop']) {
    await tab.send('Input.dispatchDragEvent', { type, x: 300, y: 300,
      data: { items: [], files: [made.pack], dragOperationsMask: 1 } });
  }
  await tab.until(`window.b800.stats.sessions === 1 && /PACK\\.ANS +In the pack/.test(window.b800.screenText())`,
    10000, 'the pack listed with its members\' titles');
  assert.match(await tab.evaluate('window.b800.screenText()'), /STORED\.ANS +Stored/);
  // .. then SUB, then PACK.ANS: deflated, inflated by the browser.
  await tab.until(atRest, 10000, 'the list at rest');
  await tab.key('ArrowDown', 'ArrowDown', 40);
  await tab.key('ArrowDown', 'ArrowDown', 40);
  await tab.key('Enter', 'Enter', 13, '\r');
  await tab.until(`window.b800.screenText().startsWith('row 001')`, 10000, 'the deflated member shown');
});

test('?src= names a pack on the same site, browsed inside; one on another site is refused', async () => {
  const tab = await browser.open(url('?src=art/PACK.ZIP'));
  await tab.until(`window.b800 && /PACK\\.ANS +In the pack/.test(window.b800.screenText())`, 20000, 'the pack');
  const other = await browser.open(url('?src=' + encodeURIComponent('http://other.invalid/ART.ANS')));
  await other.until(`window.b800 && window.b800.ready && document.getElementById('status').textContent.includes('only pictures on this site')`,
    10000, 'the refusal');
  assert.strictEqual(await other.evaluate('window.b800.stats.sessions'), 0);
});

test('pictures chosen with the page\'s button are browsed together', async () => {
  const tab = await browser.open(url(''));
  await tab.until('window.b800 && window.b800.ready', 10000, 'the program loaded');
  const { root } = await tab.send('DOM.getDocument');
  const { nodeId } = await tab.send('DOM.querySelector', { nodeId: root.nodeId, selector: '#files' });
  await tab.send('DOM.setFileInputFiles', { nodeId, files: [made.files['TALL.ANS'], made.files['SHORT.ANS']] });
  await tab.until(`/TALL\\.ANS +A tall one/.test(window.b800.screenText())`, 10000, 'both pictures listed');
  assert.match(await tab.evaluate('window.b800.screenText()'), /SHORT\.ANS +A short one/);
});

test('a picture dropped through the browser\'s own drop is shown', async () => {
  const tab = await browser.open(url(''));
  await tab.until('window.b800 && window.b800.ready', 10000, 'the program loaded');
  for (const type of ['dragEnter', 'dragOver', 'drop']) {
    await tab.send('Input.dispatchDragEvent', { type, x: 300, y: 300,
      data: { items: [], files: [made.files['SHORT.ANS']], dragOperationsMask: 1 } });
  }
  await tab.until(`window.b800.stats.sessions === 1 && window.b800.screenText().includes('row 018')`, 10000,
    'the dropped picture on the screen');
});
