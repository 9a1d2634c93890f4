// The page around b800's program: the canvas at a whole-number scale, the
// keys, the speaker, and the sessions. Each set of pictures given to the page
// (dropped, chosen, or named by ?src= on this site) is written into the
// program's memory file system and starts a session of its own: the machine
// is switched off and powered on again with them. No byte of a picture
// leaves the page.
'use strict';

(function () {
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const statusLine = document.getElementById('status');
  const params = new URLSearchParams(location.search);

  const settings = {
    dots: params.get('dots') === '8' ? 8 : 9,
    fourByThree: params.get('aspect') === '4:3',
    ice: params.has('ice'),
  };
  document.getElementById('dots').value = String(settings.dots);
  document.getElementById('aspect').checked = settings.fourByThree;
  document.getElementById('ice').checked = settings.ice;

  // What tests and benchmarks read: counts and times, never the pictures.
  const stats = {
    loadStart: performance.now(),
    firstFrameMs: null,   // from the page's start to the first frame drawn
    sessions: 0,
    sessionStartMs: null,
    framesDrawn: 0,
    drawMs: 0,            // the canvas's part of drawing, summed
    lastDrawMs: 0,        // when the canvas last changed
    sleeps: 0,            // pauses of the program
    tones: [],            // the speaker's tones, in hertz
    get audio() { return speaker.context ? speaker.context.state : 'none'; },
    atRest: false,        // the PC waits for a key and nothing on the screen moves
    exitCode: null,
  };

  let program = null;       // the WebAssembly program, made once
  let running = false;
  let session = null;       // { files: [{ path, bytes }], argument }
  let sessionNumber = 0;
  let powerOff = false;
  const keys = [];
  let wake = null;
  let image = null;
  let shown = null;   // where the text memory of the frame on the canvas is

  function say(text) { statusLine.textContent = text; }

  // The largest whole-number scale of device pixels that fits the stage;
  // rows 1.35 (9 dots) or 1.2 (8 dots) times as tall as wide at 4:3.
  function fit() {
    const stage = document.getElementById('stage');
    const ratio = window.devicePixelRatio || 1;
    const rowScale = settings.fourByThree ? (canvas.width === 720 ? 1.35 : 1.2) : 1;
    const across = Math.floor(stage.clientWidth * ratio / canvas.width);
    const down = Math.floor(stage.clientHeight * ratio / (canvas.height * rowScale));
    const scale = Math.max(1, Math.min(across, down));
    canvas.style.width = (canvas.width * scale / ratio) + 'px';
    canvas.style.height = (canvas.height * rowScale * scale / ratio) + 'px';
  }
  window.addEventListener('resize', fit);

  // The speaker: one square wave, made once the page has been clicked or
  // typed on (a browser allows sound only then), silent until a tone.
  const speaker = { context: null, oscillator: null, gain: null, hz: 0 };
  function startAudio() {
    if (speaker.context) {
      if (speaker.context.state === 'suspended') speaker.context.resume();
      return;
    }
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    speaker.context = new Context();
    speaker.oscillator = speaker.context.createOscillator();
    speaker.oscillator.type = 'square';
    speaker.gain = speaker.context.createGain();
    speaker.gain.gain.value = 0;
    speaker.oscillator.connect(speaker.gain).connect(speaker.context.destination);
    speaker.oscillator.start();
    tone(speaker.hz);
  }
  function tone(hz) {
    speaker.hz = hz;
    if (hz > 0) stats.tones.push(hz);
    if (!speaker.context) return;
    const now = speaker.context.currentTime;
    if (hz > 0) speaker.oscillator.frequency.setValueAtTime(hz, now);
    speaker.gain.gain.setValueAtTime(hz > 0 ? 0.08 : 0, now);
  }

  // The program's side of the display (platform/web/page.cpp).
  const page = {
    draw(pixels, width, height, screen) {
      shown = screen;
      const started = performance.now();
      if (canvas.width !== width || canvas.height !== height || !image) {
        canvas.width = width;
        canvas.height = height;
        image = context.createImageData(width, height);
        fit();
      }
      image.data.set(pixels);
      context.putImageData(image, 0, 0);
      const now = performance.now();
      stats.drawMs += now - started;
      stats.framesDrawn += 1;
      stats.lastDrawMs = now;
      if (stats.firstFrameMs === null) stats.firstFrameMs = now - stats.loadStart;
    },
    sleep(ms) {
      stats.atRest = ms < 0 && keys.length === 0;
      stats.sleeps += 1;
      return new Promise((resolve) => {
        let timer = 0;
        const done = (early) => {
          clearTimeout(timer);
          wake = null;
          resolve(early);
        };
        if (keys.length > 0 || powerOff) return done(1);
        // Whole milliseconds, rounded up: the browser cuts a timer's
        // fraction off, and a wake-up before the time the program asked for
        // has it spin on the clock for the rest (or sleep again).
        timer = setTimeout(() => done(0), ms < 0 ? 1000 : Math.ceil(ms));
        wake = () => done(1);
      });
    },
    takeKey() { return keys.shift() || null; },
    powerOffRequested() { return powerOff; },
    tone,
    exited(code) {
      running = false;
      stats.atRest = false;
      stats.exitCode = code;
      tone(0);
      // Out of the program's stack before anything starts again.
      setTimeout(afterExit, 0);
    },
  };

  function afterExit() {
    if (powerOff) {
      powerOff = false;
      start();
    } else if (session) {
      say('The program has ended. Press a key to start it again, or drop other pictures.');
    }
  }

  function wakeProgram() { if (wake) wake(); }

  // The memory file system: each session in a folder of its own, the one
  // before removed (its bytes are the page's memory).
  function removeTree(path) {
    const FS = program.FS;
    for (const name of FS.readdir(path)) {
      if (name === '.' || name === '..') continue;
      const child = path + '/' + name;
      if (FS.isDir(FS.stat(child).mode)) removeTree(child);
      else FS.unlink(child);
    }
    FS.rmdir(path);
  }

  function writeSession() {
    const FS = program.FS;
    FS.chdir('/');
    for (const name of FS.readdir('/')) {
      if (name.startsWith('session-')) removeTree('/' + name);
    }
    sessionNumber += 1;
    const root = '/session-' + sessionNumber;
    FS.mkdir(root);
    for (const file of session.files) {
      const parts = file.path.split('/').filter((part) => part !== '' && part !== '.' && part !== '..');
      let dir = root;
      for (const part of parts.slice(0, -1)) {
        dir += '/' + part;
        if (!FS.analyzePath(dir).exists) FS.mkdir(dir);
      }
      FS.writeFile(dir + '/' + parts[parts.length - 1], file.bytes);
    }
    FS.chdir(root);
  }

  function start() {
    if (!program || !session) return;
    if (running) {
      powerOff = true;
      wakeProgram();
      return;
    }
    writeSession();
    keys.length = 0;
    running = true;
    stats.sessions += 1;
    stats.sessionStartMs = performance.now();
    stats.exitCode = null;
    const args = ['--char-width=' + settings.dots];
    if (settings.ice) args.push('--ice');
    if (session.argument) args.push(session.argument);
    say(session.title);
    canvas.focus();
    program.callMain(args);
  }

  // A set of files for a new session: one picture is shown at once, one
  // ZIP pack is browsed inside, a folder is browsed, several pictures are
  // browsed together.
  function newSession(files, title) {
    if (files.length === 0) return;
    const tops = new Set(files.map((file) => file.path.split('/')[0]));
    let argument = '';
    if (files.length === 1 && !files[0].path.includes('/')) {
      argument = files[0].path;
      if (/\.zip$/i.test(argument)) argument += '/';
    } else if (tops.size === 1 && files[0].path.includes('/')) {
      argument = [...tops][0] + '/';
    }
    session = { files, argument, title: title || 'b800: ' + (argument || files.length + ' pictures') };
    start();
  }

  async function fromFileList(list) {
    const files = [];
    for (const file of list) {
      files.push({ path: file.webkitRelativePath || file.name, bytes: new Uint8Array(await file.arrayBuffer()) });
    }
    return files;
  }

  // Dropped folders come as entries, read one level at a time.
  function readEntry(entry, prefix, files) {
    if (entry.isFile) {
      return new Promise((resolve, reject) => entry.file(async (file) => {
        files.push({ path: prefix + entry.name, bytes: new Uint8Array(await file.arrayBuffer()) });
        resolve();
      }, reject));
    }
    const reader = entry.createReader();
    const readAll = () => new Promise((resolve, reject) => reader.readEntries(async (entries) => {
      if (entries.length === 0) return resolve();
      for (const child of entries) await readEntry(child, prefix + entry.name + '/', files);
      resolve(readAll());
    }, reject));
    return readAll();
  }

  async function fromDrop(transfer) {
    const entries = [...(transfer.items || [])]
      .map((item) => (item.webkitGetAsEntry ? item.webkitGetAsEntry() : null))
      .filter((entry) => entry);
    if (entries.length === 0) return fromFileList([...transfer.files]);
    const files = [];
    for (const entry of entries) await readEntry(entry, '', files);
    return files;
  }

  // ?src=NAME: a picture or a pack on this site, read once.
  async function fromSource(src) {
    const url = new URL(src, location.href);
    if (url.origin !== location.origin) throw new Error('only pictures on this site can be named with ?src=');
    const response = await fetch(url, { credentials: 'same-origin' });
    if (!response.ok) throw new Error('cannot read ' + src + ' (' + response.status + ')');
    const name = decodeURIComponent(url.pathname.split('/').pop()) || 'PICTURE.ANS';
    return [{ path: name, bytes: new Uint8Array(await response.arrayBuffer()) }];
  }

  function guard(promise) {
    promise.catch((error) => say('b800: ' + error.message));
  }

  document.getElementById('choose-files').addEventListener('click', () => document.getElementById('files').click());
  document.getElementById('choose-folder').addEventListener('click', () => document.getElementById('folder').click());
  for (const id of ['files', 'folder']) {
    const input = document.getElementById(id);
    input.addEventListener('change', () => {
      // The list is live: taken before the input is cleared for the next choice.
      const chosen = [...input.files];
      input.value = '';
      guard(fromFileList(chosen).then((files) => newSession(files)));
    });
  }
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    guard(fromDrop(event.dataTransfer).then((files) => newSession(files)));
  });

  function restartWith(change) {
    change();
    start();
  }
  document.getElementById('dots').addEventListener('change', (event) =>
    restartWith(() => { settings.dots = Number(event.target.value); }));
  document.getElementById('aspect').addEventListener('change', (event) => {
    settings.fourByThree = event.target.checked;
    fit();
  });
  document.getElementById('ice').addEventListener('change', (event) =>
    restartWith(() => { settings.ice = event.target.checked; }));

  // Keys the PC takes are kept from the browser (no scrolling, no help or
  // find), but for reload, full screen and the developer tools.
  const PC_KEYS = new Set(['Escape', 'Enter', 'Tab', 'Backspace', 'ArrowUp', 'ArrowDown', 'ArrowLeft',
    'ArrowRight', 'PageUp', 'PageDown', 'Home', 'End', 'Insert', 'Delete', 'Pause', 'Cancel',
    'F1', 'F2', 'F3', 'F4', 'F6', 'F7', 'F8', 'F9', 'F10']);
  document.addEventListener('keydown', (event) => {
    if (event.target instanceof HTMLSelectElement || event.target instanceof HTMLInputElement) return;
    startAudio();
    if (event.metaKey) return;
    const kept = event.key.length === 1 || PC_KEYS.has(event.key);
    if (!kept) return;
    event.preventDefault();
    if (!running) {
      if (session && program && !powerOff) start();
      return;
    }
    const modifiers = (event.ctrlKey ? 1 : 0) | (event.shiftKey ? 2 : 0) | (event.altKey ? 4 : 0);
    keys.push({ key: event.key, modifiers });
    wakeProgram();
  });
  document.addEventListener('pointerdown', startAudio);

  // For tests and benchmarks: the page's counts, and sessions given as
  // bytes, as a drop gives them.
  window.b800 = {
    stats,
    open(files, title) { newSession(files.map((f) => ({ path: f.path, bytes: f.bytes })), title); },
    get running() { return running; },
    // The screen has not changed for `ms` milliseconds.
    still(ms) { return stats.framesDrawn > 0 && performance.now() - stats.lastDrawMs > ms; },
    // Where the screen begins: the CRTC's start address (cells) and preset
    // row scan of the frame on the canvas.
    scroll() { return shown ? { start: shown.start, preset: shown.preset } : null; },
    // The screen's text, row by row (the characters of the cells on it as
    // CP437 bytes, 20h-7Eh shown as they are and the rest as '.').
    screenText() {
      if (!shown || !program) return '';
      const memory = program.HEAPU8;
      const rows = [];
      for (let row = 0; row < shown.rows; ++row) {
        let line = '';
        for (let column = 0; column < 80; ++column) {
          const cell = (shown.start + row * 80 + column) % 16384;
          const c = memory[shown.memory + cell * 2];
          line += c >= 0x20 && c < 0x7f ? String.fromCharCode(c) : '.';
        }
        rows.push(line);
      }
      return rows.join('\n');
    },
  };

  createB800({ b800Page: page, print: () => {}, printErr: (text) => console.warn(text) }).then((made) => {
    program = made;
    window.b800.ready = true;
    const src = params.get('src');
    if (src) guard(fromSource(src).then((files) => newSession(files, 'b800: ' + src)));
  });
  fit();
}());
