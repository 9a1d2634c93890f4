// The web tests' own pictures, folder and pack, made as the tests start.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const ESC = '\x1b';

// A SAUCE record (and the end-of-file byte before it) with `title`,
// `author` and the iCE flag when `ice`.
function sauce(title, author, rows, ice) {
  const record = Buffer.alloc(128, 0x20);
  record.write('SAUCE00', 0, 'latin1');
  record.write(title.padEnd(35).slice(0, 35), 7, 'latin1');
  record.write(author.padEnd(20).slice(0, 20), 42, 'latin1');
  record.write('b800'.padEnd(20), 62, 'latin1');
  record.write('20260101', 82, 'latin1');
  record.writeUInt32LE(0, 90);
  record[94] = 1;  // character data
  record[95] = 1;  // ANSi
  record.writeUInt16LE(80, 96);
  record.writeUInt16LE(rows, 98);
  record.fill(0, 100, 105);
  record[104] = 0;
  record[105] = ice ? 1 : 0;
  record.fill(0, 106, 128);
  return Buffer.concat([Buffer.from([0x1a]), record]);
}

// `rows` rows of blocks and text in every colour, so that any row out of
// place shows in a trace snapshot and in pixels.
function picture(rows, seed, options = {}) {
  let text = ESC + '[0m';
  for (let row = 0; row < rows; ++row) {
    const fg = 30 + ((row + seed) % 8);
    const bg = 40 + ((row * 3 + seed) % 8);
    text += `${ESC}[${(row + seed) % 2};${fg};${bg}m`;
    text += `row ${String(row + 1).padStart(3, '0')} `;
    for (let column = 9; column < 79; ++column) {
      const c = [0xb0, 0xb1, 0xb2, 0xdb, 0xdc, 0xdf][(row * 7 + column + seed) % 6];
      if (options.blink && column % 10 === 0) text += `${ESC}[5m`;
      text += String.fromCharCode(c);
      if (options.blink && column % 10 === 0) text += `${ESC}[25m`;
    }
    text += `${ESC}[0m\r\n`;
  }
  const body = Buffer.from(text, 'latin1');
  return options.title ? Buffer.concat([body, sauce(options.title, options.author || '', rows, options.ice)]) : body;
}

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// A ZIP of `members` ({ name, bytes, method: 0 stored or 8 deflate }).
function zip(members) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const member of members) {
    const name = Buffer.from(member.name, 'latin1');
    const packed = member.method === 8 ? zlib.deflateRawSync(member.bytes) : member.bytes;
    const crc = crc32(member.bytes);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4);
    local.writeUInt16LE(member.method, 8);
    local.writeUInt16LE(0x5000, 10);  // 10:00
    local.writeUInt16LE(0x5a21, 12);  // 2025-01-01
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(packed.length, 18);
    local.writeUInt32LE(member.bytes.length, 22);
    local.writeUInt16LE(name.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(member.method, 10);
    central.writeUInt16LE(0x5000, 12);
    central.writeUInt16LE(0x5a21, 14);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(packed.length, 20);
    central.writeUInt32LE(member.bytes.length, 24);
    central.writeUInt16LE(name.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, name, packed);
    centrals.push(central, name);
    offset += local.length + name.length + packed.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(members.length, 8);
  end.writeUInt16LE(members.length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

// The pictures, and a folder of them with a subfolder and a pack, in `dir`.
function make(dir) {
  const pictures = {
    'TALL.ANS': picture(120, 1, { title: 'A tall one', author: 'b800 tests' }),
    'SHORT.ANS': picture(18, 2, { title: 'A short one', author: 'b800 tests' }),
    'ICE.ANS': picture(40, 3, { title: 'Bright backgrounds', author: 'b800 tests', ice: true, blink: true }),
    'BLINK.ANS': picture(30, 4, { blink: true }),
    'Long file name.ans': picture(60, 5),
  };
  const art = path.join(dir, 'art');
  fs.mkdirSync(path.join(art, 'MORE'), { recursive: true });
  const files = {};
  for (const [name, bytes] of Object.entries(pictures)) {
    fs.writeFileSync(path.join(art, name), bytes);
    files[name] = path.join(art, name);
  }
  fs.writeFileSync(path.join(art, 'MORE', 'DEEP.ANS'), picture(50, 6, { title: 'Deeper', author: 'b800 tests' }));
  const pack = zip([
    { name: 'PACK.ANS', bytes: picture(90, 7, { title: 'In the pack', author: 'b800 tests' }), method: 8 },
    { name: 'STORED.ANS', bytes: picture(30, 8, { title: 'Stored', author: 'b800 tests' }), method: 0 },
    { name: 'sub/INNER.ANS', bytes: picture(26, 9), method: 8 },
    // A method no reader here knows: listed, and refused when opened.
    { name: 'ZODD.ANS', bytes: picture(26, 10), method: 99 },
  ]);
  fs.writeFileSync(path.join(art, 'PACK.ZIP'), pack);
  return { art, files, pack: path.join(art, 'PACK.ZIP'), packBytes: pack };
}

module.exports = { make, picture, zip };
